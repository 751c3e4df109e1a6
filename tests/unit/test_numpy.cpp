/*
 * Checks the numeric helpers of the signal processing code against small inputs whose results can
 * be worked out by hand. Most helpers change a matrix or array in place and return a status, so
 * the tests assert the status first and then read the caller's own array. Many comparisons are
 * exact, so a change in the order of float operations can break them. Edge cases such as NaN,
 * empty input and wrong shapes have fixed results too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/numpy.h"

namespace {

using vz::matrix_t;
using vz::numpy;

TEST(NumpySignal, BufferSignalCopiesTheRequestedStretch) {
    std::vector<float> data(16000);
    for (size_t ix = 0; ix < data.size(); ix++) {
        // Each value equals its index, so a read from offset 100 must start at 100.
        data[ix] = static_cast<float>(ix);
    }
    vz::signal_t signal;
    ASSERT_EQ(numpy::signal_from_buffer(data.data(), data.size(), &signal), VZDSP_OK);
    EXPECT_EQ(signal.total_length, 16000u);

    // The -1 entries are guards: the read of 50 values must leave out[50] alone, and the read of
    // length zero must leave out[51] alone.
    std::vector<float> out(52, -1.0f);
    ASSERT_EQ(signal.get_data(100, 50, out.data()), VZDSP_OK);
    for (size_t ix = 0; ix < 50; ix++) {
        EXPECT_EQ(out[ix], 100.0f + ix);
    }
    EXPECT_EQ(out[50], -1.0f);
    EXPECT_EQ(signal.get_data(0, 0, out.data() + 51), VZDSP_OK);
    EXPECT_EQ(out[51], -1.0f);

    // Reads past the buffer are refused, also after framing has shortened the length.
    signal.total_length = 100;
    // 15990 + 10 ends exactly at the buffer's 16000 values, so it succeeds although total_length
    // is now 100.
    EXPECT_EQ(signal.get_data(15990, 10, out.data()), VZDSP_OK);
    EXPECT_EQ(signal.get_data(15990, 11, out.data()), VZDSP_OUT_OF_BOUNDS);
    // SIZE_MAX + 2 wraps round to 1, so a bound check on the plain sum would let this through.
    EXPECT_EQ(signal.get_data(SIZE_MAX, 2, out.data()), VZDSP_OUT_OF_BOUNDS);
}

TEST(NumpyLinspace, EvenlySpacedWithExactEnd) {
    float out[5];
    ASSERT_EQ(numpy::linspace(0.0f, 1.0f, 5, out), VZDSP_OK);
    const float expected[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int ix = 0; ix < 5; ix++) {
        EXPECT_EQ(out[ix], expected[ix]);
    }

    // With one point there is no interval to divide by, and the start value is returned.
    float single = 0.0f;
    ASSERT_EQ(numpy::linspace(3.0f, 7.0f, 1, &single), VZDSP_OK);
    EXPECT_EQ(single, 3.0f);

    // The last point is the stop value itself, not start + 2 * step.
    float thirds[3];
    ASSERT_EQ(numpy::linspace(0.1f, 0.7f, 3, thirds), VZDSP_OK);
    EXPECT_EQ(thirds[2], 0.7f);
    // The expected value repeats the same float steps, because exact equality would not survive
    // another order of rounding.
    EXPECT_EQ(thirds[1], 0.1f + (0.7f - 0.1f) / 2.0f);
}

TEST(NumpyLinspace, RefusesNoPointsOrNoOutput) {
    float out[1];
    EXPECT_EQ(numpy::linspace(0.0f, 1.0f, 0, out), VZDSP_PARAMETER_INVALID);
    EXPECT_EQ(numpy::linspace(0.0f, 1.0f, 3, nullptr), VZDSP_PARAMETER_INVALID);
}

TEST(NumpyLog, FastLogarithmValues) {
    struct Case {
        float in;
        float out;
    };
    // These are the results of an approximation, pinned to the bit: log(10) differs from the true
    // 2.302585 in the sixth decimal. Zero, negative and infinite input give finite numbers instead
    // of -inf, NaN and inf; zero gives -127 times ln 2, for instance. Code that takes logs of
    // empty bands can therefore go on without special cases.
    const Case cases[] = {
        {1.0f, 0.0f},          {2.0f, 0.693147182f},
        {0.5f, -0.693147182f}, {10.0f, 2.30257916f},
        {3.0f, 1.09861159f},   {0.0f, -88.0296936f},
        {-1.0f, -177.445679f}, {std::numeric_limits<float>::infinity(), 88.7228394f},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(numpy::log(c.in), c.out) << "log(" << c.in << ")";
    }
}

TEST(NumpyLog, CloseToTheTrueLogarithmOnPositiveNumbers) {
    // Multiplying by 1.37 spreads about 440 points evenly over 60 powers of ten. The tolerance is
    // absolute, so it also holds near log(1) = 0.
    for (float x = 1e-30f; x < 1e30f; x *= 1.37f) {
        EXPECT_NEAR(numpy::log(x), std::log(static_cast<double>(x)), 2e-5) << x;
    }
}

TEST(NumpyLog, MatrixFormAppliesTheScalarForm) {
    float values[] = {1.0f, 2.0f, 10.0f, 0.0f, 3.0f, 0.5f};
    // The matrix works on the array passed in, so the results appear in values.
    matrix_t matrix(2, 3, values);
    ASSERT_EQ(numpy::log(&matrix), VZDSP_OK);
    const float expected[] = {0.0f,         0.693147182f, 2.30257916f,
                              -88.0296936f, 1.09861159f,  -0.693147182f};
    for (int ix = 0; ix < 6; ix++) {
        EXPECT_EQ(values[ix], expected[ix]);
    }
}

TEST(NumpyArithmetic, SubtractAndScaleEveryElement) {
    float values[] = {1.0f, 2.0f, 3.0f, 4.0f};
    matrix_t matrix(2, 2, values);
    ASSERT_EQ(numpy::subtract(&matrix, 1.5f), VZDSP_OK);
    ASSERT_EQ(numpy::scale(&matrix, 2.0f), VZDSP_OK);
    // The subtraction comes first: 4 - 1.5 = 2.5, then 2.5 * 2 = 5.
    const float expected[] = {-1.0f, 1.0f, 3.0f, 5.0f};
    for (int ix = 0; ix < 4; ix++) {
        EXPECT_EQ(values[ix], expected[ix]);
    }

    // A scale of exactly 1 leaves even a NaN product undone.
    float infinite[] = {std::numeric_limits<float>::infinity()};
    matrix_t one(1, 1, infinite);
    ASSERT_EQ(numpy::scale(&one, 1.0f), VZDSP_OK);
    EXPECT_TRUE(std::isinf(infinite[0]));
}

TEST(NumpyMinMax, PerRowIgnoringNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The second row has NaN both first and last, so neither the starting value nor a later
    // comparison may let it win.
    float values[] = {3.0f, -1.0f, 2.0f, nan, 7.0f, nan};
    matrix_t input(2, 3, values);
    matrix_t mins(2, 1);
    matrix_t maxs(2, 1);
    ASSERT_EQ(numpy::min(&input, &mins), VZDSP_OK);
    ASSERT_EQ(numpy::max(&input, &maxs), VZDSP_OK);
    EXPECT_EQ(mins.buffer[0], -1.0f);
    EXPECT_EQ(maxs.buffer[0], 3.0f);
    EXPECT_EQ(mins.buffer[1], 7.0f);
    EXPECT_EQ(maxs.buffer[1], 7.0f);

    float all_nan[] = {nan};
    matrix_t nan_row(1, 1, all_nan);
    matrix_t result(1, 1);
    ASSERT_EQ(numpy::min(&nan_row, &result), VZDSP_OK);
    // With nothing but NaN, the result is the largest float for min and the most negative one for
    // max.
    EXPECT_EQ(result.buffer[0], std::numeric_limits<float>::max());
    ASSERT_EQ(numpy::max(&nan_row, &result), VZDSP_OK);
    EXPECT_EQ(result.buffer[0], -std::numeric_limits<float>::max());
}

TEST(NumpyMinMax, RefuseWrongOutputShape) {
    // Two input rows need a 2x1 output; one matrix has a row too many, the other a column too
    // many.
    matrix_t input(2, 3);
    matrix_t wrong_rows(3, 1);
    matrix_t wrong_cols(2, 2);
    EXPECT_EQ(numpy::min(&input, &wrong_rows), VZDSP_MATRIX_SIZE_MISMATCH);
    EXPECT_EQ(numpy::max(&input, &wrong_cols), VZDSP_MATRIX_SIZE_MISMATCH);
}

TEST(NumpyNormalize, ScalesAllElementsToZeroOne) {
    struct Case {
        std::vector<float> in;
        std::vector<float> out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each value becomes (x - min) / (max - min), so 2 in the first case gives (2 - 1) / (5 - 1) =
    // 0.25. A NaN is left out of the range but stays NaN itself. Equal values have a range of zero
    // and all turn into NaN, with the status still OK.
    const Case cases[] = {
        {{1.0f, 2.0f, 3.0f, 5.0f}, {0.0f, 0.25f, 0.5f, 1.0f}},
        {{2.0f, 3.0f}, {0.0f, 1.0f}},
        {{nan, 1.0f, 3.0f}, {nan, 0.0f, 1.0f}},
        {{7.0f, 7.0f, 7.0f}, {nan, nan, nan}},
    };
    for (const Case &c : cases) {
        std::vector<float> values = c.in;
        matrix_t matrix(1, static_cast<uint32_t>(values.size()), values.data());
        ASSERT_EQ(numpy::normalize(&matrix), VZDSP_OK);
        for (size_t ix = 0; ix < values.size(); ix++) {
            // NaN never compares equal, even to itself, so it needs its own check.
            if (std::isnan(c.out[ix])) {
                EXPECT_TRUE(std::isnan(values[ix])) << ix;
            } else {
                EXPECT_EQ(values[ix], c.out[ix]) << ix;
            }
        }
    }
}

TEST(NumpyNormalize, UsesMinimumAndMaximumOverAllRows) {
    float values[] = {0.0f, 1.0f, 2.0f, 4.0f};
    matrix_t matrix(2, 2, values);
    ASSERT_EQ(numpy::normalize(&matrix), VZDSP_OK);
    // The shared range is 0 to 4, so 1 becomes 0.25. Scaling by row would have made it 1.
    EXPECT_EQ(values[1], 0.25f);
    EXPECT_EQ(values[3], 1.0f);

    matrix_t empty(0, 0, values);
    EXPECT_EQ(numpy::normalize(&empty), VZDSP_OK);
    EXPECT_EQ(values[3], 1.0f);
}

std::vector<float> pad_rows(const std::vector<float> &rows, uint16_t before, uint16_t after) {
    matrix_t input(static_cast<uint32_t>(rows.size()), 1, const_cast<float *>(rows.data()));
    matrix_t output(static_cast<uint32_t>(rows.size() + before + after), 1);
    // A fatal assertion can't be used in a function that returns a value, so a failure here is
    // recorded and the output is still returned.
    EXPECT_EQ(numpy::pad_1d_symmetric(&input, &output, before, after), VZDSP_OK);
    return std::vector<float>(output.buffer, output.buffer + output.rows);
}

TEST(NumpyPad, MirrorsRowsSymmetrically) {
    const float a = 1.0f, b = 2.0f, c = 3.0f;
    // The mirror repeats the edge row itself: going outwards from a come a, then b. Padding longer
    // than the input keeps reflecting, so five rows before {a, b} read a, b, b, a, a outwards.
    EXPECT_EQ(pad_rows({a, b, c}, 2, 2), (std::vector<float>{b, a, a, b, c, c, b}));
    EXPECT_EQ(pad_rows({a, b}, 5, 0), (std::vector<float>{a, a, b, b, a, a, b}));
    EXPECT_EQ(pad_rows({a}, 3, 3), std::vector<float>(7, a));
    EXPECT_EQ(pad_rows({a, b}, 0, 5), (std::vector<float>{a, b, b, a, a, b, b}));
}

TEST(NumpyPad, CopiesWholeRows) {
    float values[] = {1.0f, 2.0f, 3.0f, 4.0f};
    matrix_t input(2, 2, values);
    matrix_t output(4, 2);
    ASSERT_EQ(numpy::pad_1d_symmetric(&input, &output, 1, 1), VZDSP_OK);
    const float expected[] = {1.0f, 2.0f, 1.0f, 2.0f, 3.0f, 4.0f, 3.0f, 4.0f};
    for (int ix = 0; ix < 8; ix++) {
        EXPECT_EQ(output.buffer[ix], expected[ix]);
    }
}

TEST(NumpyPad, RefusesBadShapesAndEmptyInputUntouched) {
    float values[] = {1.0f, 2.0f};
    matrix_t input(2, 1, values);
    matrix_t too_short(3, 1);
    matrix_t wrong_cols(4, 2);
    EXPECT_EQ(numpy::pad_1d_symmetric(&input, &too_short, 1, 1), VZDSP_MATRIX_SIZE_MISMATCH);
    EXPECT_EQ(numpy::pad_1d_symmetric(&input, &wrong_cols, 1, 1), VZDSP_MATRIX_SIZE_MISMATCH);
    // The zero checks rely on a new matrix starting at zero, so any write before the refusal would
    // show.
    EXPECT_EQ(too_short.buffer[0], 0.0f);

    // The output has the right 0 + 1 + 1 rows, so it is the lack of a row to mirror that is
    // refused.
    matrix_t empty(0, 1, values);
    matrix_t output(2, 1);
    EXPECT_EQ(numpy::pad_1d_symmetric(&empty, &output, 1, 1), VZDSP_INPUT_MATRIX_EMPTY);
    EXPECT_EQ(output.buffer[0], 0.0f);
}

TEST(NumpyRoll, RotatesLikeArrayLibraries) {
    struct Case {
        int shift;
        std::vector<int> out;
    };
    // Positive shifts move values to the right, negative ones to the left, and whole turns drop
    // out: 7 acts like 2 on five values, and -12 like -2.
    const Case cases[] = {
        {-1, {2, 3, 4, 5, 1}}, {1, {5, 1, 2, 3, 4}}, {2, {4, 5, 1, 2, 3}}, {-3, {4, 5, 1, 2, 3}},
        {0, {1, 2, 3, 4, 5}},  {5, {1, 2, 3, 4, 5}}, {7, {4, 5, 1, 2, 3}}, {-12, {3, 4, 5, 1, 2}},
    };
    for (const Case &c : cases) {
        std::vector<int> values = {1, 2, 3, 4, 5};
        ASSERT_EQ(numpy::roll(values.data(), values.size(), c.shift), VZDSP_OK);
        EXPECT_EQ(values, c.out) << "shift " << c.shift;

        std::vector<float> floats = {1, 2, 3, 4, 5};
        ASSERT_EQ(numpy::roll(floats.data(), floats.size(), c.shift), VZDSP_OK);
        EXPECT_EQ(floats, std::vector<float>(c.out.begin(), c.out.end())) << "shift " << c.shift;
    }

    float one = 9.0f;
    EXPECT_EQ(numpy::roll(&one, 1, -1), VZDSP_OK);
    EXPECT_EQ(one, 9.0f);
    // An empty array may be null, so the length must be handled before any access or a remainder
    // by zero.
    EXPECT_EQ(numpy::roll(static_cast<float *>(nullptr), 0, 3), VZDSP_OK);
}

}  // namespace
