// Checks the main subgraph once, maps it onto an XNNPACK runtime, and runs it.
#include "runtime/interpreter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/graph.h"

namespace vz {
namespace tfl {

namespace {

// Bytes per element of the types a tensor can hold here; 0 for the others (strings,
// resources, variants and packed sub-byte types).
size_t element_size(tflite::TensorType type) {
    switch (type) {
        case tflite::TensorType_BOOL:
        case tflite::TensorType_INT8:
        case tflite::TensorType_UINT8:
        case tflite::TensorType_FLOAT8_E4M3FN:
        case tflite::TensorType_FLOAT8_E5M2:
            return 1;
        case tflite::TensorType_FLOAT16:
        case tflite::TensorType_BFLOAT16:
        case tflite::TensorType_INT16:
        case tflite::TensorType_UINT16:
            return 2;
        case tflite::TensorType_FLOAT32:
        case tflite::TensorType_INT32:
        case tflite::TensorType_UINT32:
            return 4;
        case tflite::TensorType_INT64:
        case tflite::TensorType_UINT64:
        case tflite::TensorType_FLOAT64:
        case tflite::TensorType_COMPLEX64:
            return 8;
        case tflite::TensorType_COMPLEX128:
            return 16;
        // Zero makes read_tensor refuse the tensor, which also keeps its divisions by the element
        // size away from zero.
        default:
            return 0;
    }
}

// Tensors larger than this are refused; the model carries a few kilobytes.
const size_t max_tensor_bytes = size_t(1) << 30;

// Declared apart from the definition because GCC does not accept the attribute after the
// declarator of a definition; it lets the compiler check the arguments against the format.
bool fail_tensor(size_t index, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The result is false in every case, so a caller can report and fail in one return statement.
bool fail_tensor(size_t index, const char *format, ...) {
    fprintf(stderr, "Tensor %zu: ", index);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    return false;
}

// Copies one schema tensor into the runtime's record and refuses whatever cannot run. A true
// result with out->data null means the tensor is not constant: it has to be a graph input or be
// written by an operator.
bool read_tensor(const model &m, const tflite::Tensor *t, size_t index, tensor *out) {
    if (!t) {
        return fail_tensor(index, "is missing");
    }
    out->type = t->type();
    // The roles are unknown at this point: build_graph marks inputs and outputs once all tensors
    // are read, and check_operator_tensors sets written.
    out->graph_input = out->graph_output = out->written = false;
    // The invalid id tells value_of that XNNPACK has no value for this tensor yet.
    out->value_id = XNN_INVALID_VALUE_ID;
    out->value_flags = 0;
    out->data = nullptr;
    const size_t size = element_size(t->type());
    if (size == 0) {
        return fail_tensor(index, "type %s cannot run", tflite::EnumNameTensorType(t->type()));
    }
    if (t->sparsity() || t->is_variable() || t->external_buffer() != 0) {
        return fail_tensor(index, "sparse, variable and external tensors cannot run");
    }
    // A missing shape counts as rank 0, which leaves one element: a scalar.
    const size_t rank = t->shape() ? t->shape()->size() : 0;
    if (rank > XNN_MAX_TENSOR_DIMS) {
        return fail_tensor(index, "%zu dimensions are more than %d", rank, XNN_MAX_TENSOR_DIMS);
    }
    out->dims.clear();
    out->elements = 1;
    for (size_t i = 0; i < rank; i++) {
        const int32_t d = t->shape()->Get(static_cast<flatbuffers::uoffset_t>(i));
        // Refusing zero and negative sizes here keeps the cast to size_t and the division below
        // valid.
        if (d <= 0) {
            return fail_tensor(index, "dimension %zu is %d; only positive sizes run", i, d);
        }
        out->dims.push_back(static_cast<size_t>(d));
        // Dividing the limit instead of multiplying the sizes avoids overflow. For float32 the
        // limit is 2^30 / 4 = 268435456 elements, so a dimension of 1000 passes only if the
        // earlier ones multiply to at most 268435.
        if (out->elements > max_tensor_bytes / size / static_cast<size_t>(d)) {
            return fail_tensor(index, "is too large");
        }
        out->elements *= static_cast<size_t>(d);
    }
    out->bytes = out->elements * size;

    const auto *buffers = m.root->buffers();
    // By TFLite convention buffer 0 is the empty one, so the tensor has no constant data.
    if (t->buffer() == 0) {
        return true;
    }
    if (!buffers || t->buffer() >= buffers->size()) {
        return fail_tensor(index, "buffer %u does not exist", t->buffer());
    }
    const tflite::Buffer *buffer = buffers->Get(t->buffer());
    if (!buffer) {
        return fail_tensor(index, "buffer %u is missing", t->buffer());
    }
    const uint8_t *data = nullptr;
    size_t data_size = 0;
    // Data is either inline in the flatbuffer or, in large models, placed elsewhere in the model
    // bytes at an offset from their start. Offsets 0 and 1 count as no data.
    if (buffer->data() && buffer->data()->size() > 0) {
        data = buffer->data()->data();
        data_size = buffer->data()->size();
    } else if (buffer->offset() > 1) {
        // The offset is tested first so that the subtraction cannot wrap. With 1000 model bytes
        // and offset 900, at most 100 bytes are accepted.
        if (buffer->offset() > m.size || buffer->size() > m.size - buffer->offset()) {
            return fail_tensor(index, "buffer %u lies outside the model", t->buffer());
        }
        data = m.bytes + buffer->offset();
        data_size = static_cast<size_t>(buffer->size());
    }
    if (!data) {
        return true;  // an empty buffer: the tensor is not constant
    }
    // The payload must match the shape exactly: a float32 tensor of shape [2, 3] needs 24 bytes,
    // no more and no fewer.
    if (data_size != out->bytes) {
        return fail_tensor(index, "holds %zu bytes of data for %zu elements of %zu bytes",
                           data_size, out->elements, size);
    }
    // The data is used in place, never copied to aligned storage, so its address itself must suit
    // the element type.
    if (reinterpret_cast<uintptr_t>(data) % size != 0) {
        return fail_tensor(index, "data is not aligned to its %zu-byte elements", size);
    }
    // This points into the model bytes, which therefore have to outlive the interpreter.
    out->data = data;
    return true;
}

// Graph inputs and outputs: in range, not constant.
bool read_io(const interpreter &interp, const flatbuffers::Vector<int32_t> *list, const char *what,
             std::vector<size_t> *out) {
    // An absent list is treated as an empty one.
    if (!list) {
        return true;
    }
    for (int32_t index : *list) {
        // Unlike an operator's input list, a graph list may not use -1 for an omitted tensor.
        if (index < 0 || static_cast<size_t>(index) >= interp.tensors.size()) {
            fprintf(stderr, "The graph %s tensor %d does not exist.\n", what, index);
            return false;
        }
        if (interp.tensors[static_cast<size_t>(index)].data) {
            fprintf(stderr, "The graph %s tensor %d is constant.\n", what, index);
            return false;
        }
        out->push_back(static_cast<size_t>(index));
    }
    return true;
}

// Gives a name for error messages. The code comes from the model file, so its range is tested
// before the cast to the enum, and an empty name falls through to the general text.
const char *operator_name(int32_t code) {
    if (code >= tflite::BuiltinOperator_MIN && code <= tflite::BuiltinOperator_MAX) {
        const char *name =
            tflite::EnumNameBuiltinOperator(static_cast<tflite::BuiltinOperator>(code));
        if (name && name[0]) {
            return name;
        }
    }
    return "an unknown builtin operator";
}

// Checks the operator's tensor lists: indices in range, -1 only for an input, every input
// constant or written earlier, every output written here for the first time.
bool check_operator_tensors(interpreter &interp, const tflite::Operator &op, size_t op_index,
                            const char *name) {
    const size_t count = interp.tensors.size();
    if (op.inputs()) {
        for (int32_t index : *op.inputs()) {
            if (index == -1) {
                continue;
            }
            if (index < 0 || static_cast<size_t>(index) >= count) {
                fprintf(stderr, "%s (operator %zu): input tensor %d does not exist\n", name,
                        op_index, index);
                return false;
            }
            const tensor &t = interp.tensors[static_cast<size_t>(index)];
            // Operators are checked in file order, so that order must already be a valid execution
            // order: if operator 0 writes tensor 5, operator 1 may read it, but not the reverse.
            if (!t.data && !t.graph_input && !t.written) {
                fprintf(stderr, "%s (operator %zu): reads tensor %d before anything writes it\n",
                        name, op_index, index);
                return false;
            }
        }
    }
    // Outputs are marked only after the inputs have passed, so an operator cannot satisfy its own
    // input with its own output.
    if (op.outputs()) {
        for (int32_t index : *op.outputs()) {
            if (index < 0 || static_cast<size_t>(index) >= count) {
                fprintf(stderr, "%s (operator %zu): output tensor %d does not exist\n", name,
                        op_index, index);
                return false;
            }
            const tensor &t = interp.tensors[static_cast<size_t>(index)];
            // Each tensor has a single source. Because written is set inside this loop, an
            // operator that lists the same output twice is refused too.
            if (t.data || t.graph_input || t.written) {
                fprintf(stderr,
                        "%s (operator %zu): writes tensor %d, which is constant, a graph input "
                        "or written before\n",
                        name, op_index, index);
                return false;
            }
            interp.tensors[static_cast<size_t>(index)].written = true;
        }
    }
    return true;
}

// Maps one operator: resolves its code, looks up the builder with find_op, checks the tensor
// lists, then lets the builder add nodes to the subgraph. Subgraph 0 and op_index must already be
// known to exist, as build_graph ensures.
bool build_operator(interpreter &interp, size_t op_index) {
    const tflite::Model *root = interp.m->root;
    const tflite::Operator *op =
        root->subgraphs()->Get(0)->operators()->Get(static_cast<flatbuffers::uoffset_t>(op_index));
    if (!op) {
        fprintf(stderr, "Operator %zu is missing.\n", op_index);
        return false;
    }
    const auto *codes = root->operator_codes();
    if (!codes || op->opcode_index() >= codes->size() || !codes->Get(op->opcode_index())) {
        fprintf(stderr, "Operator %zu: operator code %u does not exist.\n", op_index,
                op->opcode_index());
        return false;
    }
    const tflite::OperatorCode *code = codes->Get(op->opcode_index());
    // Old files carry the code only in the first slot; codes above 127 only in the second.
    const int32_t builtin = std::max<int32_t>(code->deprecated_builtin_code(),
                                              static_cast<int32_t>(code->builtin_code()));
    // Custom operators are caught before the lookup so that the message can give their own name.
    if (builtin == tflite::BuiltinOperator_CUSTOM) {
        fprintf(stderr, "Operator %zu: the custom operator '%s' is not supported.\n", op_index,
                code->custom_code() ? code->custom_code()->c_str() : "");
        return false;
    }
    const op_registration *registration = find_op(builtin);
    if (!registration) {
        fprintf(stderr, "Operator %zu: %s (builtin code %d) is not supported.\n", op_index,
                operator_name(builtin), builtin);
        return false;
    }
    // This must come before the builder runs, because op_context::input and op_context::output
    // index the tensors without a range check.
    if (!check_operator_tensors(interp, *op, op_index, registration->name)) {
        return false;
    }
    op_context ctx{interp, *op, op_index, registration->name};
    return registration->build(ctx);
}

// Works in a fixed order: tensors, graph lists, roles, XNNPACK subgraph, operators, runtime. Each
// stage relies on the checks of the one before. A failure returns at once and leaves what was
// already created for interpreter_deleter.
bool build_graph(interpreter &interp) {
    const tflite::Model *root = interp.m->root;
    if (!root->subgraphs() || root->subgraphs()->size() == 0 || !root->subgraphs()->Get(0)) {
        fprintf(stderr, "The model has no subgraph.\n");
        return false;
    }
    const tflite::SubGraph *graph = root->subgraphs()->Get(0);
    const size_t tensor_count = graph->tensors() ? graph->tensors()->size() : 0;
    // Both vectors are indexed by tensor number. They must not be resized once mapping starts,
    // since builders hold tensor pointers and value_of derives the number from the address.
    interp.tensors.resize(tensor_count);
    interp.io_buffers.resize(tensor_count);
    for (size_t i = 0; i < tensor_count; i++) {
        if (!read_tensor(*interp.m, graph->tensors()->Get(static_cast<flatbuffers::uoffset_t>(i)),
                         i, &interp.tensors[i])) {
            return false;
        }
    }
    if (!read_io(interp, graph->inputs(), "input", &interp.inputs) ||
        !read_io(interp, graph->outputs(), "output", &interp.outputs)) {
        return false;
    }
    // The roles have to be set before any operator is mapped: check_operator_tensors accepts reads
    // of graph inputs because of them, and value_of turns them into XNNPACK flags.
    for (size_t index : interp.inputs) {
        interp.tensors[index].graph_input = true;
    }
    for (size_t index : interp.outputs) {
        interp.tensors[index].graph_output = true;
    }
    xnn_status status = xnn_initialize(nullptr);
    if (status != xnn_status_success) {
        fprintf(stderr, "XNNPACK cannot run on this processor (status %d).\n", status);
        return false;
    }
    // Passing the tensor count reserves the ids 0 to tensor_count - 1 for external values, so
    // value_of can use a tensor's number as its id.
    status = xnn_create_subgraph(static_cast<uint32_t>(tensor_count), 0, &interp.subgraph);
    if (status != xnn_status_success) {
        fprintf(stderr, "XNNPACK cannot create a subgraph (status %d).\n", status);
        return false;
    }
    const size_t op_count = graph->operators() ? graph->operators()->size() : 0;
    for (size_t i = 0; i < op_count; i++) {
        if (!build_operator(interp, i)) {
            return false;
        }
    }
    for (size_t index : interp.outputs) {
        const tensor &t = interp.tensors[index];
        // An output that is also a graph input passes, although no operator writes it.
        if (!t.written && !t.graph_input) {
            fprintf(stderr, "The graph output tensor %zu is never written.\n", index);
            return false;
        }
    }
    // The null thread pool makes XNNPACK compute on the thread that calls invoke.
    status = xnn_create_runtime_v2(interp.subgraph, nullptr, 0, &interp.runtime);
    if (status != xnn_status_success) {
        fprintf(stderr, "XNNPACK cannot create a runtime for the graph (status %d).\n", status);
        return false;
    }
    // The runtime keeps what it needs; the static data stays in the model bytes.
    xnn_delete_subgraph(interp.subgraph);
    // Cleared so that interpreter_deleter does not delete the subgraph a second time.
    interp.subgraph = nullptr;
    return true;
}

}  // namespace

// The buffers come from calloc in allocate_tensors, so they need free rather than delete.
void io_buffer_deleter::operator()(void *p) const {
    std::free(p);
}

// A build that stops early can leave the runtime null and the subgraph still set, so each is
// tested. The runtime goes before the interpreter itself, whose members own the constants and
// buffers it points to.
void interpreter_deleter::operator()(interpreter *i) const {
    if (i->runtime) {
        xnn_delete_runtime(i->runtime);
    }
    if (i->subgraph) {
        xnn_delete_subgraph(i->subgraph);
    }
    delete i;
}

size_t op_context::input_count() const {
    return op.inputs() ? op.inputs()->size() : 0;
}

size_t op_context::output_count() const {
    return op.outputs() ? op.outputs()->size() : 0;
}

// Null stands both for a position past the end of the list and for an input given as -1; a builder
// that must tell them apart needs input_count.
const tensor *op_context::input(size_t position) const {
    if (position >= input_count()) {
        return nullptr;
    }
    const int32_t index = op.inputs()->Get(static_cast<flatbuffers::uoffset_t>(position));
    return index < 0 ? nullptr : &interp.tensors[static_cast<size_t>(index)];
}

// No test for a negative index is needed, because check_operator_tensors refuses -1 among outputs.
const tensor *op_context::output(size_t position) const {
    if (position >= output_count()) {
        return nullptr;
    }
    const int32_t index = op.outputs()->Get(static_cast<flatbuffers::uoffset_t>(position));
    return &interp.tensors[static_cast<size_t>(index)];
}

bool op_context::fail(const char *format, ...) const {
    fprintf(stderr, "%s (operator %zu): ", op_name, op_index);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    return false;
}

bool op_context::check(xnn_status status, const char *node) const {
    return status == xnn_status_success ||
           fail("XNNPACK refused the %s node (status %d)", node, static_cast<int>(status));
}

// The first call defines the value and stores its id in the tensor; later calls return the same
// id, which is how one operator's output becomes the next one's input. The value is defined as
// fp32 without looking at t->type, so the caller must pass a float32 tensor.
bool op_context::value_of(const tensor *t, uint32_t *id) const {
    tensor &target = const_cast<tensor &>(*t);
    if (target.value_id == XNN_INVALID_VALUE_ID) {
        // The distance from the start of the vector is the tensor number, so t must point into
        // interp.tensors and not to a copy.
        const uint32_t external_id = static_cast<uint32_t>(t - interp.tensors.data());
        uint32_t flags = 0;
        // A constant gets no external flag: its data pointer makes it a static value, and nobody
        // supplies a buffer for it.
        if (!t->data && t->graph_input) {
            flags |= XNN_VALUE_FLAG_EXTERNAL_INPUT;
        }
        if (!t->data && t->graph_output) {
            flags |= XNN_VALUE_FLAG_EXTERNAL_OUTPUT;
        }
        if (!check(xnn_define_tensor_value(interp.subgraph, xnn_datatype_fp32, t->dims.size(),
                                           t->dims.data(), t->data, external_id, flags,
                                           &target.value_id),
                   "tensor")) {
            // Restores the undefined mark, so a failed definition is never taken for a stored id.
            target.value_id = XNN_INVALID_VALUE_ID;
            return false;
        }
        // Kept for allocate_tensors, which hands XNNPACK a buffer only for values with a flag set.
        target.value_flags = flags;
    }
    *id = target.value_id;
    return true;
}

// The invalid external id asks XNNPACK to assign a fresh one, so every call makes a new value,
// even for equal dims. Null data means that a node has to produce it.
bool op_context::internal_value(const std::vector<size_t> &dims, uint32_t *id) const {
    return check(xnn_define_tensor_value(interp.subgraph, xnn_datatype_fp32, dims.size(),
                                         dims.data(), nullptr, XNN_INVALID_VALUE_ID, 0, id),
                 "tensor");
}

bool op_context::scalar_value(float value, uint32_t *id) const {
    // Each float has its own heap block, so growth of the vector moves only the owning pointers
    // and the addresses already given to XNNPACK stay valid.
    interp.made_constants.emplace_back(new float[1]{value});
    const size_t dims[1] = {1};
    return check(
        xnn_define_tensor_value(interp.subgraph, xnn_datatype_fp32, 1, dims,
                                interp.made_constants.back().get(), XNN_INVALID_VALUE_ID, 0, id),
        "tensor");
}

// Returns null if any check or XNNPACK step fails; the reason has then been printed. The result
// keeps the address of m as well as pointers into its bytes, so both must outlive it.
interpreter_ptr build_interpreter(const model &m) {
    // The values follow the field order of interpreter: subgraph and runtime start null, and
    // allocated starts false.
    interpreter_ptr interp(new interpreter{&m, {}, {}, {}, nullptr, nullptr, {}, {}, false});
    if (!build_graph(*interp)) {
        return nullptr;
    }
    return interp;
}

// Gives each graph input and output a zeroed buffer and binds the buffers to the runtime. It has
// to succeed before the float accessors or invoke can work; after that, further calls return true
// and change nothing.
bool allocate_tensors(interpreter &interp) {
    if (interp.allocated) {
        return true;
    }
    std::vector<xnn_external_value> externals;
    for (const std::vector<size_t> *list : {&interp.inputs, &interp.outputs}) {
        for (size_t index : *list) {
            if (interp.io_buffers[index]) {
                continue;  // listed twice, or both an input and an output
            }
            // XNNPACK may read a little past the end of its inputs.
            void *buffer = std::calloc(interp.tensors[index].bytes + XNN_EXTRA_BYTES, 1);
            if (!buffer) {
                fprintf(stderr, "No memory for tensor %zu.\n", index);
                return false;
            }
            interp.io_buffers[index].reset(buffer);
            // A graph input that no operator uses was never defined in XNNPACK. It still gets a
            // buffer, so callers can write to it, but it must not be listed here.
            if (interp.tensors[index].value_flags != 0) {
                externals.push_back({interp.tensors[index].value_id, buffer});
            }
        }
    }
    // The runtime keeps these buffer addresses for later runs, so the buffers must stay in place
    // as long as it is used.
    const xnn_status status = xnn_setup_runtime(interp.runtime, externals.size(), externals.data());
    if (status != xnn_status_success) {
        fprintf(stderr, "XNNPACK cannot set up the runtime (status %d).\n", status);
        return false;
    }
    interp.allocated = true;
    return true;
}

namespace {

// The position counts within the graph's list, not among all tensors: with inputs {7}, position 0
// gives the buffer of tensor 7. The result is null before allocation, past the end of the list, or
// for a tensor that is not float32.
float *float_data(interpreter &interp, const std::vector<size_t> &list, size_t position) {
    if (!interp.allocated || position >= list.size()) {
        return nullptr;
    }
    const size_t index = list[position];
    if (interp.tensors[index].type != tflite::TensorType_FLOAT32) {
        return nullptr;
    }
    return static_cast<float *>(interp.io_buffers[index].get());
}

}  // namespace

// The buffer belongs to the interpreter and stays the same between runs: fill it before each
// invoke and do not free it.
float *typed_input_tensor_float(interpreter &interp, size_t index) {
    return float_data(interp, interp.inputs, index);
}

// The buffer holds zeros until the first invoke, and each later run overwrites the results, so
// copy what must be kept.
float *typed_output_tensor_float(interpreter &interp, size_t index) {
    return float_data(interp, interp.outputs, index);
}

// Counts elements, not bytes: shape [1, 6435] gives 6435. It works before allocation, since the
// count is set while the graph is built, and an index past the end gives 0.
size_t input_tensor_elements(const interpreter &interp, size_t index) {
    return index < interp.inputs.size() ? interp.tensors[interp.inputs[index]].elements : 0;
}

size_t output_tensor_elements(const interpreter &interp, size_t index) {
    return index < interp.outputs.size() ? interp.tensors[interp.outputs[index]].elements : 0;
}

// Without a successful allocate_tensors this returns false and never reaches XNNPACK. Failures
// print nothing here, so the caller has to report them.
bool invoke(interpreter &interp) {
    return interp.allocated && xnn_invoke_runtime(interp.runtime) == xnn_status_success;
}

}  // namespace tfl
}  // namespace vz
