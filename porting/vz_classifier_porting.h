// The porting layer: the only way the classifier and DSP code reach the platform's
// clock, console and heap.
#ifndef VZ_CLASSIFIER_PORTING_H
#define VZ_CLASSIFIER_PORTING_H

#include <cstddef>
#include <cstdint>

// Result of every classifier entry point. The values reach clients, so they are fixed.
typedef enum {
    VZ_FLURN_OK = 0,
    VZ_FLURN_ERROR_SHAPES_DONT_MATCH = -1,
    VZ_FLURN_CANCELED = -2,
    VZ_FLURN_TFLITE_ERROR = -3,
    VZ_FLURN_DSP_ERROR = -5,
    VZ_FLURN_TFLITE_ARENA_ALLOC_FAILED = -6,
    VZ_FLURN_CUBEAI_ERROR = -7,
    VZ_FLURN_ALLOC_FAILED = -8,
    VZ_FLURN_ONLY_SUPPORTED_FOR_IMAGES = -9,
    VZ_FLURN_UNSUPPORTED_INFERENCING_ENGINE = -10,
    VZ_FLURN_OUT_OF_MEMORY = -11,
    VZ_FLURN_NOT_SUPPORTED_WITH_I16 = -12,
    VZ_FLURN_INPUT_TENSOR_WAS_NULL = -13,
    VZ_FLURN_OUTPUT_TENSOR_WAS_NULL = -14,
    VZ_FLURN_SCORE_TENSOR_WAS_NULL = -15,
    VZ_FLURN_LABEL_TENSOR_WAS_NULL = -16,
    VZ_FLURN_TENSORRT_INIT_FAILED = -17,
} VZ_FLURN_ERROR;

extern "C" {

// Always VZ_FLURN_OK here: a classification is never cancelled.
VZ_FLURN_ERROR vz_run_flurn_check_canceled();

VZ_FLURN_ERROR vz_sleep(int32_t time_ms);

// Wall-clock readings; durations are differences of two readings.
uint64_t vz_read_timer_ms();
uint64_t vz_read_timer_us();

void vz_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void vz_printf_float(float f);

void *vz_malloc(size_t size);
void *vz_calloc(size_t nitems, size_t size);
void vz_free(void *ptr);

void DebugLog(const char *s);
}

#endif  // VZ_CLASSIFIER_PORTING_H
