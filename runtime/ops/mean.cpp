// MEAN over the spatial axes (1 and 2) of a 4-D tensor: a global average pooling, then a
// reshape to [N,C] unless keep_dims holds the reduced dimensions as 1.
#include "runtime/ops/ops.h"

#include <algorithm>
#include <limits>

#include "runtime/ops/op_helpers.h"

namespace vz {
namespace tfl {

bool build_mean(op_context &ctx) {
    std::vector<int64_t> axes;
    if (!expect_arity(ctx, 2, 2, 1) || !expect_float(ctx, ctx.input(0), "input") ||
        !expect_float(ctx, ctx.output(0), "output") ||
        !read_int_constant(ctx, ctx.input(1), "axes", &axes)) {
        return false;
    }
    const tensor *in = ctx.input(0);
    const tensor *out = ctx.output(0);
    if (in->dims.size() != 4 || ctx.input(1)->dims.size() > 1) {
        return ctx.fail("only a 4-D input with 1-D or scalar axes runs");
    }
    // Negative axes count from the end of the 4 dimensions, so -2 becomes 2 and -3 becomes 1.
    // Sorting comes before unique, which drops only adjacent repeats: {2,-3,2} turns into {2,1,2},
    // then {1,2,2}, then {1,2}.
    for (int64_t &axis : axes) {
        axis = axis < 0 ? axis + 4 : axis;
    }
    std::sort(axes.begin(), axes.end());
    axes.erase(std::unique(axes.begin(), axes.end()), axes.end());
    // Out-of-range axes need no test of their own, since they cannot match {1,2} either.
    if (axes != std::vector<int64_t>{1, 2}) {
        return ctx.fail("only the mean over axes 1 and 2 runs");
    }
    const tflite::ReducerOptions *options = ctx.op.builtin_options_as_ReducerOptions();
    // Absent options mean the reduced dimensions are dropped.
    const bool keep_dims = options && options->keep_dims();
    const std::vector<size_t> pooled = {in->dims[0], 1, 1, in->dims[3]};
    const float inf = std::numeric_limits<float>::infinity();
    uint32_t in_id, out_id, pooled_id;
    if (!expect_dims(ctx, out, keep_dims ? pooled : std::vector<size_t>{in->dims[0], in->dims[3]},
                     "output") ||
        !ctx.value_of(in, &in_id) || !ctx.value_of(out, &out_id)) {
        return false;
    }
    // The pooling node already yields [N,1,1,C], so it can write straight to the output; the
    // infinite bounds leave it unclamped.
    if (keep_dims) {
        return ctx.check(
            xnn_define_global_average_pooling_2d(ctx.interp.subgraph, -inf, inf, in_id, out_id, 0),
            "global average pooling");
    }
    // Pooling goes to an intermediate value, then a reshape drops the two 1s: [1,7,7,1280] becomes
    // [1,1,1,1280], then [1,1280]. The order of the chain matters, as both nodes need the
    // pooled_id set by the first call.
    return ctx.internal_value(pooled, &pooled_id) &&
           ctx.check(xnn_define_global_average_pooling_2d(ctx.interp.subgraph, -inf, inf, in_id,
                                                          pooled_id, 0),
                     "global average pooling") &&
           ctx.check(xnn_define_static_reshape(ctx.interp.subgraph, out->dims.size(),
                                               out->dims.data(), pooled_id, out_id, 0),
                     "static reshape");
}

}  // namespace tfl
}  // namespace vz
