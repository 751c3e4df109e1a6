// SOFTMAX along the last dimension of exp(beta * x); XNNPACK's softmax has no beta, so
// another beta than 1 scales the input first.
#include "runtime/ops/ops.h"

#include <limits>

#include "runtime/ops/op_helpers.h"

namespace vz {
namespace tfl {

// Defines one softmax node, or a multiply node feeding it when beta is not 1. With beta 2, an
// input of [1, 3] becomes [2, 6] in an internal value, and the softmax runs on that.
bool build_softmax(op_context &ctx) {
    if (!expect_arity(ctx, 1, 1, 1)) {
        return false;
    }
    const tensor *in = ctx.input(0);
    const tensor *out = ctx.output(0);
    if (!expect_float(ctx, in, "input") || !expect_float(ctx, out, "output") ||
        !expect_dims(ctx, out, in->dims, "output")) {
        return false;
    }
    // A scalar has no last dimension to normalize along.
    if (in->dims.empty()) {
        return ctx.fail("the input must have at least one dimension");
    }
    const tflite::SoftmaxOptions *options = ctx.op.builtin_options_as_SoftmaxOptions();
    // Missing options are not refused; they count as beta 0 and so take the scaling path.
    const float beta = options ? options->beta() : 0.0f;
    uint32_t in_id, out_id;
    if (!ctx.value_of(in, &in_id) || !ctx.value_of(out, &out_id)) {
        return false;
    }
    if (beta != 1.0f) {
        const float inf = std::numeric_limits<float>::infinity();
        uint32_t beta_id, scaled_id;
        // The infinite bounds leave the product unclamped.
        if (!ctx.scalar_value(beta, &beta_id) || !ctx.internal_value(in->dims, &scaled_id) ||
            !ctx.check(
                xnn_define_multiply2(ctx.interp.subgraph, -inf, inf, in_id, beta_id, scaled_id, 0),
                "multiply")) {
            return false;
        }
        // From here on the softmax reads the scaled value instead of the operator's input.
        in_id = scaled_id;
    }
    return ctx.check(xnn_define_softmax(ctx.interp.subgraph, in_id, out_id, 0), "softmax");
}

}  // namespace tfl
}  // namespace vz
