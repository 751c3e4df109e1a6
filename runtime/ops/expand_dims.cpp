// EXPAND_DIMS: inserts a size-1 dimension at the constant axis of input 1 (negative axes
// count from the end, -1 appending).
#include "runtime/ops/ops.h"

#include "runtime/ops/op_helpers.h"

namespace vz {
namespace tfl {

bool build_expand_dims(op_context &ctx) {
    std::vector<int64_t> axis;
    if (!expect_arity(ctx, 2, 2, 1) || !expect_float(ctx, ctx.input(0), "input") ||
        !read_int_constant(ctx, ctx.input(1), "axis", &axis)) {
        return false;
    }
    std::vector<size_t> dims = ctx.input(0)->dims;
    const int64_t rank = static_cast<int64_t>(dims.size());
    if (axis.size() != 1) {
        return ctx.fail("the axis must hold one value, not %zu", axis.size());
    }
    const int64_t at = axis[0] < 0 ? axis[0] + rank + 1 : axis[0];
    if (at < 0 || at > rank) {
        return ctx.fail("axis %lld is out of range", static_cast<long long>(axis[0]));
    }
    dims.insert(dims.begin() + at, 1);
    return define_reshape_to(ctx, dims);
}

}  // namespace tfl
}  // namespace vz
