/*
 * Checks the mel conversion, the triangular filter weights and the replacement of zeros against
 * small worked values. The triangle and zero helpers overwrite the array they are given, so inputs
 * are set up afresh for each check.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "dsp/numpy.h"
#include "dsp/speechpy/functions.h"

namespace {

using vz::speechpy::functions;

TEST(MelScale, UsesTheFastLogarithm) {
    // 401.97266 with the exact logarithm.
    EXPECT_FLOAT_EQ(functions::frequency_to_mel(300.0f), 401.96262f);
    EXPECT_EQ(functions::frequency_to_mel(0.0f), 0.0f);
    for (float hz : {300.0f, 1000.0f, 4000.0f, 8000.0f}) {
        // The logarithm is approximate, so the way back is held to one part in 10000 and not to
        // equality.
        EXPECT_NEAR(functions::mel_to_frequency(functions::frequency_to_mel(hz)), hz, hz * 1e-4f);
    }
    EXPECT_EQ(functions::mel_to_frequency(0.0f), 0.0f);
}

// x holds bin positions on entry and weights on return. For 1, 3, 6, position 2 gives (2 - 1) / (3
// - 1) = 0.5 and position 4 gives (6 - 4) / (6 - 3) = 2/3. Where the middle meets an edge, that
// side has no slope and the weight there is 1, with no division by zero.
TEST(Triangle, RisesToTheMiddleAndFallsToTheRight) {
    struct Case {
        int left, middle, right;
        std::vector<float> weights;
    };
    const Case cases[] = {
        {1, 3, 6, {0.0f, 0.5f, 1.0f, 2.0f / 3.0f, 1.0f / 3.0f, 0.0f}},
        {2, 2, 6, {1.0f, 0.75f, 0.5f, 0.25f, 0.0f}},
        {0, 4, 4, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
    };
    for (const Case &c : cases) {
        std::vector<float> x(c.weights.size());
        ASSERT_EQ(vz::numpy::linspace(static_cast<float>(c.left), static_cast<float>(c.right),
                                      static_cast<uint32_t>(x.size()), x.data()),
                  VZDSP_OK);
        ASSERT_EQ(functions::triangle(x.data(), x.size(), c.left, c.middle, c.right), VZDSP_OK);
        for (size_t ix = 0; ix < x.size(); ix++) {
            EXPECT_FLOAT_EQ(x[ix], c.weights[ix]) << c.left << "/" << c.middle << "/" << c.right;
        }
    }
}

TEST(ZeroHandling, ReplacesOnlyExactZeros) {
    // Negative zero compares equal to zero and is replaced too, while 1e-30 stays although it is
    // far below FLT_EPSILON.
    std::vector<float> values = {0.0f, 1e-30f, -0.0f, 3.0f};
    functions::zero_handling(values.data(), values.size());
    EXPECT_EQ(values, (std::vector<float>{FLT_EPSILON, 1e-30f, FLT_EPSILON, 3.0f}));

    float grid[] = {0.0f, 2.0f, 0.0f, 0.0f};
    vz::matrix_t matrix(2, 2, grid);
    EXPECT_EQ(functions::zero_handling(&matrix), &matrix);
    EXPECT_EQ(grid[0], FLT_EPSILON);
    EXPECT_EQ(grid[1], 2.0f);
    EXPECT_EQ(grid[3], FLT_EPSILON);
}

}  // namespace
