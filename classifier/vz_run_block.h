// Steps that one-shot and continuous classification share.
#ifndef VZ_RUN_BLOCK_H
#define VZ_RUN_BLOCK_H

#include <cstddef>

#include "classifier/vz_model_types.h"
#include "dsp/numpy_types.h"
#include "porting/vz_classifier_porting.h"

// Runs `extract_fn` (the block's own, or its per-slice variant) over the block's axes of
// `signal` into `fm`. A failing block is printed with its code and becomes a DSP error.
VZ_FLURN_ERROR run_dsp_block(const vz_model_dsp_t &block, vz_extract_fn_t extract_fn,
                             vz::signal_t *signal, vz::matrix_t *fm);

// The debug dump of the features before the network runs.
void print_features(const char *prefix, int dsp_ms, const float *features, size_t count);

#endif  // VZ_RUN_BLOCK_H
