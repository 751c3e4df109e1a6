// Checks shared by CONV_2D and DEPTHWISE_CONV_2D: their tensors, windows and activation.
#ifndef VZ_RUNTIME_OPS_CONVOLUTION_H
#define VZ_RUNTIME_OPS_CONVOLUTION_H

#include <cstdint>

#include "runtime/ops/op_helpers.h"

namespace vz {
namespace tfl {

struct convolution_plan {
    const tensor *in;
    const tensor *filter;
    const tensor *bias;  // null when the operator has none
    const tensor *out;
    window_1d h;
    window_1d w;
    float output_min;
    float output_max;
    uint32_t in_id;
    uint32_t filter_id;
    uint32_t bias_id;  // XNN_INVALID_VALUE_ID without a bias
    uint32_t out_id;
};

// Input, constant filter, optional constant bias and output, all float32.
bool collect_convolution_tensors(op_context &ctx, convolution_plan *plan);

// Subgraph values of the plan's tensors.
bool value_ids_of(op_context &ctx, convolution_plan *plan);

// Bias, windows, output shape, activation and value ids, once the output channels are known.
template <typename Options>
bool plan_convolution(op_context &ctx, const Options *options, size_t out_channels,
                      convolution_plan *plan) {
    const tensor *in = plan->in;
    const tensor *filter = plan->filter;
    if (plan->bias && !expect_dims(ctx, plan->bias, {out_channels}, "bias")) {
        return false;
    }
    if (!compute_window(ctx, options->padding(), in->dims[1], static_cast<int32_t>(filter->dims[1]),
                        options->stride_h(), options->dilation_h_factor(), "height", &plan->h) ||
        !compute_window(ctx, options->padding(), in->dims[2], static_cast<int32_t>(filter->dims[2]),
                        options->stride_w(), options->dilation_w_factor(), "width", &plan->w) ||
        !expect_dims(ctx, plan->out, {in->dims[0], plan->h.out, plan->w.out, out_channels},
                     "output") ||
        !activation_range(ctx, options->fused_activation_function(), &plan->output_min,
                          &plan->output_max)) {
        return false;
    }
    return value_ids_of(ctx, plan);
}

}  // namespace tfl
}  // namespace vz

#endif  // VZ_RUNTIME_OPS_CONVOLUTION_H
