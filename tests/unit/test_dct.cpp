/*
 * Checks the forward and inverse cosine transforms against hand-worked values and against plain
 * sums in double precision. The transforms overwrite their input, so tests that need it later keep
 * a copy. Scale is the main thing to watch: without normalisation dct2 returns twice the plain
 * cosine sum, while the lower-level forward and inverse pair returns the input times half its
 * length. Even and odd lengths behave differently in dct2.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/dct/fast-dct-fft.h"
#include "dsp/numpy.h"

namespace {

using vz::matrix_t;
using vz::numpy;

// y[k] = sum_n x[n] cos(pi k (2n + 1) / (2N)), in double.
std::vector<double> direct_dct2(const std::vector<float> &x) {
    const double pi = 3.14159265358979323846;
    size_t n_points = x.size();
    std::vector<double> y(n_points);
    for (size_t k = 0; k < n_points; k++) {
        for (size_t n = 0; n < n_points; n++) {
            y[k] += x[n] * std::cos(pi * k * (2.0 * n + 1) / (2.0 * n_points));
        }
    }
    return y;
}

TEST(Dct2, WorkedExamples) {
    struct Case {
        std::vector<float> in;
        vz::DCT_NORMALIZATION_MODE mode;
        std::vector<float> out;
    };
    // For four ones the plain sum at k = 0 is 4. Doubling gives 8 without normalisation, and
    // scaling by sqrt(1/4) gives 2 in orthonormal mode. For 1, 2, 3, 4 the sum of 10 becomes 5 in
    // the same way.
    const Case cases[] = {
        {{1, 1, 1, 1}, vz::DCT_NORMALIZATION_NONE, {8, 0, 0, 0}},
        {{1, 1, 1, 1}, vz::DCT_NORMALIZATION_ORTHO, {2, 0, 0, 0}},
        {{1, 2, 3, 4}, vz::DCT_NORMALIZATION_ORTHO, {5, -2.2304425f, 0, -0.15851267f}},
    };
    for (const Case &c : cases) {
        std::vector<float> values = c.in;
        ASSERT_EQ(numpy::dct2(values.data(), values.size(), c.mode), VZDSP_OK);
        for (size_t k = 0; k < values.size(); k++) {
            EXPECT_NEAR(values[k], c.out[k], 2e-6f) << k;
        }
    }
}

TEST(Dct2, MatchesDirectSumOnEveryRow) {
    const unsigned seed = 42;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-10.0f, 10.0f);
    // 26 is even, as dct2 requires, but no power of two, so the transform also has to handle the
    // factor 13.
    const uint32_t rows = 3, cols = 26;
    std::vector<float> values(rows * cols);
    for (float &v : values) {
        v = dist(rng);
    }
    const std::vector<float> original = values;
    matrix_t matrix(rows, cols, values.data());
    ASSERT_EQ(numpy::dct2(&matrix, vz::DCT_NORMALIZATION_NONE), VZDSP_OK);
    for (uint32_t row = 0; row < rows; row++) {
        // Each row is transformed on its own, so its expected values come from that row alone.
        std::vector<float> input(original.begin() + row * cols,
                                 original.begin() + (row + 1) * cols);
        std::vector<double> expected = direct_dct2(input);
        for (uint32_t k = 0; k < cols; k++) {
            EXPECT_NEAR(values[row * cols + k], 2.0 * expected[k], 1e-3)
                << "seed " << seed << " row " << row << " k " << k;
        }
    }
}

TEST(Dct2, EmptyRowsAndOddLength) {
    float values[] = {1.0f, 2.0f, 3.0f};
    // Rows without columns count as success and leave the buffer alone.
    matrix_t no_cols(2, 0, values);
    EXPECT_EQ(numpy::dct2(&no_cols, vz::DCT_NORMALIZATION_ORTHO), VZDSP_OK);
    EXPECT_EQ(values[0], 1.0f);

    testing::internal::CaptureStderr();
    matrix_t odd(1, 3, values);
    // An odd length is refused with the out-of-memory code and a line on stderr, before any value
    // is changed.
    EXPECT_EQ(numpy::dct2(&odd, vz::DCT_NORMALIZATION_NONE), VZDSP_OUT_OF_MEM);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Real FFT optimization must be even.\n");
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[2], 3.0f);
}

TEST(Dct, InverseUndoesForwardUpToScale) {
    std::vector<float> values = {1, 2, 3, 4};
    ASSERT_EQ(vz::dct::transform(values.data(), values.size()), VZDSP_OK);
    ASSERT_EQ(vz::dct::inverse_transform(values.data(), values.size()), VZDSP_OK);
    for (size_t ix = 0; ix < values.size(); ix++) {
        // The round trip multiplies by N / 2, which is 2 for four values, so 2 / 4 brings back the
        // input.
        EXPECT_NEAR(values[ix] * 2.0f / 4.0f, ix + 1.0f, 1e-5f) << ix;
    }
}

// Unlike dct2, the inverse accepts an odd length, here 5.
TEST(Dct, InverseIsTheDctThreeForOddLengths) {
    const double pi = 3.14159265358979323846;
    const std::vector<float> x = {0.5f, -1.0f, 2.0f, 0.25f, 3.0f};
    std::vector<float> values = x;
    ASSERT_EQ(vz::dct::inverse_transform(values.data(), values.size()), VZDSP_OK);
    for (size_t n = 0; n < x.size(); n++) {
        // The first coefficient enters at half weight and has no cosine, so the loop starts at k =
        // 1.
        double expected = x[0] / 2.0;
        for (size_t k = 1; k < x.size(); k++) {
            expected += x[k] * std::cos(pi * k * (2.0 * n + 1) / (2.0 * x.size()));
        }
        EXPECT_NEAR(values[n], expected, 1e-5) << n;
    }
}

}  // namespace
