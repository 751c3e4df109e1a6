// CONV_2D: input [N,H,W,Cin], filter [Cout,kh,kw,Cf] with Cin = groups * Cf, optional bias
// [Cout]; zero padding, then the fused activation.
#include "runtime/ops/ops.h"

#include "runtime/ops/convolution.h"

namespace vz {
namespace tfl {

bool build_conv_2d(op_context &ctx) {
    convolution_plan plan;
    // Runs first because plan_convolution later reads the tensor pointers it stores in the plan.
    if (!collect_convolution_tensors(ctx, &plan)) {
        return false;
    }
    const tflite::Conv2DOptions *options = ctx.op.builtin_options_as_Conv2DOptions();
    if (!options) {
        return ctx.fail("Conv2DOptions are missing");
    }
    const tensor *filter = plan.filter;
    // The dims are indexed up to 3 below, so the rank is settled first.
    if (plan.in->dims.size() != 4 || filter->dims.size() != 4) {
        return ctx.fail("input and filter must have 4 dimensions");
    }
    const size_t in_channels = plan.in->dims[3];
    const size_t out_channels = filter->dims[0];
    const size_t filter_channels = filter->dims[3];
    // The filter depth must divide the input channels, and each group must yield the same number
    // of outputs. With 32 input channels, a filter depth of 8 and 64 output channels there are 4
    // groups of 16 outputs.
    if (in_channels % filter_channels != 0 || out_channels % (in_channels / filter_channels)) {
        return ctx.fail("%zu input channels do not form groups of the filter's %zu channels",
                        in_channels, filter_channels);
    }
    const size_t groups = in_channels / filter_channels;
    if (!plan_convolution(ctx, options, out_channels, &plan)) {
        return false;
    }
    // XNNPACK takes the padding as top, right, bottom, left, hence the interleaving of the h and w
    // windows; the two channel counts are per group, not totals.
    return ctx.check(
        xnn_define_convolution_2d(
            ctx.interp.subgraph, plan.h.pad_before, plan.w.pad_after, plan.h.pad_after,
            plan.w.pad_before, static_cast<uint32_t>(filter->dims[1]),
            static_cast<uint32_t>(filter->dims[2]), static_cast<uint32_t>(options->stride_h()),
            static_cast<uint32_t>(options->stride_w()),
            static_cast<uint32_t>(options->dilation_h_factor()),
            static_cast<uint32_t>(options->dilation_w_factor()), static_cast<uint32_t>(groups),
            filter_channels, out_channels / groups, plan.output_min, plan.output_max, plan.in_id,
            plan.filter_id, plan.bias_id, plan.out_id, 0),
        "convolution");
}

}  // namespace tfl
}  // namespace vz
