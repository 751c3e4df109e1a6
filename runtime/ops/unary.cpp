// Elementwise activations: RELU, RELU6, LOGISTIC, HARD_SWISH and LEAKY_RELU.
#include "runtime/ops/ops.h"

#include <limits>

#include "runtime/ops/op_helpers.h"

namespace vz {
namespace tfl {

namespace {

// Checks the one input and output of an elementwise operator and gives their values.
bool elementwise_values(op_context &ctx, uint32_t *in_id, uint32_t *out_id) {
    // The arity check comes first because the tensors are then fetched by index.
    if (!expect_arity(ctx, 1, 1, 1)) {
        return false;
    }
    const tensor *in = ctx.input(0);
    const tensor *out = ctx.output(0);
    // The chain stops at the first failure, so `in->dims` is read only once `in` is known to be
    // present. The ids may be left unset on failure; callers use them only behind a true result.
    return expect_float(ctx, in, "input") && expect_float(ctx, out, "output") &&
           expect_dims(ctx, out, in->dims, "output") && ctx.value_of(in, in_id) &&
           ctx.value_of(out, out_id);
}

// RELU and RELU6 share this node and differ only in their bounds: with 0 and 6, an input of -3
// gives 0, 4 stays 4 and 9 gives 6.
bool build_clamp(op_context &ctx, float output_min, float output_max) {
    uint32_t in_id, out_id;
    return elementwise_values(ctx, &in_id, &out_id) &&
           ctx.check(
               xnn_define_clamp(ctx.interp.subgraph, output_min, output_max, in_id, out_id, 0),
               "clamp");
}

}  // namespace

bool build_relu(op_context &ctx) {
    // The infinite upper bound leaves positive values as they are.
    return build_clamp(ctx, 0.0f, std::numeric_limits<float>::infinity());
}

bool build_relu6(op_context &ctx) {
    return build_clamp(ctx, 0.0f, 6.0f);
}

bool build_logistic(op_context &ctx) {
    uint32_t in_id, out_id;
    return elementwise_values(ctx, &in_id, &out_id) &&
           ctx.check(xnn_define_sigmoid(ctx.interp.subgraph, in_id, out_id, 0), "sigmoid");
}

bool build_hard_swish(op_context &ctx) {
    uint32_t in_id, out_id;
    return elementwise_values(ctx, &in_id, &out_id) &&
           ctx.check(xnn_define_hardswish(ctx.interp.subgraph, in_id, out_id, 0), "hardswish");
}

bool build_leaky_relu(op_context &ctx) {
    const tflite::LeakyReluOptions *options = ctx.op.builtin_options_as_LeakyReluOptions();
    // Negative inputs are multiplied by alpha, so -2 with alpha 0.1 gives -0.2. Missing options
    // count as alpha 0, which flattens negative inputs to zero as RELU does.
    const float alpha = options ? options->alpha() : 0.0f;
    uint32_t in_id, out_id;
    return elementwise_values(ctx, &in_id, &out_id) &&
           ctx.check(xnn_define_leaky_relu(ctx.interp.subgraph, alpha, in_id, out_id, 0),
                     "leaky relu");
}

}  // namespace tfl
}  // namespace vz
