// Checks and arithmetic shared by the operator builders.
#ifndef VZ_RUNTIME_OPS_OP_HELPERS_H
#define VZ_RUNTIME_OPS_OP_HELPERS_H

#include <cstdint>
#include <vector>

#include "runtime/graph.h"

namespace vz {
namespace tfl {

// The operator has between `min_inputs` and `max_inputs` inputs, exactly `outputs` outputs,
// and every output is present.
bool expect_arity(const op_context &ctx, size_t min_inputs, size_t max_inputs, size_t outputs);

// `t` is present and float32; `what` names it in the refusal.
bool expect_float(const op_context &ctx, const tensor *t, const char *what);

// As expect_float, and the tensor holds constant data.
bool expect_float_constant(const op_context &ctx, const tensor *t, const char *what);

// `t` has exactly the dimensions `dims`.
bool expect_dims(const op_context &ctx, const tensor *t, const std::vector<size_t> &dims,
                 const char *what);

// The clamp of a fused activation; TANH and SIGN_BIT are refused.
bool activation_range(const op_context &ctx, tflite::ActivationFunctionType activation,
                      float *output_min, float *output_max);

// One spatial dimension of a convolution or pooling window.
struct window_1d {
    uint32_t out;
    uint32_t pad_before;
    uint32_t pad_after;  // the odd extra pad goes here
};

// Output size and padding of one dimension; false when the window does not fit.
bool compute_window(const op_context &ctx, tflite::Padding padding, size_t in, int32_t filter,
                    int32_t stride, int32_t dilation, const char *dimension, window_1d *w);

// Values of a constant INT32 or INT64 tensor, widened.
bool read_int_constant(const op_context &ctx, const tensor *t, const char *what,
                       std::vector<int64_t> *values);

// Maps the operator onto one static reshape from its input 0 to its output 0, after checking
// that the output shape is `dims`.
bool define_reshape_to(op_context &ctx, const std::vector<size_t> &dims);

}  // namespace tfl
}  // namespace vz

#endif  // VZ_RUNTIME_OPS_OP_HELPERS_H
