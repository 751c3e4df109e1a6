/*
 * Fills a convolution_plan at both ends of its life: tensor pointers are collected and
 * type-checked first, and their subgraph ids are looked up last, once plan_convolution has checked
 * the shapes.
 */
#include "runtime/ops/convolution.h"

namespace vz {
namespace tfl {

bool collect_convolution_tensors(op_context &ctx, convolution_plan *plan) {
    if (!expect_arity(ctx, 2, 3, 1)) {
        return false;
    }
    plan->in = ctx.input(0);
    plan->filter = ctx.input(1);
    plan->bias = ctx.input_count() > 2 ? ctx.input(2) : nullptr;
    plan->out = ctx.output(0);
    return expect_float(ctx, plan->in, "input") &&
           expect_float_constant(ctx, plan->filter, "filter") &&
           (!plan->bias || expect_float_constant(ctx, plan->bias, "bias")) &&
           expect_float(ctx, plan->out, "output");
}

bool value_ids_of(op_context &ctx, convolution_plan *plan) {
    // Set before the lookups, so an absent bias leaves the id that XNNPACK reads as no bias.
    plan->bias_id = XNN_INVALID_VALUE_ID;
    return ctx.value_of(plan->in, &plan->in_id) && ctx.value_of(plan->filter, &plan->filter_id) &&
           (!plan->bias || ctx.value_of(plan->bias, &plan->bias_id)) &&
           ctx.value_of(plan->out, &plan->out_id);
}

}  // namespace tfl
}  // namespace vz
