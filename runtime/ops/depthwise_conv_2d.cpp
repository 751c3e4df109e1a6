// DEPTHWISE_CONV_2D: input [N,H,W,C], filter [1,kh,kw,C*M], optional bias [C*M]; output
// channel c*M+m reads input channel c only. The multiplier follows from the filter.
#include "runtime/ops/ops.h"

#include "runtime/ops/convolution.h"

namespace vz {
namespace tfl {

bool build_depthwise_conv_2d(op_context &ctx) {
    convolution_plan plan;
    if (!collect_convolution_tensors(ctx, &plan)) {
        return false;
    }
    const tflite::DepthwiseConv2DOptions *options =
        ctx.op.builtin_options_as_DepthwiseConv2DOptions();
    if (!options) {
        return ctx.fail("DepthwiseConv2DOptions are missing");
    }
    const tensor *filter = plan.filter;
    // The filter has no separate output dimension: the leading 1 is fixed and the last dimension
    // holds all output channels.
    if (plan.in->dims.size() != 4 || filter->dims.size() != 4 || filter->dims[0] != 1) {
        return ctx.fail("input and filter must have 4 dimensions, the filter [1,kh,kw,C*M]");
    }
    const size_t channels = plan.in->dims[3];
    const size_t out_channels = filter->dims[3];
    // The multiplier must be whole: 32 input channels with 64 filter channels give 2 outputs per
    // input channel, while 48 filter channels are refused.
    if (out_channels % channels != 0) {
        return ctx.fail("%zu filter channels are no multiple of %zu input channels", out_channels,
                        channels);
    }
    // Checks bias and output against out_channels and fills in windows, clamp range and value ids,
    // so the node below must not be defined before it succeeds.
    if (!plan_convolution(ctx, options, out_channels, &plan)) {
        return false;
    }
    // Padding goes in as top, right, bottom, left. The multiplier comes before the input channel
    // count; both are plain integers, so swapping them would still compile.
    return ctx.check(
        xnn_define_depthwise_convolution_2d(
            ctx.interp.subgraph, plan.h.pad_before, plan.w.pad_after, plan.h.pad_after,
            plan.w.pad_before, static_cast<uint32_t>(filter->dims[1]),
            static_cast<uint32_t>(filter->dims[2]), static_cast<uint32_t>(options->stride_h()),
            static_cast<uint32_t>(options->stride_w()),
            static_cast<uint32_t>(options->dilation_h_factor()),
            static_cast<uint32_t>(options->dilation_w_factor()),
            static_cast<uint32_t>(out_channels / channels), channels, plan.output_min,
            plan.output_max, plan.in_id, plan.filter_id, plan.bias_id, plan.out_id, 0),
        "depthwise convolution");
}

}  // namespace tfl
}  // namespace vz
