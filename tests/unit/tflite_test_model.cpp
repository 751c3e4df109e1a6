/*
 * Builds small TFLite flatbuffers in memory and runs them. Tensors and operators are added to one
 * shared builder, which hands back indices that later calls use to wire the graph. finish() then
 * wraps everything in a single subgraph and copies it to aligned memory. loaded_model turns those
 * bytes into an interpreter and passes floats through it.
 */
#include "tests/unit/tflite_test_model.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace tfl = vz::tflite;

aligned_bytes::aligned_bytes(const std::vector<uint8_t> &bytes) : size(bytes.size()) {
    // aligned_alloc wants a size that is a multiple of the alignment, so the length is rounded up:
    // 20 bytes reserve 32. `size` keeps the unrounded length.
    data.reset(static_cast<uint8_t *>(std::aligned_alloc(16, (bytes.size() + 15) / 16 * 16)));
    std::memcpy(data.get(), bytes.data(), bytes.size());
}

test_model::test_model() {
    _buffers.push_back(tfl::CreateBuffer(_fbb));  // the empty sentinel
}

int32_t test_model::tensor(const std::vector<int32_t> &shape, tfl::TensorType type,
                           const void *data, size_t bytes) {
    flatbuffers::Offset<flatbuffers::Vector<uint8_t>> payload = 0;
    if (data) {
        // Aligns the payload within the flatbuffer; together with the 16-byte base address from
        // aligned_bytes, this keeps constants aligned in memory. It must come directly before
        // CreateVector.
        _fbb.ForceVectorAlignment(bytes, 1, 16);
        payload = _fbb.CreateVector(static_cast<const uint8_t *>(data), bytes);
    }
    // A tensor without data still gets its own empty buffer. The sentinel holds index 0, so the
    // first tensor refers to buffer 1.
    _buffers.push_back(tfl::CreateBuffer(_fbb, payload));
    _tensors.push_back(tfl::CreateTensor(_fbb, _fbb.CreateVector(shape), type,
                                         static_cast<uint32_t>(_buffers.size() - 1)));
    return static_cast<int32_t>(_tensors.size() - 1);
}

int32_t test_model::float_constant(const std::vector<int32_t> &shape,
                                   const std::vector<float> &values) {
    return tensor(shape, tfl::TensorType_FLOAT32, values.data(), values.size() * sizeof(float));
}

int32_t test_model::int32_constant(const std::vector<int32_t> &shape,
                                   const std::vector<int32_t> &values) {
    return tensor(shape, tfl::TensorType_INT32, values.data(), values.size() * sizeof(int32_t));
}

void test_model::op(int32_t code, const std::vector<int32_t> &inputs,
                    const std::vector<int32_t> &outputs, tfl::BuiltinOptions options_type,
                    flatbuffers::Offset<void> options) {
    auto found = std::find(_codes.begin(), _codes.end(), code);
    // For a new code this is the old size of _codes, exactly where push_back then puts it: with
    // {3, 9}, code 9 gives 1 and code 4 gives 2.
    const uint32_t code_index = static_cast<uint32_t>(found - _codes.begin());
    if (found == _codes.end()) {
        _codes.push_back(code);
    }
    _operators.push_back(tfl::CreateOperator(_fbb, code_index, _fbb.CreateVector(inputs),
                                             _fbb.CreateVector(outputs), options_type, options));
}

aligned_bytes test_model::finish(const std::vector<int32_t> &inputs,
                                 const std::vector<int32_t> &outputs, uint32_t version) {
    std::vector<flatbuffers::Offset<tfl::OperatorCode>> codes;
    for (int32_t code : _codes) {
        // The older code field is only an int8, so larger codes are capped at 127 there and stored
        // whole in the last field: 150 is written as 127 and 150.
        codes.push_back(tfl::CreateOperatorCode(_fbb, static_cast<int8_t>(std::min(code, 127)), 0,
                                                1, static_cast<tfl::BuiltinOperator>(code)));
    }
    auto graph = tfl::CreateSubGraph(_fbb, _fbb.CreateVector(_tensors), _fbb.CreateVector(inputs),
                                     _fbb.CreateVector(outputs), _fbb.CreateVector(_operators),
                                     _fbb.CreateString("main"));
    auto root = tfl::CreateModel(_fbb, version, _fbb.CreateVector(codes),
                                 _fbb.CreateVector(std::vector<decltype(graph)>{graph}),
                                 _fbb.CreateString("test"), _fbb.CreateVector(_buffers));
    // This closes the builder, so finish() comes last and is called once.
    tfl::FinishModelBuffer(_fbb, root);
    return aligned_bytes(
        std::vector<uint8_t>(_fbb.GetBufferPointer(), _fbb.GetBufferPointer() + _fbb.GetSize()));
}

loaded_model::loaded_model(const aligned_bytes &bytes)
    : model(vz::tfl::build_model_from_buffer(bytes.data.get(), bytes.size)) {
    if (model) {
        interpreter = vz::tfl::build_interpreter(*model);
    }
    // Dropping the interpreter on failure makes ok() return false.
    if (interpreter && !vz::tfl::allocate_tensors(*interpreter)) {
        interpreter.reset();
    }
}

// Needs ok() to be true, because the interpreter is dereferenced unchecked. An empty result for a
// nonzero `count` means invoke failed.
std::vector<float> loaded_model::run(const std::vector<float> &input, size_t count) {
    float *in = vz::tfl::typed_input_tensor_float(*interpreter, 0);
    std::copy(input.begin(), input.end(), in);
    if (!vz::tfl::invoke(*interpreter)) {
        return {};
    }
    const float *out = vz::tfl::typed_output_tensor_float(*interpreter, 0);
    return std::vector<float>(out, out + count);
}

std::vector<float> random_values(size_t count, uint32_t seed, float lo, float hi) {
    // A fresh generator per call makes equal arguments give equal values, whatever ran before.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> values(count);
    for (float &v : values) {
        v = dist(rng);
    }
    return values;
}
