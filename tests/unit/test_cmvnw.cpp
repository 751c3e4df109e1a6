/*
 * Checks sliding-window mean and variance normalisation, which overwrites the matrix it is given.
 * Small cases are worked by hand, and seeded random matrices are compared with a direct
 * double-precision computation. Since results replace the input, the random test keeps the
 * original values for the reference. The remaining tests cover constant input, scaling to the
 * range 0 to 1, and refused windows or matrices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/speechpy/processing.h"

namespace {

using vz::speechpy::processing;

TEST(Cmvnw, MeanOfAThreeFrameWindow) {
    // Windows [1, 1, 2], [1, 2, 3], [2, 3, 4], [3, 4, 4].
    float values[] = {1, 2, 3, 4};
    vz::matrix_t m(4, 1, values);
    ASSERT_EQ(processing::cmvnw(&m, 3, false, false), VZDSP_OK);
    EXPECT_FLOAT_EQ(values[0], 1.0f - 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(values[1], 0.0f);
    EXPECT_FLOAT_EQ(values[2], 0.0f);
    EXPECT_FLOAT_EQ(values[3], 4.0f - 11.0f / 3.0f);
}

// Mean and population deviation over the mirrored window, in double.
std::vector<double> reference(const std::vector<float> &x, size_t rows, size_t cols, int win) {
    const int pad = (win - 1) / 2;
    auto mirrored = [&](int r) {
        const int n = static_cast<int>(rows);
        // Rows repeat with period 2n, the edge row appearing twice. The remainder of a negative
        // number is negative in C++, hence the added 2n. With 2 rows, -1 maps to 3 and then to row
        // 0, while -3 maps to row 1.
        int m = ((r % (2 * n)) + 2 * n) % (2 * n);
        return m < n ? m : 2 * n - 1 - m;
    };
    std::vector<double> out(rows * cols);
    for (size_t r = 0; r < rows; r++) {
        for (size_t c = 0; c < cols; c++) {
            double sum = 0.0, squares = 0.0;
            for (int w = -pad; w <= pad; w++) {
                sum += x[mirrored(static_cast<int>(r) + w) * cols + c];
            }
            double mean = sum / win;
            for (int w = -pad; w <= pad; w++) {
                double d = x[mirrored(static_cast<int>(r) + w) * cols + c] - mean;
                squares += d * d;
            }
            // The small term keeps a constant column from dividing by zero: its numerator is 0, so
            // the result is 0.
            out[r * cols + c] =
                (x[r * cols + c] - mean) / (std::sqrt(squares / win) + 1.1920929e-7);
        }
    }
    return out;
}

TEST(Cmvnw, VarianceNormalisationMatchesADoubleReference) {
    const unsigned seed = 42;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-3.0f, 5.0f);
    struct Case {
        uint32_t rows, cols;
        uint16_t win;
    };
    // A window wider than the matrix bounces off both ends.
    for (const Case &c : {Case{99, 13, 101}, Case{7, 3, 5}, Case{2, 4, 7}}) {
        std::vector<float> x(c.rows * c.cols);
        for (float &v : x) {
            v = value(rng);
        }
        // The call works on this copy, because the reference needs the untouched input.
        std::vector<float> work = x;
        vz::matrix_t m(c.rows, c.cols, work.data());
        ASSERT_EQ(processing::cmvnw(&m, c.win, true, false), VZDSP_OK);
        std::vector<double> expected = reference(x, c.rows, c.cols, c.win);
        for (size_t i = 0; i < x.size(); i++) {
            EXPECT_NEAR(work[i], expected[i], 1e-4) << "seed " << seed << " element " << i;
        }
    }
}

TEST(Cmvnw, ZeroColumnStaysZeroAndScalingSpansZeroToOne) {
    float zeros[] = {0, 0, 0, 0, 0};
    vz::matrix_t z(5, 1, zeros);
    ASSERT_EQ(processing::cmvnw(&z, 3, true, false), VZDSP_OK);
    for (float v : zeros) {
        EXPECT_EQ(v, 0.0f);
    }

    float values[] = {3, 1, 4, 1, 5, 9, 2, 6};
    vz::matrix_t m(4, 2, values);
    ASSERT_EQ(processing::cmvnw(&m, 3, false, true), VZDSP_OK);
    float lo = values[0], hi = values[0];
    // The extremes are taken over both columns together, since scaling maps the matrix as a whole
    // and not each column to 0 to 1.
    for (float v : values) {
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    EXPECT_EQ(lo, 0.0f);
    EXPECT_NEAR(hi, 1.0f, 1e-6f);
}

TEST(Cmvnw, RefusesEvenAndEmptyWindowsWithoutTouchingTheMatrix) {
    // Zero has no centre row, and neither has an even width.
    for (uint16_t win : {0, 2, 100}) {
        float values[] = {1, 2, 3, 4};
        vz::matrix_t m(4, 1, values);
        EXPECT_EQ(processing::cmvnw(&m, win, true, false), VZDSP_PARAMETER_INVALID) << win;
        EXPECT_EQ(values[3], 4.0f);
    }
    // The window of 3 is valid here, so the error can only come from the missing rows.
    vz::matrix_t empty(0, 3);
    EXPECT_EQ(processing::cmvnw(&empty, 3, false, false), VZDSP_INPUT_MATRIX_EMPTY);
}

}  // namespace
