// What the operator builders share: the checked tensors of the graph and the context of
// the operator being mapped onto XNNPACK.
#ifndef VZ_RUNTIME_GRAPH_H
#define VZ_RUNTIME_GRAPH_H

#include <xnnpack.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/interpreter.h"
#include "runtime/tflite_schema_generated.h"

namespace vz {
namespace tfl {

struct model {
    const tflite::Model *root;
    const uint8_t *bytes;
    size_t size;
};

struct tensor {
    tflite::TensorType type;
    std::vector<size_t> dims;
    size_t elements;
    size_t bytes;
    const uint8_t *data;  // constant payload inside the model bytes, or null
    bool graph_input;
    bool graph_output;
    bool written;       // an operator before the current one writes it
    uint32_t value_id;  // XNNPACK value, defined when an operator first uses the tensor
    uint32_t value_flags;
};

struct io_buffer_deleter {
    void operator()(void *p) const;
};

struct interpreter {
    const model *m;
    std::vector<tensor> tensors;
    std::vector<size_t> inputs;
    std::vector<size_t> outputs;
    xnn_subgraph_t subgraph;
    xnn_runtime_t runtime;
    // Constants made while mapping (a softmax beta, say); XNNPACK keeps pointers to them.
    std::vector<std::unique_ptr<float[]>> made_constants;
    // Per tensor: the buffer of a graph input or output once allocated.
    std::vector<std::unique_ptr<void, io_buffer_deleter>> io_buffers;
    bool allocated;
};

// The operator being mapped. Its tensor indices are already checked to be in range.
struct op_context {
    interpreter &interp;
    const tflite::Operator &op;
    size_t op_index;
    const char *op_name;

    size_t input_count() const;
    size_t output_count() const;
    // Null for an optional input left out (-1).
    const tensor *input(size_t position) const;
    const tensor *output(size_t position) const;

    // Prints "<operator> (operator <n>): <reason>" on standard error; returns false.
    bool fail(const char *format, ...) const __attribute__((format(printf, 2, 3)));
    // False (with XNNPACK's status named) unless `status` is success.
    bool check(xnn_status status, const char *node) const;

    // The XNNPACK value of a float32 tensor of the graph, defined on first use.
    bool value_of(const tensor *t, uint32_t *id) const;
    // A value private to this operator's nodes.
    bool internal_value(const std::vector<size_t> &dims, uint32_t *id) const;
    // A static float32 value of shape [1] holding `value`.
    bool scalar_value(float value, uint32_t *id) const;
};

typedef bool (*op_build_fn)(op_context &ctx);

struct op_registration {
    tflite::BuiltinOperator code;
    const char *name;
    op_build_fn build;
};

// The entry for a builtin code, or null when the runtime has no such operator.
const op_registration *find_op(int32_t code);

}  // namespace tfl
}  // namespace vz

#endif  // VZ_RUNTIME_GRAPH_H
