// SQUEEZE: removes the named size-1 dimensions, or every size-1 dimension when none is named.
#include "runtime/ops/ops.h"

#include "runtime/ops/op_helpers.h"

namespace vz {
namespace tfl {

// Marks the dimensions to drop, then copies the others in order. An input of [1, 7, 1, 3] becomes
// [7, 3] when no dimension is named and [7, 1, 3] when only 0 is.
bool build_squeeze(op_context &ctx) {
    if (!expect_arity(ctx, 1, 1, 1) || !expect_float(ctx, ctx.input(0), "input")) {
        return false;
    }
    const std::vector<size_t> &in_dims = ctx.input(0)->dims;
    const int64_t rank = static_cast<int64_t>(in_dims.size());
    std::vector<bool> removed(in_dims.size(), false);
    const tflite::SqueezeOptions *options = ctx.op.builtin_options_as_SqueezeOptions();
    if (options && options->squeeze_dims() && options->squeeze_dims()->size() > 0) {
        for (int32_t d : *options->squeeze_dims()) {
            // Negative dimensions count from the end: with rank 4, -1 means 3.
            const int64_t axis = d < 0 ? d + rank : d;
            if (axis < 0 || axis >= rank || in_dims[static_cast<size_t>(axis)] != 1) {
                return ctx.fail("dimension %d is not a size-1 dimension of the input", d);
            }
            // Flags rather than erasing at once keep the later indices valid and let a dimension
            // be named twice, as 0 and -4 do with rank 4.
            removed[static_cast<size_t>(axis)] = true;
        }
    } else {
        for (size_t i = 0; i < in_dims.size(); i++) {
            removed[i] = in_dims[i] == 1;
        }
    }
    std::vector<size_t> dims;
    for (size_t i = 0; i < in_dims.size(); i++) {
        if (!removed[i]) {
            dims.push_back(in_dims[i]);
        }
    }
    // When every dimension was removed, `dims` is empty, the shape of a scalar.
    return define_reshape_to(ctx, dims);
}

}  // namespace tfl
}  // namespace vz
