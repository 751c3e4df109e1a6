/*
 * Runs one DSP block for both classification modes and prints the resulting features. The caller
 * picks the extract function, while axes and settings come from the block; a cancel request is
 * looked at only after the block has succeeded.
 */
#include "classifier/vz_run_block.h"

#include "classifier/vz_signal_with_axes.h"
#include "dsp/returntypes.h"
#include "model-parameters/model_metadata.h"

VZ_FLURN_ERROR run_dsp_block(const vz_model_dsp_t &block, vz_extract_fn_t extract_fn,
                             vz::signal_t *signal, vz::matrix_t *fm) {
    // Local to this call, so the extractor must be done with its signal before the return.
    SignalWithAxes swa(signal, block.axes, block.axes_size);
    int ret =
        extract_fn(swa.get_signal(), fm, block.config, static_cast<float>(VZ_CLASSIFIER_FREQUENCY));
    if (ret != VZDSP_OK) {
        vz_printf("ERR: Failed to run DSP process (%d)\n", ret);
        return VZ_FLURN_DSP_ERROR;
    }
    if (vz_run_flurn_check_canceled() == VZ_FLURN_CANCELED) {
        return VZ_FLURN_CANCELED;
    }
    return VZ_FLURN_OK;
}

void print_features(const char *prefix, int dsp_ms, const float *features, size_t count) {
    vz_printf("%sFeatures (%d ms.): ", prefix, dsp_ms);
    for (size_t ix = 0; ix < count; ix++) {
        vz_printf_float(features[ix]);
        vz_printf(" ");
    }
    vz_printf("\n");
    vz_printf("Running neural network...\n");
}
