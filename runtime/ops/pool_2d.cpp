// MAX_POOL_2D and AVERAGE_POOL_2D over [N,H,W,C]: padding never wins a maximum, and an
// average divides by the count of in-range elements; then the fused activation.
#include "runtime/ops/ops.h"

#include "runtime/ops/op_helpers.h"

namespace vz {
namespace tfl {

namespace {

// Builds both pooling kinds, which differ only in the XNNPACK call at the end. Tensors, options
// and rank are checked first, then each spatial dimension gets its output size and padding, and
// the node is defined last.
bool build_pool_2d(op_context &ctx, bool is_max) {
    if (!expect_arity(ctx, 1, 1, 1)) {
        return false;
    }
    const tensor *in = ctx.input(0);
    const tensor *out = ctx.output(0);
    if (!expect_float(ctx, in, "input") || !expect_float(ctx, out, "output")) {
        return false;
    }
    const tflite::Pool2DOptions *options = ctx.op.builtin_options_as_Pool2DOptions();
    if (!options) {
        return ctx.fail("Pool2DOptions are missing");
    }
    // The code below indexes dims[1] to dims[3] as height, width and channels, so the rank must be
    // settled first.
    if (in->dims.size() != 4) {
        return ctx.fail("the input must have 4 dimensions");
    }
    window_1d h, w;
    float output_min, output_max;
    // The order inside this condition matters: h and w are filled by the two compute_window calls,
    // and expect_dims then reads their `out` values. Batch and channels pass through unchanged.
    // With SAME padding, filter 2 and stride 2, a [1, 5, 5, 8] input gives [1, 3, 3, 8], with one
    // pad element per spatial dimension, which goes after the data.
    if (!compute_window(ctx, options->padding(), in->dims[1], options->filter_height(),
                        options->stride_h(), 1, "height", &h) ||
        !compute_window(ctx, options->padding(), in->dims[2], options->filter_width(),
                        options->stride_w(), 1, "width", &w) ||
        !expect_dims(ctx, out, {in->dims[0], h.out, w.out, in->dims[3]}, "output") ||
        !activation_range(ctx, options->fused_activation_function(), &output_min, &output_max)) {
        return false;
    }
    uint32_t in_id, out_id;
    if (!ctx.value_of(in, &in_id) || !ctx.value_of(out, &out_id)) {
        return false;
    }
    const uint32_t filter_h = static_cast<uint32_t>(options->filter_height());
    const uint32_t filter_w = static_cast<uint32_t>(options->filter_width());
    const uint32_t stride_h = static_cast<uint32_t>(options->stride_h());
    const uint32_t stride_w = static_cast<uint32_t>(options->stride_w());
    if (is_max) {
        // XNNPACK takes paddings as top, right, bottom, left, hence the alternation of h and w.
        // Mixing up before and after would shift the windows whenever the total padding is odd.
        // The two 1s are the dilations.
        return ctx.check(
            xnn_define_max_pooling_2d(ctx.interp.subgraph, h.pad_before, w.pad_after, h.pad_after,
                                      w.pad_before, filter_h, filter_w, stride_h, stride_w, 1, 1,
                                      output_min, output_max, in_id, out_id, 0),
            "max pooling");
    }
    return ctx.check(
        xnn_define_average_pooling_2d(ctx.interp.subgraph, h.pad_before, w.pad_after, h.pad_after,
                                      w.pad_before, filter_h, filter_w, stride_h, stride_w,
                                      output_min, output_max, in_id, out_id, 0),
        "average pooling");
}

}  // namespace

bool build_max_pool_2d(op_context &ctx) {
    return build_pool_2d(ctx, true);
}

bool build_average_pool_2d(op_context &ctx) {
    return build_pool_2d(ctx, false);
}

}  // namespace tfl
}  // namespace vz
