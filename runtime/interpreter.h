// A small runner for float32 TensorFlow Lite models: reads the flatbuffer in place and runs
// the main subgraph on XNNPACK.
#ifndef VZ_RUNTIME_INTERPRETER_H
#define VZ_RUNTIME_INTERPRETER_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vz {
namespace tfl {

struct model;
struct interpreter;

struct model_deleter {
    void operator()(model *m) const;
};
struct interpreter_deleter {
    void operator()(interpreter *i) const;
};
typedef std::unique_ptr<model, model_deleter> model_ptr;
typedef std::unique_ptr<interpreter, interpreter_deleter> interpreter_ptr;

// Reads a model out of `buffer` without copying it: the bytes must stay valid and unchanged
// while the model and every interpreter built from it live. Null, with a one-line reason on
// standard error, when the bytes are not a verifiable version 3 model.
model_ptr build_model_from_buffer(const uint8_t *buffer, size_t size);

// Checks every tensor and operator of the main subgraph and maps the graph onto XNNPACK,
// single-threaded. Null, with the offending operator or tensor named on standard error,
// when something cannot run. The interpreter refers to `m`, which must outlive it.
interpreter_ptr build_interpreter(const model &m);

// Allocates the graph's input and output tensors; false when that fails.
bool allocate_tensors(interpreter &interp);

// Data of the graph's input or output `index`: null when there is no such tensor, it is not
// float32, or the tensors are not allocated. Valid as long as the interpreter.
float *typed_input_tensor_float(interpreter &interp, size_t index);
float *typed_output_tensor_float(interpreter &interp, size_t index);

// Element counts of the graph's input or output `index`; 0 when there is no such tensor.
size_t input_tensor_elements(const interpreter &interp, size_t index);
size_t output_tensor_elements(const interpreter &interp, size_t index);

// Runs the graph once over the current input data; false when it did not run.
bool invoke(interpreter &interp);

}  // namespace tfl
}  // namespace vz

#endif  // VZ_RUNTIME_INTERPRETER_H
