/*
 * Joins one spectrogram block with its settings and axis list in a table. The block's 6435
 * features equal VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE; the size constants must match their arrays.
 */
#include "model-parameters/dsp_blocks.h"

#include "classifier/vz_run_dsp.h"

vz_dsp_config_spectrogram_t vz_dsp_config_9 = {2, 1, 0.02f, 0.01f, 128, true};
uint8_t vz_dsp_config_9_axes[] = {0};
const size_t vz_dsp_config_9_axes_size = 1;

vz_model_dsp_t vz_dsp_blocks[] = {
    {6435, &extract_spectrogram_features, &vz_dsp_config_9, vz_dsp_config_9_axes,
     vz_dsp_config_9_axes_size},
};
const size_t vz_dsp_blocks_size = 1;

// The int16 pipeline carries no blocks in this build.
vz_model_dsp_i16_t *const vz_dsp_blocks_i16 = nullptr;
const size_t vz_dsp_blocks_i16_size = 0;
