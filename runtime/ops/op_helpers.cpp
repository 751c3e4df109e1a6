/*
 * Holds the checks and small derivations that operator builders run before they define XNNPACK
 * nodes. A failed check reports its reason through ctx.fail, and builders chain the calls so that
 * the first failure ends the build. Order matters: arity goes first so that outputs are known to
 * exist, then presence and type, then shape, since expect_dims dereferences its tensor without a
 * null test. Results come back through pointer parameters and count only after a true return;
 * define_reshape_to goes further and adds the node itself.
 */
#include "runtime/ops/op_helpers.h"

#include <cstring>
#include <limits>
#include <string>

namespace vz {
namespace tfl {

namespace {

// Serves the shape error message; {1,24} becomes "[1,24]" and the empty dims of a scalar "[]".
std::string dims_text(const std::vector<size_t> &dims) {
    std::string text = "[";
    for (size_t i = 0; i < dims.size(); i++) {
        text += (i ? "," : "") + std::to_string(dims[i]);
    }
    return text + "]";
}

}  // namespace

bool expect_arity(const op_context &ctx, size_t min_inputs, size_t max_inputs, size_t outputs) {
    if (ctx.input_count() < min_inputs || ctx.input_count() > max_inputs) {
        return ctx.fail("takes %zu to %zu inputs, not %zu", min_inputs, max_inputs,
                        ctx.input_count());
    }
    if (ctx.output_count() != outputs) {
        return ctx.fail("gives %zu outputs, not %zu", outputs, ctx.output_count());
    }
    // Only outputs are tested here. A null input may be legal, as with an omitted bias, so
    // expect_float and read_int_constant deal with those.
    for (size_t i = 0; i < outputs; i++) {
        if (!ctx.output(i)) {
            return ctx.fail("output %zu is missing", i);
        }
    }
    return true;
}

bool expect_float(const op_context &ctx, const tensor *t, const char *what) {
    if (!t) {
        return ctx.fail("the %s is missing", what);
    }
    if (t->type != tflite::TensorType_FLOAT32) {
        return ctx.fail("the %s has type %s; only FLOAT32 runs", what,
                        tflite::EnumNameTensorType(t->type));
    }
    return true;
}

bool expect_float_constant(const op_context &ctx, const tensor *t, const char *what) {
    if (!expect_float(ctx, t, what)) {
        return false;
    }
    if (!t->data) {
        return ctx.fail("the %s must be constant", what);
    }
    return true;
}

bool expect_dims(const op_context &ctx, const tensor *t, const std::vector<size_t> &dims,
                 const char *what) {
    // Rank counts too: [1,24] does not match [24].
    if (t->dims != dims) {
        return ctx.fail("the %s has shape %s where %s follows", what, dims_text(t->dims).c_str(),
                        dims_text(dims).c_str());
    }
    return true;
}

bool activation_range(const op_context &ctx, tflite::ActivationFunctionType activation,
                      float *output_min, float *output_max) {
    const float inf = std::numeric_limits<float>::infinity();
    switch (activation) {
        case tflite::ActivationFunctionType_NONE:
            *output_min = -inf;
            *output_max = inf;
            return true;
        case tflite::ActivationFunctionType_RELU:
            *output_min = 0.0f;
            *output_max = inf;
            return true;
        case tflite::ActivationFunctionType_RELU_N1_TO_1:
            *output_min = -1.0f;
            *output_max = 1.0f;
            return true;
        case tflite::ActivationFunctionType_RELU6:
            *output_min = 0.0f;
            *output_max = 6.0f;
            return true;
        // A fused activation runs here only as a clamp range; others, such as TANH, cannot be
        // written as a minimum and a maximum.
        default:
            return ctx.fail("fused activation %d cannot run", static_cast<int>(activation));
    }
}

bool compute_window(const op_context &ctx, tflite::Padding padding, size_t in, int32_t filter,
                    int32_t stride, int32_t dilation, const char *dimension, window_1d *w) {
    const int64_t limit = std::numeric_limits<int32_t>::max();
    if (filter <= 0 || stride <= 0 || dilation <= 0) {
        return ctx.fail("the %s filter, stride and dilation must be positive (%d, %d, %d)",
                        dimension, filter, stride, dilation);
    }
    // Dilation spreads the filter out: 3 values with dilation 2 span (3 - 1) * 2 + 1 = 5 inputs.
    // In 64 bits the product of two int32_t values cannot overflow.
    const int64_t effective = (static_cast<int64_t>(filter) - 1) * dilation + 1;
    const int64_t size = static_cast<int64_t>(in);
    int64_t out;
    if (padding == tflite::Padding_SAME) {
        // Rounds up: input 224 with stride 2 gives 225 / 2 = 112.
        out = (size + stride - 1) / stride;
    } else if (padding == tflite::Padding_VALID) {
        if (effective > size) {
            return ctx.fail("the %s window (%lld) is larger than the input (%lld)", dimension,
                            static_cast<long long>(effective), static_cast<long long>(size));
        }
        // Counts only windows that fit whole: input 224, filter 3, stride 2 gives 223 / 2 = 111.
        out = (size - effective + stride) / stride;
    } else {
        return ctx.fail("padding %d is unknown", static_cast<int>(padding));
    }
    // Padding needed for the last window to fit: SAME with input 224, filter 3 and stride 2 needs
    // 111 * 2 + 3 - 224 = 1. For VALID the result is zero or negative, which counts as no padding.
    int64_t total = (out - 1) * stride + effective - size;
    if (total < 0) {
        total = 0;
    }
    // Tested before the casts below, which would otherwise cut off high bits.
    if (effective > limit || out > limit || total > limit) {
        return ctx.fail("the %s window is too large", dimension);
    }
    w->out = static_cast<uint32_t>(out);
    w->pad_before = static_cast<uint32_t>(total / 2);
    // An odd total puts the extra element after the data: 1 splits into 0 before and 1 after.
    w->pad_after = static_cast<uint32_t>(total - total / 2);
    return true;
}

bool read_int_constant(const op_context &ctx, const tensor *t, const char *what,
                       std::vector<int64_t> *values) {
    if (!t) {
        return ctx.fail("the %s is missing", what);
    }
    if (!t->data) {
        return ctx.fail("the %s must be constant", what);
    }
    values->resize(t->elements);
    for (size_t i = 0; i < t->elements; i++) {
        if (t->type == tflite::TensorType_INT32) {
            int32_t v;
            // Copied with memcpy so that t->data need not be aligned for the integer type; both
            // widths end up as int64_t, so callers handle one type.
            std::memcpy(&v, t->data + i * sizeof(v), sizeof(v));
            (*values)[i] = v;
        } else if (t->type == tflite::TensorType_INT64) {
            int64_t v;
            std::memcpy(&v, t->data + i * sizeof(v), sizeof(v));
            (*values)[i] = v;
        } else {
            return ctx.fail("the %s has type %s; INT32 or INT64 expected", what,
                            tflite::EnumNameTensorType(t->type));
        }
    }
    return true;
}

bool define_reshape_to(op_context &ctx, const std::vector<size_t> &dims) {
    const tensor *in = ctx.input(0);
    const tensor *out = ctx.output(0);
    uint32_t in_id, out_id;
    if (!expect_float(ctx, in, "input") || !expect_float(ctx, out, "output") ||
        !expect_dims(ctx, out, dims, "output")) {
        return false;
    }
    // A reshape only relabels the same values, so the element counts have to agree.
    if (out->elements != in->elements) {
        return ctx.fail("the output holds %zu elements, the input %zu", out->elements,
                        in->elements);
    }
    return ctx.value_of(in, &in_id) && ctx.value_of(out, &out_id) &&
           ctx.check(xnn_define_static_reshape(ctx.interp.subgraph, dims.size(), dims.data(), in_id,
                                               out_id, 0),
                     "static reshape");
}

}  // namespace tfl
}  // namespace vz
