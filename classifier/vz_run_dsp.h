// The DSP blocks' extract functions, as the block table names them, and their per-slice
// variants for continuous classification. Each reads its input through `signal`, writes
// its features into `output_matrix` (left 1 x features written on success), reads its
// settings from the configuration record behind `config_ptr` and returns a DSP code.
#ifndef VZ_RUN_DSP_H
#define VZ_RUN_DSP_H

#include <cstddef>
#include <cstdint>

#include "dsp/numpy_types.h"
#include "model-parameters/model_metadata.h"

int extract_spectrogram_features(vz::signal_t *signal, vz::matrix_t *output_matrix,
                                 void *config_ptr, float sampling_frequency);
int extract_mfe_features(vz::signal_t *signal, vz::matrix_t *output_matrix, void *config_ptr,
                         float sampling_frequency);
int extract_mfcc_features(vz::signal_t *signal, vz::matrix_t *output_matrix, void *config_ptr,
                          float sampling_frequency);
int extract_image_features(vz::signal_t *signal, vz::matrix_t *output_matrix, void *config_ptr,
                           float frequency);

// The image block for an image of `image_pixels` pixels (extract_image_features uses the
// model's width times height): one packed 0xRRGGBB value per pixel in, one grey or three
// colour values per pixel out, each in 0..1.
int extract_image_features_of_size(vz::signal_t *signal, vz::matrix_t *output_matrix,
                                   const vz_dsp_config_image_t *config, size_t image_pixels);

// Values per pixel of the image block: 1 for "Grayscale", 3 (red, green, blue) otherwise.
int16_t image_channel_count(const vz_dsp_config_image_t *config);

int extract_spectrogram_per_slice_features(vz::signal_t *signal, vz::matrix_t *output_matrix,
                                           void *config_ptr, float sampling_frequency);
int extract_mfe_per_slice_features(vz::signal_t *signal, vz::matrix_t *output_matrix,
                                   void *config_ptr, float sampling_frequency);
int extract_mfcc_per_slice_features(vz::signal_t *signal, vz::matrix_t *output_matrix,
                                    void *config_ptr, float sampling_frequency);

#endif  // VZ_RUN_DSP_H
