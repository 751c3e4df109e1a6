// RESHAPE: the bytes stay, the shape comes from a constant 1-D INT32 input 1 when there is
// one, otherwise from the options. One -1 takes what the other dimensions leave.
#include "runtime/ops/ops.h"

#include "runtime/ops/op_helpers.h"

namespace vz {
namespace tfl {

// Collects the requested shape from one of its two sources, checks every dimension while
// multiplying up the known ones, then fills in the wildcard. For 12 elements and a request of [2,
// -1, 3], `known` goes from 1 to 2 to 6 and the -1 becomes 12 / 6 = 2.
bool build_reshape(op_context &ctx) {
    if (!expect_arity(ctx, 1, 2, 1)) {
        return false;
    }
    const tensor *in = ctx.input(0);
    const tensor *shape = ctx.input_count() > 1 ? ctx.input(1) : nullptr;
    std::vector<int64_t> requested;
    // A shape input of another rank or type is not an error here; it is passed over and the
    // options decide.
    if (shape && shape->dims.size() == 1 && shape->type == tflite::TensorType_INT32) {
        if (!read_int_constant(ctx, shape, "shape", &requested)) {
            return false;
        }
    } else {
        const tflite::ReshapeOptions *options = ctx.op.builtin_options_as_ReshapeOptions();
        if (!options || !options->new_shape()) {
            return ctx.fail("there is neither a shape input nor a new_shape option");
        }
        requested.assign(options->new_shape()->begin(), options->new_shape()->end());
        if (requested.size() == 1 && requested[0] == 0) {
            requested.clear();  // the legacy form of a scalar
        }
    }
    if (!expect_float(ctx, in, "input")) {
        return false;
    }
    std::vector<size_t> dims(requested.size());
    size_t known = 1;
    // An index one past the end means that no -1 has been seen yet.
    size_t wildcard = requested.size();
    for (size_t i = 0; i < requested.size(); i++) {
        // Only the first -1 is taken as the wildcard; a second one falls into the next branch and
        // is refused as a value below 1.
        if (requested[i] == -1 && wildcard == requested.size()) {
            wildcard = i;
        } else if (requested[i] <= 0 || requested[i] > static_cast<int64_t>(in->elements)) {
            return ctx.fail("the new shape's dimension %zu (%lld) is invalid", i,
                            static_cast<long long>(requested[i]));
        } else {
            dims[i] = static_cast<size_t>(requested[i]);
            known *= dims[i];
            if (known > in->elements) {
                return ctx.fail("the new shape holds more than %zu elements", in->elements);
            }
        }
    }
    if (wildcard < dims.size()) {
        // `known` is at least 1, because zero and negative dimensions were refused above, so
        // neither the remainder nor the division can divide by zero.
        if (in->elements % known != 0) {
            return ctx.fail("%zu elements do not fill the new shape", in->elements);
        }
        dims[wildcard] = in->elements / known;
    }
    return define_reshape_to(ctx, dims);
}

}  // namespace tfl
}  // namespace vz
