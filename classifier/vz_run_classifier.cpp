/*
 * Turns one window of signal into a score per label. run_classifier has the DSP blocks write their
 * features one after another into a single buffer and hands it to run_inference, which keeps one
 * network for the whole process and also serves continuous classification. run_inference_on then
 * builds whatever that network still lacks, copies the features into the input tensor, invokes the
 * model and copies the output into the result. The first step that reports an error ends the
 * chain.
 */
#include "classifier/vz_run_classifier.h"

#include <cstring>

#include "classifier/vz_run_inference.h"
#include "classifier/vz_run_block.h"
#include "dsp/returntypes.h"
#include "model-parameters/dsp_blocks.h"
#include "model-parameters/model_metadata.h"
#include "tflite-model/tflite-trained.h"

namespace {

// Builds the model, the interpreter and its tensors, as far as the last call got.
VZ_FLURN_ERROR build_network(vz_inference_network_t *network, const uint8_t *model_bytes,
                             size_t model_size) {
    // Each finished stage stays in the network, so later calls skip it. A failed model build
    // leaves the pointer empty and is tried again on the next call.
    if (!network->model) {
        network->model = vz::tfl::build_model_from_buffer(model_bytes, model_size);
        if (!network->model) {
            vz_printf("Failed to build TFLite model from buffer\n");
            return VZ_FLURN_TFLITE_ERROR;
        }
        network->interpreter = vz::tfl::build_interpreter(*network->model);
        if (!network->interpreter) {
            vz_printf("Failed to construct interpreter\n");
            return VZ_FLURN_TFLITE_ERROR;
        }
    } else if (!network->interpreter) {
        // The model is there but the interpreter could not be built: it never will be.
        return VZ_FLURN_TFLITE_ERROR;
    }
    // The flag turns true only on success, so a failed allocation is also retried by the next
    // call.
    if (!network->tensors_allocated) {
        network->tensors_allocated = vz::tfl::allocate_tensors(*network->interpreter);
        if (!network->tensors_allocated) {
            vz_printf("AllocateTensors failed\n");
            return VZ_FLURN_TFLITE_ERROR;
        }
    }
    return VZ_FLURN_OK;
}

// Scores and labels are paired by position alone: output element ix is the score of category ix,
// so the category table must follow the order of the model's outputs.
void fill_result_struct_f32(vz_flurn_result_t *result, const float *out_data, bool debug) {
    for (size_t ix = 0; ix < VZ_CLASSIFIER_LABEL_COUNT; ix++) {
        const float value = out_data[ix];
        if (debug) {
            vz_printf("%s:\t", vz_classifier_inferencing_categories[ix]);
            vz_printf_float(value);
            vz_printf("\n");
        }
        result->classification[ix].label = vz_classifier_inferencing_categories[ix];
        result->classification[ix].value = value;
    }
}

}  // namespace

VZ_FLURN_ERROR run_inference_on(vz_inference_network_t *network, const uint8_t *model_bytes,
                                size_t model_size, vz::matrix_t *fmatrix, vz_flurn_result_t *result,
                                bool debug) {
    VZ_FLURN_ERROR built = build_network(network, model_bytes, model_size);
    if (built != VZ_FLURN_OK) {
        return built;
    }
    vz::tfl::interpreter &interpreter = *network->interpreter;

    float *input = vz::tfl::typed_input_tensor_float(interpreter, 0);
    if (!input) {
        return VZ_FLURN_INPUT_TENSOR_WAS_NULL;
    }
    const size_t feature_count = static_cast<size_t>(fmatrix->rows) * fmatrix->cols;
    // Only a surplus of features is refused, since the loop below would write past the tensor. A
    // smaller matrix passes and fills just the front.
    if (feature_count > vz::tfl::input_tensor_elements(interpreter, 0)) {
        return VZ_FLURN_ERROR_SHAPES_DONT_MATCH;
    }
    for (size_t ix = 0; ix < feature_count; ix++) {
        input[ix] = fmatrix->buffer[ix];
    }

    // A failed run is not reported: the scores are then what the output tensor holds.
    uint64_t ctx_start_ms = vz_read_timer_ms();
    vz::tfl::invoke(interpreter);
    uint64_t ctx_end_ms = vz_read_timer_ms();
    result->timing.classification = static_cast<int>(ctx_end_ms - ctx_start_ms);

    const float *out_data = vz::tfl::typed_output_tensor_float(interpreter, 0);
    if (!out_data) {
        return VZ_FLURN_OUTPUT_TENSOR_WAS_NULL;
    }
    // The fill loop reads one element per label without checking, so a shorter output has to be
    // stopped here.
    if (vz::tfl::output_tensor_elements(interpreter, 0) < VZ_CLASSIFIER_LABEL_COUNT) {
        return VZ_FLURN_ERROR_SHAPES_DONT_MATCH;
    }
    if (debug) {
        vz_printf("Predictions (time: %d ms.):\n", result->timing.classification);
    }
    fill_result_struct_f32(result, out_data, debug);

    // By now the result is filled, so a canceled call still leaves its scores and timing there.
    if (vz_run_flurn_check_canceled() == VZ_FLURN_CANCELED) {
        return VZ_FLURN_CANCELED;
    }
    return VZ_FLURN_OK;
}

extern "C" {

VZ_FLURN_ERROR run_classifier(vz::signal_t *signal, vz_flurn_result_t *result, bool debug) {
    // Cleared first, so that a return before inference leaves null labels and zero scores instead
    // of values from an earlier call.
    memset(result, 0, sizeof(vz_flurn_result_t));

    vz::matrix_t features_matrix(1, VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE);
    if (!features_matrix.buffer) {
        return VZ_FLURN_ALLOC_FAILED;
    }

    uint64_t dsp_start_ms = vz_read_timer_ms();
    size_t out_features_index = 0;
    for (size_t ix = 0; ix < vz_dsp_blocks_size; ix++) {
        vz_model_dsp_t block = vz_dsp_blocks[ix];
        // With room for 100 features, a block of 60 fits, but a following one of 50 would end at
        // 110 and is refused before it writes anything.
        if (out_features_index + block.n_output_features > VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE) {
            vz_printf("ERR: Would write outside feature buffer\n");
            return VZ_FLURN_DSP_ERROR;
        }
        // Laid over the shared buffer at this block's offset, so the features land in their final
        // place without a copy.
        vz::matrix_t fm(1, static_cast<uint32_t>(block.n_output_features),
                        features_matrix.buffer + out_features_index);
        VZ_FLURN_ERROR ret = run_dsp_block(block, block.extract_fn, signal, &fm);
        if (ret != VZ_FLURN_OK) {
            return ret;
        }
        out_features_index += block.n_output_features;
    }
    // Inference sets only the classification time, so this value survives the call below.
    result->timing.dsp = static_cast<int>(vz_read_timer_ms() - dsp_start_ms);

    if (debug) {
        print_features("", result->timing.dsp, features_matrix.buffer, features_matrix.cols);
    }
    return run_inference(&features_matrix, result, debug);
}

VZ_FLURN_ERROR run_inference(vz::matrix_t *fmatrix, vz_flurn_result_t *result, bool debug) {
    static vz_inference_network_t network;
    return run_inference_on(&network, trained_tflite, trained_tflite_len, fmatrix, result, debug);
}

// Refuses whatever it is given and leaves the result untouched.
VZ_FLURN_ERROR run_inference_i16(vz::matrix_i32_t *fmatrix, vz_flurn_result_t *result, bool debug) {
    (void)fmatrix;
    (void)result;
    (void)debug;
    vz_printf("ERR: run_classifier_i16 is not supported with full TensorFlow Lite\n");
    return VZ_FLURN_TFLITE_ERROR;
}
}
