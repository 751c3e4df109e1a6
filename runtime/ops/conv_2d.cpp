// CONV_2D: input [N,H,W,Cin], filter [Cout,kh,kw,Cf] with Cin = groups * Cf, optional bias
// [Cout]; zero padding, then the fused activation.
#include "runtime/ops/ops.h"

#include "runtime/ops/op_helpers.h"

namespace vz {
namespace tfl {

bool build_conv_2d(op_context &ctx) {
    if (!expect_arity(ctx, 2, 3, 1)) {
        return false;
    }
    const tensor *in = ctx.input(0);
    const tensor *filter = ctx.input(1);
    const tensor *bias = ctx.input_count() > 2 ? ctx.input(2) : nullptr;
    const tensor *out = ctx.output(0);
    if (!expect_float(ctx, in, "input") || !expect_float_constant(ctx, filter, "filter") ||
        (bias && !expect_float_constant(ctx, bias, "bias")) || !expect_float(ctx, out, "output")) {
        return false;
    }
    const tflite::Conv2DOptions *options = ctx.op.builtin_options_as_Conv2DOptions();
    if (!options) {
        return ctx.fail("Conv2DOptions are missing");
    }
    if (in->dims.size() != 4 || filter->dims.size() != 4) {
        return ctx.fail("input and filter must have 4 dimensions");
    }
    const size_t in_channels = in->dims[3];
    const size_t out_channels = filter->dims[0];
    const size_t filter_channels = filter->dims[3];
    if (in_channels % filter_channels != 0 || out_channels % (in_channels / filter_channels)) {
        return ctx.fail("%zu input channels do not form groups of the filter's %zu channels",
                        in_channels, filter_channels);
    }
    const size_t groups = in_channels / filter_channels;
    if (bias && !expect_dims(ctx, bias, {out_channels}, "bias")) {
        return false;
    }
    window_1d h, w;
    float output_min, output_max;
    if (!compute_window(ctx, options->padding(), in->dims[1], static_cast<int32_t>(filter->dims[1]),
                        options->stride_h(), options->dilation_h_factor(), "height", &h) ||
        !compute_window(ctx, options->padding(), in->dims[2], static_cast<int32_t>(filter->dims[2]),
                        options->stride_w(), options->dilation_w_factor(), "width", &w) ||
        !expect_dims(ctx, out, {in->dims[0], h.out, w.out, out_channels}, "output") ||
        !activation_range(ctx, options->fused_activation_function(), &output_min, &output_max)) {
        return false;
    }
    uint32_t in_id, filter_id, bias_id = XNN_INVALID_VALUE_ID, out_id;
    if (!ctx.value_of(in, &in_id) || !ctx.value_of(filter, &filter_id) ||
        (bias && !ctx.value_of(bias, &bias_id)) || !ctx.value_of(out, &out_id)) {
        return false;
    }
    return ctx.check(
        xnn_define_convolution_2d(
            ctx.interp.subgraph, h.pad_before, w.pad_after, h.pad_after, w.pad_before,
            static_cast<uint32_t>(filter->dims[1]), static_cast<uint32_t>(filter->dims[2]),
            static_cast<uint32_t>(options->stride_h()), static_cast<uint32_t>(options->stride_w()),
            static_cast<uint32_t>(options->dilation_h_factor()),
            static_cast<uint32_t>(options->dilation_w_factor()), static_cast<uint32_t>(groups),
            filter_channels, out_channels / groups, output_min, output_max, in_id, filter_id,
            bias_id, out_id, 0),
        "convolution");
}

}  // namespace tfl
}  // namespace vz
