// Steps the block extractors share: sizing their output and the spectrogram computation.
#ifndef VZ_RUN_DSP_OUTPUT_H
#define VZ_RUN_DSP_OUTPUT_H

#include <cstdint>

#include "dsp/numpy_types.h"
#include "model-parameters/model_metadata.h"

// Shapes the output as `size` when it has room for it; otherwise prints both sizes and
// leaves it alone.
bool shape_output(vz::matrix_t *output_matrix, vz::matrix_size_t size);

// Frames x columns become one row, frame after frame.
void flatten(vz::matrix_t *output_matrix);

// Power spectra, frames x (fft_length / 2 + 1), into the output; not normalised.
int compute_spectrogram(vz::signal_t *signal, vz::matrix_t *output_matrix,
                        const vz_dsp_config_spectrogram_t &config, uint32_t frequency);

#endif  // VZ_RUN_DSP_OUTPUT_H
