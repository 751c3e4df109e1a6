// One-shot classification and inference: the compiled-in network against a forward pass
// in double, the printed output, and every failure state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "classifier/vz_run_classifier.h"
#include "classifier/vz_run_dsp.h"
#include "classifier/vz_run_inference.h"
#include "dsp/returntypes.h"
#include "model-parameters/dsp_blocks.h"
#include "tests/unit/tflite_test_model.h"
#include "tflite-model/tflite-trained.h"

namespace tfl = vz::tflite;

namespace {

// The reference network below hard-codes this as 99 time steps of 65 values, 6435 in all.
const size_t feature_count = VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE;

// The float payload of the tensor at `position` of operator `op_index` in the compiled-in
// model.
std::vector<double> model_weights(size_t op_index, size_t position) {
    // Weights are reached through three indirections: the operator lists tensor indices, the
    // tensor names a buffer index, and the buffers belong to the model and not to the subgraph.
    const tfl::Model *model = tfl::GetModel(trained_tflite);
    const tfl::SubGraph *graph = model->subgraphs()->Get(0);
    const int32_t index = graph->operators()->Get(op_index)->inputs()->Get(position);
    const tfl::Buffer *buffer = model->buffers()->Get(graph->tensors()->Get(index)->buffer());
    // The buffer counts bytes, so its size is divided by four for floats. Copying with memcpy
    // avoids reading floats through a byte pointer.
    std::vector<float> values(buffer->data()->size() / sizeof(float));
    std::memcpy(values.data(), buffer->data()->data(), buffer->data()->size());
    return std::vector<double>(values.begin(), values.end());
}

// Same-padded convolution of width 3 along time, then ReLU: x is [steps][in], the filter
// [out][1][3][in].
std::vector<double> conv_relu(const std::vector<double> &x, size_t steps, size_t in, size_t out,
                              const std::vector<double> &filter, const std::vector<double> &bias) {
    std::vector<double> y(steps * out);
    for (size_t t = 0; t < steps; t++) {
        for (size_t o = 0; o < out; o++) {
            double acc = bias[o];
            for (size_t k = 0; k < 3; k++) {
                // Tap k = 1 sits on step t, so k = 0 and k = 2 read the neighbours. The indices
                // are unsigned, so t + k < 1 catches t = 0, k = 0 before the subtraction could
                // wrap. Skipped taps act as zero padding.
                if (t + k < 1 || t + k - 1 >= steps)
                    continue;
                for (size_t c = 0; c < in; c++) {
                    acc += x[(t + k - 1) * in + c] * filter[(o * 3 + k) * in + c];
                }
            }
            y[t * out + o] = std::max(acc, 0.0);
        }
    }
    return y;
}

// Max over pairs of time steps; an odd last step stands alone.
std::vector<double> pool_pairs(const std::vector<double> &x, size_t steps, size_t channels) {
    // Rounds up: 99 steps become 50 and 50 become 25. With 99 steps the last output, t = 49, reads
    // step 98 alone, because step 99 does not exist.
    const size_t out_steps = (steps + 1) / 2;
    std::vector<double> y(out_steps * channels);
    for (size_t t = 0; t < out_steps; t++) {
        for (size_t c = 0; c < channels; c++) {
            double v = x[2 * t * channels + c];
            if (2 * t + 1 < steps)
                v = std::max(v, x[(2 * t + 1) * channels + c]);
            y[t * channels + c] = v;
        }
    }
    return y;
}

// Recomputes the compiled-in network in double. Shapes run 99x65, 99x8, 50x8, 50x16, 25x16, and
// those last 400 values feed five outputs. Operators 1, 5 and 9 hold the weights at input 1 and
// the bias at input 2. These indices and sizes are tied to the model's layout, so a model with
// another layout needs this function changed with it.
std::vector<double> reference_forward(const std::vector<float> &features) {
    std::vector<double> x(features.begin(), features.end());
    std::vector<double> h = conv_relu(x, 99, 65, 8, model_weights(1, 1), model_weights(1, 2));
    h = pool_pairs(h, 99, 8);
    h = conv_relu(h, 50, 8, 16, model_weights(5, 1), model_weights(5, 2));
    h = pool_pairs(h, 50, 16);
    // The weights are stored as five rows of 400, one row for each output, hence the index u * 400
    // + k.
    const std::vector<double> w = model_weights(9, 1), b = model_weights(9, 2);
    std::vector<double> logits(5);
    for (size_t u = 0; u < 5; u++) {
        logits[u] = b[u];
        for (size_t k = 0; k < 400; k++)
            logits[u] += h[k] * w[u * 400 + k];
    }
    // Subtracting the largest logit leaves the softmax ratios unchanged and keeps each exponent at
    // or below zero, so exp cannot overflow. The first loop stores each exponential while summing,
    // and the second divides by that sum.
    const double mx = *std::max_element(logits.begin(), logits.end());
    double sum = 0;
    for (double &l : logits)
        sum += (l = std::exp(l - mx));
    for (double &l : logits)
        l /= sum;
    return logits;
}

// Fills the result with a non-zero byte pattern, so a field the code under test forgets to write
// cannot pass for a zero or for a plausible score. Filling by memset requires the struct to stay
// plain data.
vz_flurn_result_t garbage_result() {
    vz_flurn_result_t result;
    std::memset(&result, 0x5a, sizeof(result));
    return result;
}

TEST(RunInference, CompiledInNetworkMatchesForwardPassInDouble) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::vector<float> features = random_values(feature_count, seed, 0.0f, 1.0f);
        vz::matrix_t fmatrix(1, feature_count, features.data());
        vz_flurn_result_t result = garbage_result();
        ASSERT_EQ(run_inference(&fmatrix, &result, false), VZ_FLURN_OK);
        const std::vector<double> want = reference_forward(features);
        double sum = 0;
        for (size_t ix = 0; ix < VZ_CLASSIFIER_LABEL_COUNT; ix++) {
            // Comparing C strings with EXPECT_EQ compares addresses, so the label has to point at
            // the category table's own entry; equal text elsewhere would fail.
            EXPECT_EQ(result.classification[ix].label, vz_classifier_inferencing_categories[ix]);
            EXPECT_NEAR(result.classification[ix].value, want[ix], 1e-5);
            sum += result.classification[ix].value;
        }
        EXPECT_NEAR(sum, 1.0, 1e-5);
        EXPECT_GE(result.timing.classification, 0);

        // The same features go through a second time into a fresh garbage struct. The scores must
        // be exactly equal, with no tolerance, so nothing left from the first run may influence
        // the second.
        vz_flurn_result_t again = garbage_result();
        ASSERT_EQ(run_inference(&fmatrix, &again, false), VZ_FLURN_OK);
        for (size_t ix = 0; ix < VZ_CLASSIFIER_LABEL_COUNT; ix++) {
            EXPECT_EQ(again.classification[ix].value, result.classification[ix].value);
        }
    }
}

TEST(RunInference, DebugPrintsTimingAndOneLinePerLabel) {
    std::vector<float> features = random_values(feature_count, 4, 0.0f, 1.0f);
    vz::matrix_t fmatrix(1, feature_count, features.data());
    vz_flurn_result_t result;
    testing::internal::CaptureStdout();
    ASSERT_EQ(run_inference(&fmatrix, &result, false), VZ_FLURN_OK);
    // Without the debug flag nothing at all may reach standard output, which makes the text
    // captured below entirely the work of that flag.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    ASSERT_EQ(run_inference(&fmatrix, &result, true), VZ_FLURN_OK);
    const std::string out = testing::internal::GetCapturedStdout();
    // Elapsed time differs between runs, so the expected header takes it from the result that the
    // same call filled in.
    std::string want =
        "Predictions (time: " + std::to_string(result.timing.classification) + " ms.):\n";
    for (size_t ix = 0; ix < VZ_CLASSIFIER_LABEL_COUNT; ix++) {
        char line[64];
        snprintf(line, sizeof(line), "%s:\t%f\n", vz_classifier_inferencing_categories[ix],
                 result.classification[ix].value);
        want += line;
    }
    EXPECT_EQ(out, want);
}

TEST(RunInference, Int16PathIsRefused) {
    vz::matrix_i32_t fmatrix(1, 4);
    vz_flurn_result_t result = garbage_result();
    const vz_flurn_result_t before = result;
    testing::internal::CaptureStdout();
    // The debug flag is on, yet the error line is the whole output, and the garbage in the result
    // must come through byte for byte.
    EXPECT_EQ(run_inference_i16(&fmatrix, &result, true), VZ_FLURN_TFLITE_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERR: run_classifier_i16 is not supported with full TensorFlow Lite\n");
    EXPECT_EQ(std::memcmp(&before, &result, sizeof(result)), 0);
}

// run_inference_on over a fresh network; `out` gets standard output.
VZ_FLURN_ERROR infer(vz_inference_network_t *network, const aligned_bytes &bytes,
                     vz::matrix_t *fmatrix, vz_flurn_result_t *result, std::string *out) {
    // The framework allows one capture per stream at a time, so both are closed before returning
    // and the helper can be called again. Standard error is collected and dropped, which keeps the
    // builder's reasons out of the test log.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    VZ_FLURN_ERROR ret =
        run_inference_on(network, bytes.data.get(), bytes.size, fmatrix, result, false);
    *out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return ret;
}

TEST(RunInference, BrokenModelFailsEveryCallAndRetries) {
    // The first third of the model's bytes, too little to build a model from.
    std::vector<uint8_t> broken(trained_tflite, trained_tflite + trained_tflite_len / 3);
    aligned_bytes bytes(broken);
    vz_inference_network_t network{};
    std::vector<float> features(feature_count, 0.5f);
    vz::matrix_t fmatrix(1, feature_count, features.data());
    vz_flurn_result_t result{};
    std::string out;
    // One network object serves both calls. The same message must appear each time, which means a
    // model that failed to build is tried again and not remembered as failed.
    for (int call = 0; call < 2; call++) {
        EXPECT_EQ(infer(&network, bytes, &fmatrix, &result, &out), VZ_FLURN_TFLITE_ERROR);
        EXPECT_EQ(out, "Failed to build TFLite model from buffer\n");
    }
}

// TANH makes a well-formed model that no interpreter can be built for. Unlike the broken bytes
// above, this failure is remembered in the network: the second call returns the same error but
// prints nothing.
TEST(RunInference, UnsupportedOperatorFailsOnceWithAMessageThenSilently) {
    test_model m;
    const int32_t in = m.tensor({1, 5});
    const int32_t out_tensor = m.tensor({1, 5});
    m.op(tfl::BuiltinOperator_TANH, {in}, {out_tensor});
    aligned_bytes bytes = m.finish({in}, {out_tensor});
    vz_inference_network_t network{};
    std::vector<float> features(5, 0.5f);
    vz::matrix_t fmatrix(1, 5, features.data());
    vz_flurn_result_t result{};
    std::string out;
    EXPECT_EQ(infer(&network, bytes, &fmatrix, &result, &out), VZ_FLURN_TFLITE_ERROR);
    EXPECT_EQ(out, "Failed to construct interpreter\n");
    EXPECT_EQ(infer(&network, bytes, &fmatrix, &result, &out), VZ_FLURN_TFLITE_ERROR);
    EXPECT_EQ(out, "");
}

TEST(RunInference, TensorsOfOtherTypesOrSizesAreRefused) {
    struct io_case {
        const char *name;
        tfl::TensorType input_type, output_type;
        int32_t output_size;
        uint32_t features;
        VZ_FLURN_ERROR want;
        // Tells whether the case gets far enough to record a classification time. Input problems
        // are expected to stop the call before that, while output problems surface after it, so
        // those cases are timed although they fail.
        bool timed;
    } cases[] = {
        {"int8 input", tfl::TensorType_INT8, tfl::TensorType_FLOAT32, 5, 5,
         VZ_FLURN_INPUT_TENSOR_WAS_NULL, false},
        {"int8 output", tfl::TensorType_FLOAT32, tfl::TensorType_INT8, 5, 5,
         VZ_FLURN_OUTPUT_TENSOR_WAS_NULL, true},
        {"more features than inputs", tfl::TensorType_FLOAT32, tfl::TensorType_FLOAT32, 5, 6,
         VZ_FLURN_ERROR_SHAPES_DONT_MATCH, false},
        {"fewer outputs than labels", tfl::TensorType_FLOAT32, tfl::TensorType_FLOAT32, 4, 5,
         VZ_FLURN_ERROR_SHAPES_DONT_MATCH, true},
        {"fewer features than inputs", tfl::TensorType_FLOAT32, tfl::TensorType_FLOAT32, 5, 3,
         VZ_FLURN_OK, true},
    };
    for (const io_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Graph input 0 and output 0 carry the types under test; a float RELU runs beside.
        test_model m;
        const int32_t in0 = m.tensor({1, 5}, c.input_type);
        const int32_t x = m.tensor({1, c.output_size});
        const int32_t y = m.tensor({1, c.output_size});
        // For a float output the RELU result itself is output 0. Otherwise a separate int8 tensor
        // takes that place and y moves to output 1, so the operator's result is still a graph
        // output.
        const int32_t out0 =
            c.output_type == tfl::TensorType_FLOAT32 ? y : m.tensor({1, 5}, c.output_type);
        m.op(tfl::BuiltinOperator_RELU, {x}, {y});
        std::vector<int32_t> outputs = {out0};
        if (out0 != y) {
            outputs.push_back(y);
        }
        // The int8 output is passed through from a graph input.
        std::vector<int32_t> inputs = {in0, x};
        // An output that nothing writes would make the interpreter builder refuse the graph, and
        // the case would never reach the type check. Listing the tensor as an input too counts as
        // writing it.
        if (out0 != y) {
            inputs.push_back(out0);
        }
        aligned_bytes bytes = m.finish(inputs, outputs);
        vz_inference_network_t network{};
        std::vector<float> features(c.features, 0.25f);
        vz::matrix_t fmatrix(1, c.features, features.data());
        vz_flurn_result_t result{};
        // Zero is a legitimate time, so -1 marks a field that was never written.
        result.timing.classification = -1;
        std::string out;
        EXPECT_EQ(infer(&network, bytes, &fmatrix, &result, &out), c.want);
        EXPECT_EQ(result.timing.classification >= 0, c.timed);
    }
}

// Puts a block table entry back when the test ends.
struct block_override {
    // The entry is copied when the object is constructed, so the object must be declared before
    // the table is changed. Its destructor also runs when an ASSERT leaves the test early, which
    // keeps later tests from seeing the altered table.
    vz_model_dsp_t saved = vz_dsp_blocks[0];
    ~block_override() { vz_dsp_blocks[0] = saved; }
};

int failing_block(vz::signal_t *, vz::matrix_t *, void *, float) {
    return VZDSP_MATRIX_SIZE_MISMATCH;
}

// A fixed-seed random window behind the callback interface the classifier reads from. The callback
// captures this, so the object must stay where it was built: a copy's signal would go on reading
// the original's values.
struct window_signal {
    std::vector<float> values = random_values(VZ_CLASSIFIER_DSP_INPUT_FRAME_SIZE, 7, -3000, 3000);
    vz::signal_t signal;
    window_signal() {
        signal.total_length = values.size();
        signal.get_data = [this](size_t offset, size_t length, float *out) {
            std::copy(values.begin() + offset, values.begin() + offset + length, out);
            return 0;
        };
    }
};

TEST(RunClassifier, WindowGivesScoresOfItsSpectrogramInLabelOrder) {
    window_signal window;
    vz_flurn_result_t result = garbage_result();
    ASSERT_EQ(run_classifier(&window.signal, &result, false), VZ_FLURN_OK);

    // Runs the same feature extractor directly and feeds its output to the reference network. The
    // test therefore covers the path from window to labelled scores, not the correctness of the
    // spectrogram itself.
    vz::matrix_t features(1, feature_count);
    ASSERT_EQ(extract_spectrogram_features(&window.signal, &features, &vz_dsp_config_9,
                                           VZ_CLASSIFIER_FREQUENCY),
              VZDSP_OK);
    const std::vector<double> want =
        reference_forward(std::vector<float>(features.buffer, features.buffer + feature_count));
    for (size_t ix = 0; ix < VZ_CLASSIFIER_LABEL_COUNT; ix++) {
        EXPECT_EQ(result.classification[ix].label, vz_classifier_inferencing_categories[ix]);
        EXPECT_NEAR(result.classification[ix].value, want[ix], 1e-5);
    }
    // The result began as garbage, so these zeros must have been written by the call.
    EXPECT_EQ(result.anomaly, 0.0f);
    EXPECT_EQ(result.timing.sampling, 0);
    EXPECT_EQ(result.timing.anomaly, 0);
    EXPECT_GE(result.timing.dsp, 0);
    EXPECT_GE(result.timing.classification, 0);
}

TEST(RunClassifier, DebugPrintsFeaturesThenPredictions) {
    window_signal window;
    vz_flurn_result_t result;
    testing::internal::CaptureStdout();
    ASSERT_EQ(run_classifier(&window.signal, &result, true), VZ_FLURN_OK);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string head = "Features (" + std::to_string(result.timing.dsp) + " ms.): ";
    // An ASSERT, because the parsing below relies on the header being in place; on failure it
    // shows the first 80 characters instead of thousands of numbers.
    ASSERT_EQ(out.compare(0, head.size(), head), 0) << out.substr(0, 80);
    const size_t line_end = out.find('\n');
    const std::string numbers = out.substr(head.size(), line_end - head.size());
    // Each value is followed by one space, the last included, so spaces count features.
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), ' '), static_cast<long>(feature_count));
    const std::string rest = out.substr(line_end + 1);
    // 26 is the length of the expected line with its newline.
    EXPECT_EQ(rest.compare(0, 26, "Running neural network...\n"), 0);
    EXPECT_NE(rest.find("Predictions (time: "), std::string::npos);
    EXPECT_NE(rest.find("lets go:\t"), std::string::npos);
}

// Both cases install the same failing extractor, so the message tells how far the call got. With
// one feature too many, the overrun is reported and the extractor's own error never appears. In
// both cases the result must end as zero bytes, although it started as garbage.
TEST(RunClassifier, FailingBlocksLeaveTheResultZeroed) {
    struct block_case {
        const char *name;
        size_t n_output_features;
        vz_extract_fn_t extract_fn;
        const char *message;
    } cases[] = {
        {"block would overrun the features", feature_count + 1, &failing_block,
         "ERR: Would write outside feature buffer\n"},
        {"block fails", feature_count, &failing_block, "ERR: Failed to run DSP process (-1004)\n"},
    };
    window_signal window;
    for (const block_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so the entry is restored after each case and the next one
        // saves the genuine entry again.
        block_override restore;
        vz_dsp_blocks[0].n_output_features = c.n_output_features;
        vz_dsp_blocks[0].extract_fn = c.extract_fn;
        vz_flurn_result_t result = garbage_result();
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_classifier(&window.signal, &result, true), VZ_FLURN_DSP_ERROR);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        vz_flurn_result_t zero;
        std::memset(&zero, 0, sizeof(zero));
        EXPECT_EQ(std::memcmp(&result, &zero, sizeof(zero)), 0);
    }
}

}  // namespace
