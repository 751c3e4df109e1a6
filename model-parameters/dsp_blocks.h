// Generated table of the DSP blocks that turn one window into the network's features.
#ifndef VZ_DSP_BLOCKS_H
#define VZ_DSP_BLOCKS_H

#include <cstddef>
#include <cstdint>

#include "classifier/vz_model_types.h"
#include "model-parameters/model_metadata.h"

extern vz_dsp_config_spectrogram_t vz_dsp_config_9;
extern uint8_t vz_dsp_config_9_axes[];
extern const size_t vz_dsp_config_9_axes_size;

extern vz_model_dsp_t vz_dsp_blocks[];
extern const size_t vz_dsp_blocks_size;
extern vz_model_dsp_i16_t *const vz_dsp_blocks_i16;
extern const size_t vz_dsp_blocks_i16_size;

#endif  // VZ_DSP_BLOCKS_H
