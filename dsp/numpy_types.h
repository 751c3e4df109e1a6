// Matrices, signals and complex bins shared by all DSP code.
#ifndef VZ_DSP_NUMPY_TYPES_H
#define VZ_DSP_NUMPY_TYPES_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "porting/vz_classifier_porting.h"

namespace vz {

// Zero-filled block of rows * cols elements, or null when the size does not fit size_t
// or the allocation fails.
void *matrix_buffer_alloc(uint32_t rows, uint32_t cols, size_t element_size);

// Row-major matrix that either owns a zero-filled buffer (constructed with a null buffer)
// or borrows the caller's. An allocation failure shows only as a null `buffer`.
template <typename T>
struct vz_matrix_of {
    T *buffer;
    uint32_t rows;
    uint32_t cols;
    bool buffer_managed_by_me;

    vz_matrix_of(uint32_t n_rows, uint32_t n_cols, T *a_buffer = nullptr) {
        if (a_buffer) {
            buffer = a_buffer;
            buffer_managed_by_me = false;
        } else {
            buffer = static_cast<T *>(matrix_buffer_alloc(n_rows, n_cols, sizeof(T)));
            buffer_managed_by_me = true;
        }
        rows = n_rows;
        cols = n_cols;
    }

    ~vz_matrix_of() {
        if (buffer && buffer_managed_by_me) {
            vz_free(buffer);
        }
    }

    vz_matrix_of(const vz_matrix_of &) = delete;
    vz_matrix_of &operator=(const vz_matrix_of &) = delete;
};

typedef vz_matrix_of<float> vz_matrix;
typedef vz_matrix_of<int16_t> vz_matrix_i16;
typedef vz_matrix_of<int32_t> vz_matrix_i32;
typedef vz_matrix matrix_t;
typedef vz_matrix_i16 matrix_i16_t;
typedef vz_matrix_i32 matrix_i32_t;

typedef float (*dequantization_fn_t)(uint8_t);

// One byte per element; `dequantization_fn` turns a code back into its float value.
struct vz_quantized_matrix {
    uint8_t *buffer;
    uint32_t rows;
    uint32_t cols;
    bool buffer_managed_by_me;
    dequantization_fn_t dequantization_fn;

    vz_quantized_matrix(uint32_t n_rows, uint32_t n_cols, dequantization_fn_t a_dequantization_fn,
                        uint8_t *a_buffer = nullptr) {
        if (a_buffer) {
            buffer = a_buffer;
            buffer_managed_by_me = false;
        } else {
            buffer = static_cast<uint8_t *>(matrix_buffer_alloc(n_rows, n_cols, 1));
            buffer_managed_by_me = true;
        }
        rows = n_rows;
        cols = n_cols;
        dequantization_fn = a_dequantization_fn;
    }

    ~vz_quantized_matrix() {
        if (buffer && buffer_managed_by_me) {
            vz_free(buffer);
        }
    }

    vz_quantized_matrix(const vz_quantized_matrix &) = delete;
    vz_quantized_matrix &operator=(const vz_quantized_matrix &) = delete;
};
typedef vz_quantized_matrix quantized_matrix_t;

typedef struct {
    uint32_t rows;
    uint32_t cols;
} matrix_size_t;

// A length and a callable that copies `length` values from `offset` into `out_ptr`.
// A signal owns nothing it points to.
typedef struct {
    std::function<int(size_t offset, size_t length, float *out_ptr)> get_data;
    size_t total_length;
} vz_signal_t;
typedef vz_signal_t signal_t;

typedef struct {
    std::function<int(size_t offset, size_t length, int16_t *out_ptr)> get_data;
    size_t total_length;
} vz_signal_i16_t;
typedef vz_signal_i16_t signal_i16_t;

// Same layout as the float FFT library's complex type, so it writes straight into these.
typedef struct {
    float r;
    float i;
} fft_complex_t;

typedef struct {
    int16_t r;
    int16_t i;
} fft_complex_i16_t;

typedef enum {
    DCT_NORMALIZATION_NONE = 0,
    DCT_NORMALIZATION_ORTHO = 1,
} DCT_NORMALIZATION_MODE;

}  // namespace vz

#endif  // VZ_DSP_NUMPY_TYPES_H
