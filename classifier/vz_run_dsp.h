// The DSP blocks' extract functions, as the block table names them, and their per-slice
// variants for continuous classification. Each reads its input through `signal`, writes
// its features into `output_matrix` (left 1 x features written on success), reads its
// settings from the configuration record behind `config_ptr` and returns a DSP code.
#ifndef VZ_RUN_DSP_H
#define VZ_RUN_DSP_H

#include "dsp/numpy_types.h"

int extract_spectrogram_features(vz::signal_t *signal, vz::matrix_t *output_matrix,
                                 void *config_ptr, float sampling_frequency);
int extract_mfe_features(vz::signal_t *signal, vz::matrix_t *output_matrix, void *config_ptr,
                         float sampling_frequency);
int extract_mfcc_features(vz::signal_t *signal, vz::matrix_t *output_matrix, void *config_ptr,
                          float sampling_frequency);
int extract_image_features(vz::signal_t *signal, vz::matrix_t *output_matrix, void *config_ptr,
                           float frequency);

int extract_spectrogram_per_slice_features(vz::signal_t *signal, vz::matrix_t *output_matrix,
                                           void *config_ptr, float sampling_frequency);
int extract_mfe_per_slice_features(vz::signal_t *signal, vz::matrix_t *output_matrix,
                                   void *config_ptr, float sampling_frequency);
int extract_mfcc_per_slice_features(vz::signal_t *signal, vz::matrix_t *output_matrix,
                                    void *config_ptr, float sampling_frequency);

#endif  // VZ_RUN_DSP_H
