// PAD: adds paddings[d] = [before, after] zeros around each dimension d.
#include "runtime/ops/ops.h"

#include "runtime/ops/op_helpers.h"

namespace vz {
namespace tfl {

// Reads the paddings as one flat list, two values per dimension, and derives the output shape from
// them. For an input of [4, 5] and paddings [[0, 0], [1, 2]] the list is 0, 0, 1, 2, and the
// output must be [4, 5 + 1 + 2] = [4, 8].
bool build_pad(op_context &ctx) {
    std::vector<int64_t> paddings;
    if (!expect_arity(ctx, 2, 2, 1) || !expect_float(ctx, ctx.input(0), "input") ||
        !expect_float(ctx, ctx.output(0), "output") ||
        !read_int_constant(ctx, ctx.input(1), "paddings", &paddings)) {
        return false;
    }
    const tensor *in = ctx.input(0);
    const size_t rank = in->dims.size();
    // This check must precede the loop, which reads entries up to 2 * rank - 1 of the flat list.
    if (!expect_dims(ctx, ctx.input(1), {rank, 2}, "paddings")) {
        return false;
    }
    std::vector<size_t> before(rank), after(rank), dims(rank);
    for (size_t d = 0; d < rank; d++) {
        const int64_t b = paddings[2 * d];
        const int64_t a = paddings[2 * d + 1];
        // Negative values are refused before the casts below, which would turn them into huge
        // unsigned sizes.
        if (b < 0 || a < 0 || b > INT32_MAX || a > INT32_MAX) {
            return ctx.fail("the paddings of dimension %zu are invalid", d);
        }
        before[d] = static_cast<size_t>(b);
        after[d] = static_cast<size_t>(a);
        dims[d] = in->dims[d] + before[d] + after[d];
    }
    uint32_t in_id, out_id;
    return expect_dims(ctx, ctx.output(0), dims, "output") && ctx.value_of(in, &in_id) &&
           ctx.value_of(ctx.output(0), &out_id) &&
           ctx.check(xnn_define_static_constant_pad(ctx.interp.subgraph, before.data(),
                                                    after.data(), 0.0f, in_id, out_id, 0),
                     "constant pad");
}

}  // namespace tfl
}  // namespace vz
