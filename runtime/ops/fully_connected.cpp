// FULLY_CONNECTED: the input is taken as rows of K values; weights [U,K], optional bias [U].
// Without keep_num_dims the output is [rows, U], with it the input shape ending in U.
#include "runtime/ops/ops.h"

#include "runtime/ops/op_helpers.h"

namespace vz {
namespace tfl {

bool build_fully_connected(op_context &ctx) {
    if (!expect_arity(ctx, 2, 3, 1)) {
        return false;
    }
    const tensor *in = ctx.input(0);
    const tensor *weights = ctx.input(1);
    // Null when the operator lists two inputs or when the third comes back null; both cases run
    // without a bias.
    const tensor *bias = ctx.input_count() > 2 ? ctx.input(2) : nullptr;
    const tensor *out = ctx.output(0);
    if (!expect_float(ctx, in, "input") || !expect_float_constant(ctx, weights, "weights") ||
        (bias && !expect_float_constant(ctx, bias, "bias")) || !expect_float(ctx, out, "output")) {
        return false;
    }
    const tflite::FullyConnectedOptions *options =
        ctx.op.builtin_options_as_FullyConnectedOptions();
    // These defaults stand when the operator carries no options: no clamp and a 2-D output.
    tflite::ActivationFunctionType activation = tflite::ActivationFunctionType_NONE;
    bool keep_num_dims = false;
    if (options) {
        if (options->weights_format() != tflite::FullyConnectedOptionsWeightsFormat_DEFAULT) {
            return ctx.fail("only the default weights format runs");
        }
        activation = options->fused_activation_function();
        keep_num_dims = options->keep_num_dims();
    }
    if (weights->dims.size() != 2) {
        return ctx.fail("the weights must have 2 dimensions");
    }
    const size_t units = weights->dims[0];
    const size_t depth = weights->dims[1];
    if (bias && !expect_dims(ctx, bias, {units}, "bias")) {
        return false;
    }
    std::vector<size_t> out_dims;
    // With keep_num_dims only the last dimension changes: input [2,3,4] with weights [5,4] gives
    // [2,3,5]. Without it only the element count matters: input [2,3,4] with weights [5,12] has 24
    // elements, so 2 rows, and gives [2,5].
    if (keep_num_dims) {
        // The emptiness test comes first because back() on an empty vector is undefined.
        if (in->dims.empty() || in->dims.back() != depth) {
            return ctx.fail("with keep_num_dims the input must end in %zu", depth);
        }
        out_dims = in->dims;
        out_dims.back() = units;
    } else {
        if (in->elements % depth != 0) {
            return ctx.fail("%zu input elements do not form rows of %zu", in->elements, depth);
        }
        out_dims = {in->elements / depth, units};
    }
    float output_min, output_max;
    if (!expect_dims(ctx, out, out_dims, "output") ||
        !activation_range(ctx, activation, &output_min, &output_max)) {
        return false;
    }
    // bias_id starts as the id XNNPACK reads as no bias and is overwritten only when there is one.
    uint32_t in_id, weights_id, bias_id = XNN_INVALID_VALUE_ID, out_id;
    if (!ctx.value_of(in, &in_id) || !ctx.value_of(weights, &weights_id) ||
        (bias && !ctx.value_of(bias, &bias_id)) || !ctx.value_of(out, &out_id)) {
        return false;
    }
    // The flag makes XNNPACK regroup the input into rows of the weights' input size, matching the
    // [rows, U] shape checked above; without it the leading dimensions carry over.
    return ctx.check(xnn_define_fully_connected(ctx.interp.subgraph, output_min, output_max, in_id,
                                                weights_id, bias_id, out_id,
                                                keep_num_dims ? 0 : XNN_FLAG_TENSORFLOW_RESHAPE_2D),
                     "fully connected");
}

}  // namespace tfl
}  // namespace vz
