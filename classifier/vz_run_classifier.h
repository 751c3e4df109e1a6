// Classifier entry points: one-shot and continuous classification, and inference.
#ifndef VZ_RUN_CLASSIFIER_H
#define VZ_RUN_CLASSIFIER_H

#include "classifier/vz_classifier_types.h"
#include "dsp/numpy_types.h"
#include "porting/vz_classifier_porting.h"

extern "C" {

// Runs every block of the block table over one window, then the network.
VZ_FLURN_ERROR run_classifier(vz::signal_t *signal, vz_flurn_result_t *result, bool debug);

// Takes one slice at a time; classifies once the feature window is full.
VZ_FLURN_ERROR run_classifier_continuous(vz::signal_t *signal, vz_flurn_result_t *result,
                                         bool debug, bool enable_maf);
void run_classifier_init();

// Feeds the features to the compiled-in network (built on the first call and kept).
VZ_FLURN_ERROR run_inference(vz::matrix_t *fmatrix, vz_flurn_result_t *result, bool debug);
VZ_FLURN_ERROR run_inference_i16(vz::matrix_i32_t *fmatrix, vz_flurn_result_t *result, bool debug);

float run_moving_average_filter(vz_flurn_maf *maf, float classification);
void clear_moving_average_filter(vz_flurn_maf *maf);
}

#endif  // VZ_RUN_CLASSIFIER_H
