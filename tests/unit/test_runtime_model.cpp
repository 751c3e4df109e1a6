// Refusals of the model reader and the interpreter builder: bad bytes, operators and
// tensors that cannot run, and graphs that would read or write out of bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/unit/tflite_test_model.h"
#include "tflite-model/tflite-trained.h"

namespace tfl = vz::tflite;

namespace {

// Returns a fresh copy, so a test can cut or patch the bytes without touching the compiled-in
// array.
std::vector<uint8_t> trained_bytes() {
    return std::vector<uint8_t>(trained_tflite, trained_tflite + trained_tflite_len);
}

// The compiled-in model with `patch` written over it at `offset`.
std::vector<uint8_t> patched_trained_bytes(size_t offset, const std::vector<uint8_t> &patch) {
    // Patch bytes that would fall past the end are dropped; the copy keeps the model's length.
    std::vector<uint8_t> bytes = trained_bytes();
    for (size_t i = 0; i < patch.size() && offset + i < bytes.size(); i++) {
        bytes[offset + i] = patch[i];
    }
    return bytes;
}

// Builds model and interpreter; returns what went to standard error ("" when both built).
std::string build_error(const aligned_bytes &bytes, bool *model_built = nullptr) {
    testing::internal::CaptureStderr();
    vz::tfl::model_ptr m = vz::tfl::build_model_from_buffer(bytes.data.get(), bytes.size);
    // Skipped when there is no model, so the captured text then comes from the reader alone. The
    // interpreter is declared after the model it was built from and is therefore destroyed before
    // it.
    vz::tfl::interpreter_ptr interp = m ? vz::tfl::build_interpreter(*m) : nullptr;
    std::string err = testing::internal::GetCapturedStderr();
    if (model_built) {
        *model_built = m != nullptr;
    }
    // Holds for each caller: a failure must give a reason, and a success must print nothing. A
    // silent refusal fails here even if the caller never looks at the text.
    EXPECT_EQ(err.empty(), interp != nullptr) << err;
    return err;
}

TEST(RuntimeModel, CompiledInModelIsAlignedAndBuilds) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(trained_tflite) % 16, 0u);
    vz::tfl::model_ptr m = vz::tfl::build_model_from_buffer(trained_tflite, trained_tflite_len);
    ASSERT_TRUE(m);
    vz::tfl::interpreter_ptr interp = vz::tfl::build_interpreter(*m);
    ASSERT_TRUE(interp);
    // Tensors are allocated before the lookups below ask for their sizes and data.
    ASSERT_TRUE(vz::tfl::allocate_tensors(*interp));
    // 6435 is 99 time steps of 65 features, and 5 is one score per label.
    EXPECT_EQ(vz::tfl::input_tensor_elements(*interp, 0), 6435u);
    EXPECT_EQ(vz::tfl::output_tensor_elements(*interp, 0), 5u);
    // The model has a single input and a single output, so index 1 is out of range and must answer
    // null.
    EXPECT_EQ(vz::tfl::typed_input_tensor_float(*interp, 1), nullptr);
    EXPECT_EQ(vz::tfl::typed_output_tensor_float(*interp, 1), nullptr);
}

TEST(RuntimeModel, BadBytesAreRefusedWithAReason) {
    // A FlatBuffer keeps its four-character file identifier at bytes 4 to 7, after the root
    // offset.
    const std::vector<uint8_t> wrong_identifier = patched_trained_bytes(4, {'X', 'Y', 'Z', '3'});
    std::vector<uint8_t> truncated = trained_bytes();
    // The front half keeps its root offset and identifier, so the bytes pass the early checks and
    // are refused by verification.
    truncated.resize(truncated.size() / 2);
    // The first four bytes are the little-endian offset of the root table. These make it
    // 0x7ffffff0, far beyond the end of the model.
    const std::vector<uint8_t> bad_root = patched_trained_bytes(0, {0xf0, 0xff, 0xff, 0x7f});
    struct bad_case {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *reason;
    } cases[] = {
        {"too small", {0x18, 0, 0, 0}, "too small"},
        {"wrong identifier", wrong_identifier, "identifier 'XYZ3'"},
        {"truncated", truncated, "does not verify"},
        {"root outside the buffer", bad_root, "does not verify"},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as true, so the expected false has to come from build_error.
        bool model_built = true;
        const std::string err = build_error(aligned_bytes(c.bytes), &model_built);
        EXPECT_FALSE(model_built);
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        // One newline means one line of explanation, neither missing nor repeated.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST(RuntimeModel, OtherSchemaVersionIsRefused) {
    test_model m;
    const int32_t in = m.tensor({4});
    const int32_t out = m.tensor({4});
    // The graph itself is one that could run, so the version passed to finish is the one thing
    // left to refuse.
    m.op(tfl::BuiltinOperator_RELU, {in}, {out});
    bool model_built = true;
    const std::string err = build_error(m.finish({in}, {out}, 2), &model_built);
    EXPECT_FALSE(model_built);
    EXPECT_NE(err.find("schema version 2"), std::string::npos) << err;
}

// A model with one operator; `setup` adds the tensors and the operator, returning the graph
// input and output.
typedef void (*graph_setup)(test_model &m, int32_t *in, int32_t *out);

// In each case the reader accepts the bytes and the interpreter builder must refuse the graph,
// naming what is wrong in one line. Tensors are numbered in the order they are added, from 0, and
// the expected messages quote those numbers, so adding or reordering tensors in a setup changes
// its message.
TEST(RuntimeModel, GraphsThatCannotRunAreRefusedNamingTheCulprit) {
    struct refusal_case {
        const char *name;
        graph_setup setup;
        const char *reason;
    } cases[] = {
        {"unsupported operator",
         [](test_model &m, int32_t *in, int32_t *out) {
             *in = m.tensor({4});
             *out = m.tensor({4});
             m.op(tfl::BuiltinOperator_TANH, {*in}, {*out});
         },
         "TANH (builtin code 28) is not supported"},
        {"operator code beyond the schema",
         [](test_model &m, int32_t *in, int32_t *out) {
             *in = m.tensor({4});
             *out = m.tensor({4});
             m.op(200, {*in}, {*out});
         },
         "unknown builtin operator (builtin code 200)"},
        {"int8 tensor into an operator",
         [](test_model &m, int32_t *in, int32_t *out) {
             *in = m.tensor({4}, tfl::TensorType_INT8);
             *out = m.tensor({4});
             m.op(tfl::BuiltinOperator_RELU, {*in}, {*out});
         },
         "RELU (operator 0): the input has type INT8"},
        {"tensor index out of range",
         [](test_model &m, int32_t *in, int32_t *out) {
             *in = m.tensor({4});
             *out = m.tensor({4});
             // The graph has tensors 0 and 1, so 7 points past the table.
             m.op(tfl::BuiltinOperator_RELU, {7}, {*out});
         },
         "input tensor 7 does not exist"},
        {"reads a tensor nothing wrote",
         [](test_model &m, int32_t *in, int32_t *out) {
             *in = m.tensor({4});
             // This tensor has no constant data, is not a graph input and is no operator's output,
             // so ADD would read memory nobody filled.
             const int32_t never = m.tensor({4});
             *out = m.tensor({4});
             m.op(tfl::BuiltinOperator_ADD, {*in, never}, {*out});
         },
         "reads tensor 1 before anything writes it"},
        {"constant of the wrong size",
         [](test_model &m, int32_t *in, int32_t *out) {
             *in = m.tensor({4});
             // Three floats are 12 bytes, but the shape [4] calls for 16; running with it would
             // read past the constant.
             const float three[3] = {1, 2, 3};
             const int32_t c = m.tensor({4}, tfl::TensorType_FLOAT32, three, sizeof(three));
             *out = m.tensor({4});
             m.op(tfl::BuiltinOperator_ADD, {*in, c}, {*out});
         },
         "Tensor 1: holds 12 bytes of data for 4 elements"},
        {"output shape that does not follow",
         [](test_model &m, int32_t *in, int32_t *out) {
             *in = m.tensor({4});
             *out = m.tensor({5});
             // RELU keeps its input's shape, so an output of five elements cannot follow from
             // four.
             m.op(tfl::BuiltinOperator_RELU, {*in}, {*out});
         },
         "the output has shape [5] where [4] follows"},
        {"convolution without options",
         [](test_model &m, int32_t *in, int32_t *out) {
             *in = m.tensor({1, 3, 3, 1});
             // A 1x1 filter with one channel keeps the shape at [1,3,3,1], so the shapes agree and
             // the absent options are the sole reason to refuse.
             const int32_t f = m.float_constant({1, 1, 1, 1}, {1.0f});
             *out = m.tensor({1, 3, 3, 1});
             m.op(tfl::BuiltinOperator_CONV_2D, {*in, f}, {*out});
         },
         "CONV_2D (operator 0): Conv2DOptions are missing"},
        {"zero stride",
         [](test_model &m, int32_t *in, int32_t *out) {
             *in = m.tensor({1, 3, 3, 1});
             *out = m.tensor({1, 3, 3, 1});
             // The arguments after the padding are stride width, stride height, filter width and
             // filter height, so the 0 is the horizontal stride. The output size is found by
             // dividing by the stride, which must therefore be positive.
             auto options = tfl::CreatePool2DOptions(m.builder(), tfl::Padding_SAME, 0, 1, 1, 1);
             m.op(tfl::BuiltinOperator_MAX_POOL_2D, {*in}, {*out},
                  tfl::BuiltinOptions_Pool2DOptions, options.Union());
         },
         "stride and dilation must be positive"},
        {"tanh as a fused activation",
         [](test_model &m, int32_t *in, int32_t *out) {
             *in = m.tensor({2, 2});
             *out = m.tensor({2, 2});
             // The options table records TANH as value 4, the number the message quotes.
             m.op(tfl::BuiltinOperator_ADD, {*in, *in}, {*out}, tfl::BuiltinOptions_AddOptions,
                  tfl::CreateAddOptions(m.builder(), tfl::ActivationFunctionType_TANH).Union());
         },
         "fused activation 4 cannot run"},
        {"negative dimension",
         [](test_model &m, int32_t *in, int32_t *out) {
             *in = m.tensor({-1, 4});
             *out = m.tensor({4});
             m.op(tfl::BuiltinOperator_RELU, {*in}, {*out});
         },
         "Tensor 0: dimension 0 is -1"},
        {"constant graph input",
         [](test_model &m, int32_t *in, int32_t *out) {
             *in = m.float_constant({1}, {1.0f});
             *out = m.tensor({1});
             // A graph input is filled by the caller, which contradicts a tensor whose data is
             // fixed in the model.
             m.op(tfl::BuiltinOperator_RELU, {*in}, {*out});
         },
         "graph input tensor 0 is constant"},
        {"output nothing writes",
         [](test_model &m, int32_t *in, int32_t *out) {
             *in = m.tensor({4});
             // RELU writes this tensor, number 1, while the graph promises tensor 2 as its output.
             const int32_t relu = m.tensor({4});
             *out = m.tensor({4});
             m.op(tfl::BuiltinOperator_RELU, {*in}, {relu});
         },
         "output tensor 2 is never written"},
    };
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.name);
        test_model m;
        // Left unset here; each setup has to assign both before finish uses them.
        int32_t in, out;
        c.setup(m, &in, &out);
        bool model_built = false;
        const std::string err = build_error(m.finish({in}, {out}), &model_built);
        // Shows that the refusal came from the interpreter builder and not from the reader.
        EXPECT_TRUE(model_built);
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST(RuntimeModel, TypedLookupsAnswerNullForOtherTypes) {
    // Graph input 0 is int8 and passes straight through as output 0.
    test_model m;
    const int32_t raw = m.tensor({4}, tfl::TensorType_INT8);
    const int32_t in = m.tensor({4});
    const int32_t out = m.tensor({4});
    m.op(tfl::BuiltinOperator_RELU, {in}, {out});
    // Position 0 is int8 and position 1 is float on both sides. Each lookup is asked for both, so
    // a null at 0 beside a pointer at 1 shows that the type was refused, not the index.
    aligned_bytes bytes = m.finish({raw, in}, {raw, out});
    loaded_model lm(bytes);
    ASSERT_TRUE(lm.ok());
    EXPECT_EQ(vz::tfl::typed_input_tensor_float(*lm.interpreter, 0), nullptr);
    EXPECT_NE(vz::tfl::typed_input_tensor_float(*lm.interpreter, 1), nullptr);
    EXPECT_EQ(vz::tfl::typed_output_tensor_float(*lm.interpreter, 0), nullptr);
    EXPECT_NE(vz::tfl::typed_output_tensor_float(*lm.interpreter, 1), nullptr);
}

}  // namespace
