// Builds tiny models for the runtime tests, and runs them.
#ifndef FLURN_TESTS_TFLITE_TEST_MODEL_H
#define FLURN_TESTS_TFLITE_TEST_MODEL_H

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "runtime/interpreter.h"
#include "runtime/tflite_schema_generated.h"

// Model bytes at a 16-byte-aligned address, as the compiled-in model has them.
struct aligned_bytes {
    std::unique_ptr<uint8_t, decltype(&std::free)> data{nullptr, &std::free};
    size_t size = 0;

    explicit aligned_bytes(const std::vector<uint8_t> &bytes);
};

class test_model {
public:
    test_model();

    // A tensor with its own buffer; `data` (may be null) gives it constant contents.
    int32_t tensor(const std::vector<int32_t> &shape,
                   vz::tflite::TensorType type = vz::tflite::TensorType_FLOAT32,
                   const void *data = nullptr, size_t bytes = 0);
    int32_t float_constant(const std::vector<int32_t> &shape, const std::vector<float> &values);
    int32_t int32_constant(const std::vector<int32_t> &shape, const std::vector<int32_t> &values);

    void op(int32_t code, const std::vector<int32_t> &inputs, const std::vector<int32_t> &outputs,
            vz::tflite::BuiltinOptions options_type = vz::tflite::BuiltinOptions_NONE,
            flatbuffers::Offset<void> options = 0);

    flatbuffers::FlatBufferBuilder &builder() { return _fbb; }

    aligned_bytes finish(const std::vector<int32_t> &inputs, const std::vector<int32_t> &outputs,
                         uint32_t version = 3);

private:
    flatbuffers::FlatBufferBuilder _fbb;
    std::vector<flatbuffers::Offset<vz::tflite::Buffer>> _buffers;
    std::vector<flatbuffers::Offset<vz::tflite::Tensor>> _tensors;
    std::vector<flatbuffers::Offset<vz::tflite::Operator>> _operators;
    std::vector<int32_t> _codes;
};

// A model with one input and one output built from its bytes, ready to run.
struct loaded_model {
    vz::tfl::model_ptr model;
    vz::tfl::interpreter_ptr interpreter;

    explicit loaded_model(const aligned_bytes &bytes);
    bool ok() const { return model && interpreter; }
    // Copies `input` into input 0, runs, and returns output 0 (`count` values).
    std::vector<float> run(const std::vector<float> &input, size_t count);
};

// Seeded values uniform in [lo, hi).
std::vector<float> random_values(size_t count, uint32_t seed, float lo = -1.0f, float hi = 1.0f);

#endif  // FLURN_TESTS_TFLITE_TEST_MODEL_H
