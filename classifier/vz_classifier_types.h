// The result record every classifier entry point fills, and the moving-average filter.
#ifndef VZ_CLASSIFIER_TYPES_H
#define VZ_CLASSIFIER_TYPES_H

#include <cstdint>

#include "model-parameters/model_metadata.h"

typedef struct {
    const char *label;  // the label table's own pointer, never a copy
    float value;
} vz_flurn_result_classification_t;

// Milliseconds.
typedef struct {
    int sampling;
    int dsp;
    int classification;
    int anomaly;
} vz_flurn_result_timing_t;

typedef struct {
    vz_flurn_result_classification_t classification[VZ_CLASSIFIER_LABEL_COUNT];
    float anomaly;
    vz_flurn_result_timing_t timing;
} vz_flurn_result_t;

// Two-slot moving average of one label's score.
typedef struct {
    uint32_t buf_idx;
    float running_sum;
    float maf_buffer[2];
} vz_flurn_maf;

#endif  // VZ_CLASSIFIER_TYPES_H
