// DEPTHWISE_CONV_2D: input [N,H,W,C], filter [1,kh,kw,C*M], optional bias [C*M]; output
// channel c*M+m reads input channel c only. The multiplier follows from the filter.
#include "runtime/ops/ops.h"

#include "runtime/ops/op_helpers.h"

namespace vz {
namespace tfl {

bool build_depthwise_conv_2d(op_context &ctx) {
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
    const tflite::DepthwiseConv2DOptions *options =
        ctx.op.builtin_options_as_DepthwiseConv2DOptions();
    if (!options) {
        return ctx.fail("DepthwiseConv2DOptions are missing");
    }
    if (in->dims.size() != 4 || filter->dims.size() != 4 || filter->dims[0] != 1) {
        return ctx.fail("input and filter must have 4 dimensions, the filter [1,kh,kw,C*M]");
    }
    const size_t channels = in->dims[3];
    const size_t out_channels = filter->dims[3];
    if (out_channels % channels != 0) {
        return ctx.fail("%zu filter channels are no multiple of %zu input channels", out_channels,
                        channels);
    }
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
        xnn_define_depthwise_convolution_2d(
            ctx.interp.subgraph, h.pad_before, w.pad_after, h.pad_after, w.pad_before,
            static_cast<uint32_t>(filter->dims[1]), static_cast<uint32_t>(filter->dims[2]),
            static_cast<uint32_t>(options->stride_h()), static_cast<uint32_t>(options->stride_w()),
            static_cast<uint32_t>(options->dilation_h_factor()),
            static_cast<uint32_t>(options->dilation_w_factor()),
            static_cast<uint32_t>(out_channels / channels), channels, output_min, output_max, in_id,
            filter_id, bias_id, out_id, 0),
        "depthwise convolution");
}

}  // namespace tfl
}  // namespace vz
