// One entry of the DSP block table.
#ifndef VZ_MODEL_TYPES_H
#define VZ_MODEL_TYPES_H

#include <cstddef>
#include <cstdint>

#include "dsp/numpy_types.h"

typedef int (*vz_extract_fn_t)(vz::signal_t *signal, vz::matrix_t *output_matrix, void *config_ptr,
                               float sampling_frequency);

typedef int (*vz_extract_i16_fn_t)(vz::signal_i16_t *signal, vz::matrix_i32_t *output_matrix,
                                   void *config_ptr, float sampling_frequency);

typedef struct {
    size_t n_output_features;
    vz_extract_fn_t extract_fn;
    void *config;
    uint8_t *axes;  // indices within a raw frame, in the order the block sees them
    size_t axes_size;
} vz_model_dsp_t;

typedef struct {
    size_t n_output_features;
    vz_extract_i16_fn_t extract_fn;
    void *config;
    uint8_t *axes;
    size_t axes_size;
} vz_model_dsp_i16_t;

#endif  // VZ_MODEL_TYPES_H
