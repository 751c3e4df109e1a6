#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dsp/numpy.h"

namespace {

// The codebook rebuilt from its definition: every distinct k / n with n up to 22 and every
// k / 100, each the correctly rounded float of the fraction, sorted, then 1.0 eight times.
std::vector<float> reference_codebook() {
    std::vector<float> values;
    for (int n = 1; n <= 22; n++) {
        for (int k = 0; k <= n; k++) {
            values.push_back(static_cast<float>(k) / static_cast<float>(n));
        }
    }
    for (int k = 0; k <= 100; k++) {
        values.push_back(static_cast<float>(k) / 100.0f);
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    values.insert(values.end(), 8, 1.0f);
    return values;
}

TEST(MelCodebook, MatchesItsDefinition) {
    std::vector<float> expected = reference_codebook();
    ASSERT_EQ(expected.size(), 239u);
    for (size_t ix = 0; ix < expected.size(); ix++) {
        EXPECT_EQ(vz::quantized_values_one_zero[ix], expected[ix]) << "entry " << ix;
    }
    EXPECT_EQ(vz::quantized_values_one_zero[115], 0.5f);
    EXPECT_EQ(vz::quantized_values_one_zero[230], 1.0f);
}

TEST(MelCodebook, QuantizesToTheNearestEntry) {
    struct Case {
        float value;
        uint8_t code;
    };
    const Case cases[] = {
        {0.0f, 0},
        {0.5f, 115},
        {1.0f, 230},        // the first 1.0
        {1.0f / 30.0f, 3},  // nearest is 0.03
        {0.01f / 2.0f, 0},  // halfway between entries 0 and 1: the lower one
        {-0.25f, 0},
        {1.5f, 238},
        {2.0f / 3.0f, 153},
        {1.0f / 3.0f, 77},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vz::numpy::quantize_zero_one(c.value), c.code) << "value " << c.value;
    }
}

TEST(MelCodebook, EveryEntryRoundTrips) {
    for (int code = 0; code <= 238; code++) {
        float value = vz::numpy::dequantize_zero_one(code);
        EXPECT_EQ(vz::numpy::dequantize_zero_one(vz::numpy::quantize_zero_one(value)), value);
    }
    EXPECT_EQ(vz::numpy::dequantize_zero_one(255), 1.0f);
}

}  // namespace
