// The network behind run_inference, as an object that tests can build from other model
// bytes.
#ifndef VZ_RUN_INFERENCE_H
#define VZ_RUN_INFERENCE_H

#include <cstddef>
#include <cstdint>

#include "classifier/vz_classifier_types.h"
#include "dsp/numpy_types.h"
#include "porting/vz_classifier_porting.h"
#include "runtime/interpreter.h"

// Empty until the first inference; then the model and the interpreter built from it.
typedef struct {
    vz::tfl::model_ptr model;
    vz::tfl::interpreter_ptr interpreter;
    bool tensors_allocated;
} vz_inference_network_t;

// run_inference over `network`, built on first use from `model_bytes`, which must outlive
// it. A matrix larger than the network's input, or an output with fewer values than there
// are labels, gives VZ_FLURN_ERROR_SHAPES_DONT_MATCH.
VZ_FLURN_ERROR run_inference_on(vz_inference_network_t *network, const uint8_t *model_bytes,
                                size_t model_size, vz::matrix_t *fmatrix, vz_flurn_result_t *result,
                                bool debug);

#endif  // VZ_RUN_INFERENCE_H
