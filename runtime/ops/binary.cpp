// ADD, SUB and MUL with numpy-style broadcasting (dimensions aligned from the last, size 1
// stretching), then the fused activation.
#include "runtime/ops/ops.h"

#include <algorithm>

#include "runtime/ops/op_helpers.h"

namespace vz {
namespace tfl {

namespace {

enum binary_kind { BINARY_ADD, BINARY_SUB, BINARY_MUL };

// Checks the operands, derives the broadcast shape and clamp range, then defines one XNNPACK node.
// The input order must be kept, because subtraction computes the first minus the second.
bool build_binary(op_context &ctx, binary_kind kind) {
    if (!expect_arity(ctx, 2, 2, 1)) {
        return false;
    }
    const tensor *a = ctx.input(0);
    const tensor *b = ctx.input(1);
    const tensor *out = ctx.output(0);
    if (!expect_float(ctx, a, "first input") || !expect_float(ctx, b, "second input") ||
        !expect_float(ctx, out, "output")) {
        return false;
    }
    const size_t rank = std::max(a->dims.size(), b->dims.size());
    std::vector<size_t> out_dims(rank);
    // Here i counts dimensions from the last, and a shape that has run out counts as 1. For
    // [8,1,5] and [4,5], i = 0 gives 5, i = 1 pairs 1 with 4 and gives 4, and i = 2 pairs 8 with
    // the assumed 1, so the output is [8,4,5].
    for (size_t i = 0; i < rank; i++) {
        const size_t da = i < a->dims.size() ? a->dims[a->dims.size() - 1 - i] : 1;
        const size_t db = i < b->dims.size() ? b->dims[b->dims.size() - 1 - i] : 1;
        if (da != db && da != 1 && db != 1) {
            return ctx.fail("the input shapes do not broadcast");
        }
        out_dims[rank - 1 - i] = std::max(da, db);
    }
    // Each operator keeps its activation in an options table of its own. The accessor is null when
    // the model carries no table of that type, and NONE then leaves the result unclamped.
    tflite::ActivationFunctionType activation = tflite::ActivationFunctionType_NONE;
    if (kind == BINARY_ADD && ctx.op.builtin_options_as_AddOptions()) {
        activation = ctx.op.builtin_options_as_AddOptions()->fused_activation_function();
    } else if (kind == BINARY_SUB && ctx.op.builtin_options_as_SubOptions()) {
        activation = ctx.op.builtin_options_as_SubOptions()->fused_activation_function();
    } else if (kind == BINARY_MUL && ctx.op.builtin_options_as_MulOptions()) {
        activation = ctx.op.builtin_options_as_MulOptions()->fused_activation_function();
    }
    float output_min, output_max;
    uint32_t a_id, b_id, out_id;
    // The output shape stored in the model must equal the derived one exactly. The chain stops at
    // the first failure, so bounds and ids are set only once all of it passes.
    if (!expect_dims(ctx, out, out_dims, "output") ||
        !activation_range(ctx, activation, &output_min, &output_max) || !ctx.value_of(a, &a_id) ||
        !ctx.value_of(b, &b_id) || !ctx.value_of(out, &out_id)) {
        return false;
    }
    xnn_subgraph_t subgraph = ctx.interp.subgraph;
    switch (kind) {
        case BINARY_ADD:
            return ctx.check(
                xnn_define_add2(subgraph, output_min, output_max, a_id, b_id, out_id, 0), "add");
        case BINARY_SUB:
            return ctx.check(
                xnn_define_subtract(subgraph, output_min, output_max, a_id, b_id, out_id, 0),
                "subtract");
        case BINARY_MUL:
            return ctx.check(
                xnn_define_multiply2(subgraph, output_min, output_max, a_id, b_id, out_id, 0),
                "multiply");
    }
    return false;
}

}  // namespace

bool build_add(op_context &ctx) {
    return build_binary(ctx, BINARY_ADD);
}

bool build_sub(op_context &ctx) {
    return build_binary(ctx, BINARY_SUB);
}

bool build_mul(op_context &ctx) {
    return build_binary(ctx, BINARY_MUL);
}

}  // namespace tfl
}  // namespace vz
