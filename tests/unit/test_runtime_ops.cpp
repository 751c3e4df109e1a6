// Each operator of the runtime against a direct computation of its definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/unit/tflite_test_model.h"

namespace tfl = vz::tflite;

namespace {

// Gives braced lists a type, which the conditional expressions below need, since a bare list
// cannot be an operand of ?:.
std::vector<int32_t> shape_of(std::initializer_list<int32_t> dims) {
    return dims;
}

// An empty shape leaves the product at 1, the element count of a scalar; a zero dimension makes it
// 0.
size_t count_of(const std::vector<int32_t> &shape) {
    size_t n = 1;
    for (int32_t d : shape) {
        n *= static_cast<size_t>(d);
    }
    return n;
}

// Applies a fused activation in double. NONE, like any value without a case here, passes the
// number through unchanged.
double clamp_activation(double v, tfl::ActivationFunctionType act) {
    switch (act) {
        case tfl::ActivationFunctionType_RELU:
            return std::max(v, 0.0);
        case tfl::ActivationFunctionType_RELU6:
            return std::min(std::max(v, 0.0), 6.0);
        case tfl::ActivationFunctionType_RELU_N1_TO_1:
            return std::min(std::max(v, -1.0), 1.0);
        default:
            return v;
    }
}

// Output size and leading pad of one window dimension.
void window(tfl::Padding padding, int in, int k, int s, int d, int *out, int *before) {
    // Dilation spreads the kernel: 3 taps at dilation 2 span 5. SAME rounds in / s up, and VALID
    // counts the windows that fit, so 7 rows with that kernel at stride 1 give 3. The leading pad
    // is half the total, rounded down: 5 rows, kernel 2 and stride 2 give 3 outputs with a total
    // pad of 1, so none goes before and the spare row goes after. For VALID the total is never
    // positive, so the pad is 0.
    const int ek = (k - 1) * d + 1;
    *out = padding == tfl::Padding_SAME ? (in + s - 1) / s : (in - ek + s) / s;
    *before = std::max(0, (*out - 1) * s + ek - in) / 2;
}

// The sizes are asserted first because the loop indexes both vectors by want's length. A failed
// ASSERT leaves this helper and not the calling test. A tolerance of 0 demands exact equality.
void expect_close(const std::vector<float> &got, const std::vector<double> &want, float tol,
                  const char *what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_NEAR(got[i], want[i], tol) << what << " at " << i;
    }
}

// ---- convolutions ----

struct conv_case {
    const char *name;
    std::vector<int32_t> in;  // NHWC
    // The last of these is how many input channels one filter sees. Fewer than the input has means
    // a grouped convolution; the depthwise reference does not read it.
    int out_channels, kh, kw, filter_channels;
    tfl::Padding padding;
    // Strides, then dilations, each with height before width.
    int sh, sw, dh, dw;
    tfl::ActivationFunctionType act;
    bool bias;
};

// Direct convolution; `depthwise` reads input channel oc / M for output channel oc.
std::vector<double> reference_conv(const conv_case &c, bool depthwise, const std::vector<float> &x,
                                   const std::vector<float> &w, const std::vector<float> &b,
                                   std::vector<int32_t> *out_shape) {
    const int N = c.in[0], H = c.in[1], W = c.in[2], C = c.in[3];
    int OH, OW, pt, pl;
    window(c.padding, H, c.kh, c.sh, c.dh, &OH, &pt);
    window(c.padding, W, c.kw, c.sw, c.dw, &OW, &pl);
    const int CO = c.out_channels;
    *out_shape = {N, OH, OW, CO};
    std::vector<double> y;
    // With 4 input channels and filters that see 2, there are 2 groups.
    const int groups = depthwise ? 1 : C / c.filter_channels;
    for (int n = 0; n < N; n++)
        for (int oy = 0; oy < OH; oy++)
            for (int ox = 0; ox < OW; ox++)
                for (int oc = 0; oc < CO; oc++) {
                    double acc = c.bias ? b[oc] : 0.0;
                    for (int ky = 0; ky < c.kh; ky++)
                        for (int kx = 0; kx < c.kw; kx++) {
                            // Goes from output position and kernel tap back to the input row. The
                            // leading pad shifts the first window to start before row 0.
                            const int iy = oy * c.sh - pt + ky * c.dh;
                            const int ix = ox * c.sw - pl + kx * c.dw;
                            // Taps that fall in the padding add nothing, the same as reading zeros
                            // there.
                            if (iy < 0 || iy >= H || ix < 0 || ix >= W)
                                continue;
                            if (depthwise) {
                                // CO / C is the depth multiplier. With 2 input and 4 output
                                // channels it is 2, so outputs 0 and 1 read input 0, and outputs 2
                                // and 3 read input 1.
                                const int ic = oc / (CO / C);
                                // The weight is widened before multiplying, so the product is
                                // formed in double and the reference carries no float rounding of
                                // its own.
                                acc += x[((n * H + iy) * W + ix) * C + ic] *
                                       double(w[(ky * c.kw + kx) * CO + oc]);
                            } else {
                                // Outputs are split evenly among the groups. With 4 outputs in 2
                                // groups, outputs 0 and 1 see input channels 0 and 1, while
                                // outputs 2 and 3 see channels 2 and 3.
                                const int g = oc / (CO / groups);
                                for (int fc = 0; fc < c.filter_channels; fc++) {
                                    const int ic = g * c.filter_channels + fc;
                                    acc +=
                                        x[((n * H + iy) * W + ix) * C + ic] *
                                        double(
                                            w[((oc * c.kh + ky) * c.kw + kx) * c.filter_channels +
                                              fc]);
                                }
                            }
                        }
                    // The loops run batch, row, column, channel, so appending yields the NHWC
                    // order the runtime's output is compared in.
                    y.push_back(clamp_activation(acc, c.act));
                }
    return y;
}

// Computes the reference first, because its output shape is what the model then declares; the
// interpreter builder refuses an output whose shape does not follow from the operator. Input,
// filter and bias use different seeds, so mixing them up would change the numbers.
void run_conv_case(const conv_case &c, bool depthwise) {
    SCOPED_TRACE(c.name);
    const std::vector<float> x = random_values(count_of(c.in), 1);
    // The two operators lay out filters differently: depthwise has a leading 1 and the output
    // channels last, while the plain one leads with output channels and ends with those each
    // filter sees.
    const std::vector<int32_t> w_shape =
        depthwise ? shape_of({1, c.kh, c.kw, c.out_channels})
                  : shape_of({c.out_channels, c.kh, c.kw, c.filter_channels});
    const std::vector<float> w = random_values(count_of(w_shape), 2);
    const std::vector<float> b = random_values(static_cast<size_t>(c.out_channels), 3);
    std::vector<int32_t> out_shape;
    const std::vector<double> want = reference_conv(c, depthwise, x, w, b, &out_shape);

    test_model m;
    const int32_t in = m.tensor(c.in);
    const int32_t filter = m.float_constant(w_shape, w);
    // Index -1 marks an optional input as left out.
    const int32_t bias = c.bias ? m.float_constant({c.out_channels}, b) : -1;
    const int32_t out = m.tensor(out_shape);
    if (depthwise) {
        // The schema's options take width before height, for strides and dilations alike, the
        // reverse of conv_case. The cases with unequal values, such as stride 2x1, are the ones
        // that would expose a swap.
        auto options = tfl::CreateDepthwiseConv2DOptions(
            m.builder(), c.padding, c.sw, c.sh, c.out_channels / c.in[3], c.act, c.dw, c.dh);
        m.op(tfl::BuiltinOperator_DEPTHWISE_CONV_2D, {in, filter, bias}, {out},
             tfl::BuiltinOptions_DepthwiseConv2DOptions, options.Union());
    } else {
        auto options =
            tfl::CreateConv2DOptions(m.builder(), c.padding, c.sw, c.sh, c.act, c.dw, c.dh);
        m.op(tfl::BuiltinOperator_CONV_2D, {in, filter, bias}, {out},
             tfl::BuiltinOptions_Conv2DOptions, options.Union());
    }
    loaded_model lm(m.finish({in}, {out}));
    ASSERT_TRUE(lm.ok());
    expect_close(lm.run(x, want.size()), want, 1e-4f, c.name);
}

TEST(RuntimeOps, Conv2dMatchesDirectConvolution) {
    // After the input shape each case lists output channels, kernel height and width, filter
    // channels, padding, strides, dilations, activation and bias. The dilated case has 7 rows,
    // kernel 3 and dilation 2, which leaves 3 output rows; its 6 columns with kernel 2 and stride
    // 2 also give 3.
    const conv_case cases[] = {
        {"same stride 1",
         {1, 1, 9, 5},
         4,
         1,
         3,
         5,
         tfl::Padding_SAME,
         1,
         1,
         1,
         1,
         tfl::ActivationFunctionType_RELU,
         true},
        {"same stride 2x1, odd pad",
         {2, 5, 4, 3},
         3,
         2,
         3,
         3,
         tfl::Padding_SAME,
         2,
         1,
         1,
         1,
         tfl::ActivationFunctionType_NONE,
         true},
        {"valid dilated, relu6",
         {1, 7, 6, 2},
         2,
         3,
         2,
         2,
         tfl::Padding_VALID,
         1,
         2,
         2,
         1,
         tfl::ActivationFunctionType_RELU6,
         true},
        {"no bias, relu_n1_to_1",
         {1, 4, 4, 3},
         2,
         3,
         3,
         3,
         tfl::Padding_SAME,
         1,
         1,
         1,
         1,
         tfl::ActivationFunctionType_RELU_N1_TO_1,
         false},
        {"grouped",
         {1, 3, 3, 4},
         4,
         1,
         1,
         2,
         tfl::Padding_VALID,
         1,
         1,
         1,
         1,
         tfl::ActivationFunctionType_NONE,
         true},
    };
    for (const conv_case &c : cases) {
        run_conv_case(c, false);
    }
}

TEST(RuntimeOps, DepthwiseConv2dMatchesDirectConvolution) {
    // The output channel count is the input count times the multiplier. The last case uses
    // dilation 2 by 3 on a 7x7 input: the 2x2 kernel spans 3 rows and 4 columns, so the output is
    // 5 by 4.
    const conv_case cases[] = {
        {"multiplier 1",
         {1, 5, 5, 3},
         3,
         3,
         3,
         1,
         tfl::Padding_SAME,
         1,
         1,
         1,
         1,
         tfl::ActivationFunctionType_NONE,
         true},
        {"multiplier 2, stride 2",
         {1, 6, 5, 2},
         4,
         3,
         2,
         1,
         tfl::Padding_SAME,
         2,
         2,
         1,
         1,
         tfl::ActivationFunctionType_RELU6,
         true},
        {"valid dilated, no bias",
         {2, 7, 7, 2},
         2,
         2,
         2,
         1,
         tfl::Padding_VALID,
         1,
         1,
         2,
         3,
         tfl::ActivationFunctionType_RELU,
         false},
    };
    for (const conv_case &c : cases) {
        run_conv_case(c, true);
    }
}

// ---- pooling ----

struct pool_case {
    const char *name;
    std::vector<int32_t> in;
    int fh, fw, sh, sw;
    tfl::Padding padding;
    tfl::ActivationFunctionType act;
};

// Computes the expected pooling directly and runs the same window through the runtime. One loop
// gathers both the maximum and the sum, so the two operators share the case table and differ in
// which value is taken.
void run_pool_case(const pool_case &c, bool is_max) {
    SCOPED_TRACE(c.name);
    const int N = c.in[0], H = c.in[1], W = c.in[2], C = c.in[3];
    int OH, OW, pt, pl;
    window(c.padding, H, c.fh, c.sh, 1, &OH, &pt);
    window(c.padding, W, c.fw, c.sw, 1, &OW, &pl);
    // The range includes negative values, so padding wrongly counted as zeros could win a maximum.
    const std::vector<float> x = random_values(count_of(c.in), 4, -3.0f, 3.0f);
    std::vector<double> want;
    for (int n = 0; n < N; n++)
        for (int oy = 0; oy < OH; oy++)
            for (int ox = 0; ox < OW; ox++)
                for (int ch = 0; ch < C; ch++) {
                    // Starting from minus infinity lets a window of negative values report its own
                    // largest one.
                    double best = -std::numeric_limits<double>::infinity(), sum = 0;
                    int in_range = 0;
                    for (int ky = 0; ky < c.fh; ky++)
                        for (int kx = 0; kx < c.fw; kx++) {
                            const int iy = oy * c.sh - pt + ky, ix = ox * c.sw - pl + kx;
                            if (iy < 0 || iy >= H || ix < 0 || ix >= W)
                                continue;
                            const double v = x[((n * H + iy) * W + ix) * C + ch];
                            best = std::max(best, v);
                            sum += v;
                            in_range++;
                        }
                    // The average divides by the cells inside the input, not by the window size.
                    // In the 3x3 stride 2 case the top-left window covers 2 rows and 3 columns, so
                    // it divides by 6 and not by 9. The activation is applied after pooling.
                    want.push_back(clamp_activation(is_max ? best : sum / in_range, c.act));
                }
    test_model m;
    const int32_t in = m.tensor(c.in);
    const int32_t out = m.tensor({N, OH, OW, C});
    auto options = tfl::CreatePool2DOptions(m.builder(), c.padding, c.sw, c.sh, c.fw, c.fh, c.act);
    m.op(is_max ? tfl::BuiltinOperator_MAX_POOL_2D : tfl::BuiltinOperator_AVERAGE_POOL_2D, {in},
         {out}, tfl::BuiltinOptions_Pool2DOptions, options.Union());
    loaded_model lm(m.finish({in}, {out}));
    ASSERT_TRUE(lm.ok());
    expect_close(lm.run(x, want.size()), want, 1e-5f, c.name);
}

// In the first case 99 rows give 50 outputs and the last window holds row 98 alone. In the VALID
// case 5 rows and columns give 2 windows each way, and the fifth row and column are never read.
const pool_case pool_cases[] = {
    {"model's 2x1 stride 2x1, odd input",
     {1, 99, 1, 8},
     2,
     1,
     2,
     1,
     tfl::Padding_SAME,
     tfl::ActivationFunctionType_NONE},
    {"3x3 stride 2, padded windows",
     {2, 5, 6, 3},
     3,
     3,
     2,
     2,
     tfl::Padding_SAME,
     tfl::ActivationFunctionType_NONE},
    {"3x2 stride 1, padded, relu",
     {1, 4, 4, 2},
     3,
     2,
     1,
     1,
     tfl::Padding_SAME,
     tfl::ActivationFunctionType_RELU},
    {"valid 2x2 stride 2",
     {1, 5, 5, 2},
     2,
     2,
     2,
     2,
     tfl::Padding_VALID,
     tfl::ActivationFunctionType_RELU6},
};

TEST(RuntimeOps, MaxPool2dIgnoresPadding) {
    for (const pool_case &c : pool_cases) {
        run_pool_case(c, true);
    }
}

TEST(RuntimeOps, AveragePool2dDividesByInRangeCount) {
    for (const pool_case &c : pool_cases) {
        run_pool_case(c, false);
    }
}

// ---- fully connected ----

TEST(RuntimeOps, FullyConnectedFlattensOrKeepsDims) {
    // The input [2,3,4] is six rows of four values however the output is shaped. Keeping the
    // dimensions gives [2,3,3] in place of [6,3], with the same 18 values in the same order, so
    // one reference loop serves each case.
    struct fc_case {
        const char *name;
        bool keep_num_dims, bias;
        tfl::ActivationFunctionType act;
        std::vector<int32_t> out_shape;
    } cases[] = {
        {"flatten to rows", false, true, tfl::ActivationFunctionType_NONE, {6, 3}},
        {"keep dims, relu", true, true, tfl::ActivationFunctionType_RELU, {2, 3, 3}},
        {"no bias", false, false, tfl::ActivationFunctionType_NONE, {6, 3}},
    };
    const std::vector<float> x = random_values(24, 5);
    // Twelve weights are three units of four inputs, stored unit by unit.
    const std::vector<float> w = random_values(12, 6);
    const std::vector<float> b = random_values(3, 7);
    for (const fc_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> want;
        for (int row = 0; row < 6; row++)
            for (int u = 0; u < 3; u++) {
                double acc = c.bias ? b[u] : 0.0;
                for (int k = 0; k < 4; k++)
                    acc += double(x[row * 4 + k]) * w[u * 4 + k];
                want.push_back(clamp_activation(acc, c.act));
            }
        test_model m;
        const int32_t in = m.tensor({2, 3, 4});
        const int32_t weights = m.float_constant({3, 4}, w);
        const int32_t bias = c.bias ? m.float_constant({3}, b) : -1;
        const int32_t out = m.tensor(c.out_shape);
        auto options = tfl::CreateFullyConnectedOptions(
            m.builder(), c.act, tfl::FullyConnectedOptionsWeightsFormat_DEFAULT, c.keep_num_dims);
        m.op(tfl::BuiltinOperator_FULLY_CONNECTED, {in, weights, bias}, {out},
             tfl::BuiltinOptions_FullyConnectedOptions, options.Union());
        loaded_model lm(m.finish({in}, {out}));
        ASSERT_TRUE(lm.ok());
        expect_close(lm.run(x, want.size()), want, 1e-5f, c.name);
    }
}

// ---- softmax ----

TEST(RuntimeOps, SoftmaxAlongLastDimensionWithBeta) {
    const std::vector<float> x = random_values(10, 8, -4.0f, 4.0f);
    // A beta of 0 wipes out the differences between the inputs, so each output in a row of five
    // becomes 0.2.
    for (float beta : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(beta);
        std::vector<double> want;
        for (int row = 0; row < 2; row++) {
            // The two rows are normalised separately. Taking off the row's maximum does not alter
            // the ratios and keeps the exponents at or below zero for these betas.
            double mx = *std::max_element(x.begin() + row * 5, x.begin() + row * 5 + 5), sum = 0;
            for (int i = 0; i < 5; i++)
                sum += std::exp(beta * (x[row * 5 + i] - mx));
            for (int i = 0; i < 5; i++)
                want.push_back(std::exp(beta * (x[row * 5 + i] - mx)) / sum);
        }
        test_model m;
        const int32_t in = m.tensor({2, 5});
        const int32_t out = m.tensor({2, 5});
        m.op(tfl::BuiltinOperator_SOFTMAX, {in}, {out}, tfl::BuiltinOptions_SoftmaxOptions,
             tfl::CreateSoftmaxOptions(m.builder(), beta).Union());
        loaded_model lm(m.finish({in}, {out}));
        ASSERT_TRUE(lm.ok());
        expect_close(lm.run(x, want.size()), want, 1e-6f, "softmax");
    }
}

// ---- elementwise ----

TEST(RuntimeOps, BinaryOperatorsBroadcast) {
    // [2,1,3] (input) with a constant [4,1] gives [2,4,3].
    const std::vector<float> a = random_values(6, 9, -2.0f, 2.0f);
    const std::vector<float> b = random_values(4, 10, -2.0f, 2.0f);
    // The lambdas capture nothing, so they convert to the plain function pointer. Their first
    // argument is the graph input and the second the constant, an order that matters for SUB.
    struct binary_case {
        tfl::BuiltinOperator code;
        tfl::ActivationFunctionType act;
        double (*fn)(double, double);
    } cases[] = {
        {tfl::BuiltinOperator_ADD, tfl::ActivationFunctionType_NONE,
         [](double p, double q) { return p + q; }},
        {tfl::BuiltinOperator_SUB, tfl::ActivationFunctionType_RELU,
         [](double p, double q) { return p - q; }},
        {tfl::BuiltinOperator_MUL, tfl::ActivationFunctionType_RELU_N1_TO_1,
         [](double p, double q) { return p * q; }},
    };
    for (const binary_case &c : cases) {
        SCOPED_TRACE(tfl::EnumNameBuiltinOperator(c.code));
        std::vector<double> want;
        // Dimensions of size 1 are repeated. The input has no extent along j, so its index is i *
        // 3 + k, and the constant varies along j alone. For i = 1, j = 2, k = 0 the operands are
        // a[3] and b[2].
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 4; j++)
                for (int k = 0; k < 3; k++)
                    want.push_back(clamp_activation(c.fn(a[i * 3 + k], b[j]), c.act));
        test_model m;
        const int32_t in = m.tensor({2, 1, 3});
        const int32_t constant = m.float_constant({4, 1}, b);
        const int32_t out = m.tensor({2, 4, 3});
        // Each operator has an options table of its own, even though all three carry just the
        // activation here, and the union tag has to match the table that was built.
        if (c.code == tfl::BuiltinOperator_ADD) {
            m.op(c.code, {in, constant}, {out}, tfl::BuiltinOptions_AddOptions,
                 tfl::CreateAddOptions(m.builder(), c.act).Union());
        } else if (c.code == tfl::BuiltinOperator_SUB) {
            m.op(c.code, {in, constant}, {out}, tfl::BuiltinOptions_SubOptions,
                 tfl::CreateSubOptions(m.builder(), c.act).Union());
        } else {
            m.op(c.code, {in, constant}, {out}, tfl::BuiltinOptions_MulOptions,
                 tfl::CreateMulOptions(m.builder(), c.act).Union());
        }
        loaded_model lm(m.finish({in}, {out}));
        ASSERT_TRUE(lm.ok());
        expect_close(lm.run(a, want.size()), want, 1e-5f, "binary");
    }
}

TEST(RuntimeOps, ActivationsMatchTheirDefinitions) {
    // The range runs past the bends of the functions: 0 for the RELU family, 6 for RELU6, and -3
    // and 3 for HARD_SWISH.
    const std::vector<float> x = random_values(40, 11, -8.0f, 8.0f);
    struct unary_case {
        tfl::BuiltinOperator code;
        double (*fn)(double);
        // RELU and RELU6 pass the input through or replace it with 0 or 6, so they must match
        // exactly; the others compute in floating point and get a small allowance.
        float tol;
    } cases[] = {
        {tfl::BuiltinOperator_RELU, [](double v) { return std::max(v, 0.0); }, 0.0f},
        {tfl::BuiltinOperator_RELU6, [](double v) { return std::min(std::max(v, 0.0), 6.0); },
         0.0f},
        {tfl::BuiltinOperator_LOGISTIC, [](double v) { return 1.0 / (1.0 + std::exp(-v)); }, 1e-6f},
        {tfl::BuiltinOperator_HARD_SWISH,
         [](double v) { return v * std::min(std::max(v + 3.0, 0.0), 6.0) / 6.0; }, 1e-5f},
        {tfl::BuiltinOperator_LEAKY_RELU, [](double v) { return v > 0 ? v : 0.2 * v; }, 1e-6f},
    };
    for (const unary_case &c : cases) {
        SCOPED_TRACE(tfl::EnumNameBuiltinOperator(c.code));
        std::vector<double> want;
        for (float v : x)
            want.push_back(c.fn(v));
        test_model m;
        const int32_t in = m.tensor({2, 4, 5});
        const int32_t out = m.tensor({2, 4, 5});
        // The slope 0.2 comes from the options and has to equal the one in the reference lambda.
        // The other activations are added without options.
        if (c.code == tfl::BuiltinOperator_LEAKY_RELU) {
            m.op(c.code, {in}, {out}, tfl::BuiltinOptions_LeakyReluOptions,
                 tfl::CreateLeakyReluOptions(m.builder(), 0.2f).Union());
        } else {
            m.op(c.code, {in}, {out});
        }
        loaded_model lm(m.finish({in}, {out}));
        ASSERT_TRUE(lm.ok());
        expect_close(lm.run(x, want.size()), want, c.tol, "activation");
    }
}

// ---- shape operators ----

TEST(RuntimeOps, ShapeOperatorsKeepTheBytes) {
    const std::vector<float> x = random_values(24, 12);
    // These operators change the shape and never the order of the elements, so the expected output
    // is the input itself, compared with no tolerance.
    const std::vector<double> same(x.begin(), x.end());
    struct shape_case {
        const char *name;
        std::vector<int32_t> in, out;
        void (*add_op)(test_model &m, int32_t in, int32_t out);
    } cases[] = {
        {"reshape from a shape tensor with -1",
         {1, 24},
         {2, 3, 4},
         [](test_model &m, int32_t in, int32_t out) {
             // The -1 stands for whatever size remains: 24 / (2 * 4) = 3.
             m.op(tfl::BuiltinOperator_RESHAPE, {in, m.int32_constant({3}, {2, -1, 4})}, {out});
         }},
        {"reshape from the options",
         {2, 3, 4},
         {4, 6},
         [](test_model &m, int32_t in, int32_t out) {
             // Here the target shape is given in the options with no second input. A FlatBuffer
             // vector must be finished before the table that refers to it is begun, which creating
             // it as an argument ensures.
             auto options =
                 tfl::CreateReshapeOptions(m.builder(), m.builder().CreateVector<int32_t>({4, 6}));
             m.op(tfl::BuiltinOperator_RESHAPE, {in}, {out}, tfl::BuiltinOptions_ReshapeOptions,
                  options.Union());
         }},
        {"squeeze named dims",
         {1, 24, 1, 1},
         {24, 1},
         [](test_model &m, int32_t in, int32_t out) {
             // A negative dimension counts from the end, so -2 of four is dimension 2. Removing 0
             // and 2 from [1,24,1,1] leaves [24,1], and the last size-1 dimension stays because it
             // was not named.
             auto options =
                 tfl::CreateSqueezeOptions(m.builder(), m.builder().CreateVector<int32_t>({0, -2}));
             m.op(tfl::BuiltinOperator_SQUEEZE, {in}, {out}, tfl::BuiltinOptions_SqueezeOptions,
                  options.Union());
         }},
        {"squeeze every size-1 dim",
         {1, 4, 1, 6},
         {4, 6},
         [](test_model &m, int32_t in, int32_t out) {
             // With no options naming dimensions, each one of size 1 goes, so [1,4,1,6] becomes
             // [4,6].
             m.op(tfl::BuiltinOperator_SQUEEZE, {in}, {out});
         }},
        {"expand dims, negative axis",
         {4, 6},
         {4, 6, 1},
         [](test_model &m, int32_t in, int32_t out) {
             // The axis counts in the output, which has three dimensions, so -1 means position 2
             // and the new dimension comes last. Counted in the input it would land before the 6.
             m.op(tfl::BuiltinOperator_EXPAND_DIMS, {in, m.int32_constant({1}, {-1})}, {out});
         }},
        {"expand dims at 1",
         {4, 6},
         {4, 1, 6},
         [](test_model &m, int32_t in, int32_t out) {
             // The empty shape makes the axis a scalar, where the case above passes a vector of
             // one element.
             m.op(tfl::BuiltinOperator_EXPAND_DIMS, {in, m.int32_constant({}, {1})}, {out});
         }},
    };
    for (const shape_case &c : cases) {
        SCOPED_TRACE(c.name);
        test_model m;
        const int32_t in = m.tensor(c.in);
        const int32_t out = m.tensor(c.out);
        c.add_op(m, in, out);
        loaded_model lm(m.finish({in}, {out}));
        ASSERT_TRUE(lm.ok());
        expect_close(lm.run(x, same.size()), same, 0.0f, c.name);
    }
}

TEST(RuntimeOps, PadAddsZerosAroundEachDimension) {
    const std::vector<float> x = random_values(6, 13);  // [1,2,3,1]
    // Each pair is the amount added before and after a dimension, so 2 rows become 1 + 2 + 2 = 5
    // and 3 columns become 0 + 3 + 1 = 4.
    const int pads[4][2] = {{0, 0}, {1, 2}, {0, 1}, {0, 0}};
    std::vector<double> want;
    for (int h = 0; h < 5; h++)
        for (int w = 0; w < 4; w++) {
            // Takes the leading pad off to find the source cell. Output row 0 maps to -1 and is
            // padding, rows 1 and 2 map to input rows 0 and 1, and rows 3 and 4 lie past the end.
            const int ih = h - pads[1][0], iw = w - pads[2][0];
            want.push_back(ih >= 0 && ih < 2 && iw >= 0 && iw < 3 ? x[ih * 3 + iw] : 0.0);
        }
    test_model m;
    const int32_t in = m.tensor({1, 2, 3, 1});
    // The same pairs as in pads, flattened; the two must be changed together.
    const int32_t paddings = m.int32_constant({4, 2}, {0, 0, 1, 2, 0, 1, 0, 0});
    const int32_t out = m.tensor({1, 5, 4, 1});
    m.op(tfl::BuiltinOperator_PAD, {in, paddings}, {out});
    loaded_model lm(m.finish({in}, {out}));
    ASSERT_TRUE(lm.ok());
    expect_close(lm.run(x, want.size()), want, 0.0f, "pad");
}

TEST(RuntimeOps, MeanOverSpatialAxes) {
    const std::vector<float> x = random_values(2 * 3 * 4 * 5, 14);
    std::vector<double> want;
    for (int n = 0; n < 2; n++)
        for (int c = 0; c < 5; c++) {
            double sum = 0;
            // Runs over the 3 * 4 = 12 spatial positions as one index, stepping by the 5 channels,
            // so each mean covers one batch entry and one channel.
            for (int hw = 0; hw < 12; hw++)
                sum += x[(n * 12 + hw) * 5 + c];
            want.push_back(sum / 12);
        }
    for (bool keep_dims : {false, true}) {
        SCOPED_TRACE(keep_dims);
        test_model m;
        const int32_t in = m.tensor({2, 3, 4, 5});
        // In four dimensions -2 and 2 name the same one. It must be reduced once, giving a divisor
        // of 3 * 4 = 12; counting it twice would divide by 48.
        const int32_t axes = m.int32_constant({3}, {-2, 1, 2});
        // Keeping the dimensions changes the declared shape alone, so both runs are compared with
        // the same ten values.
        const int32_t out = m.tensor(keep_dims ? shape_of({2, 1, 1, 5}) : shape_of({2, 5}));
        m.op(tfl::BuiltinOperator_MEAN, {in, axes}, {out}, tfl::BuiltinOptions_ReducerOptions,
             tfl::CreateReducerOptions(m.builder(), keep_dims).Union());
        loaded_model lm(m.finish({in}, {out}));
        ASSERT_TRUE(lm.ok());
        expect_close(lm.run(x, want.size()), want, 1e-5f, "mean");
    }
}

}  // namespace
