/*
 * Compares the 16-bit fixed-point real FFT with a slow double-precision transform computed from
 * the definition. expect_matches_reference runs both on the same samples, and the tests feed it
 * random, full-scale, short and long input. The last two tests call the transform directly, to
 * check that the input is preserved and that bad sizes are refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/numpy.h"

namespace {

// X[k] / n in double, straight from the definition.
std::vector<std::pair<double, double>> reference_bins(const std::vector<int16_t> &x, size_t n) {
    std::vector<std::pair<double, double>> bins(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; k++) {
        double re = 0.0;
        double im = 0.0;
        for (size_t t = 0; t < n; t++) {
            // Samples past the end count as zero, and those from n on are never read, which is the
            // padding and cutting expected of rfft.
            double v = t < x.size() ? x[t] / 32768.0 : 0.0;
            // The remainder keeps the angle within one turn, so large products lose no precision:
            // 3 * 100 with n = 128 becomes 44.
            double angle = -2.0 * M_PI * static_cast<double>(k * t % n) / static_cast<double>(n);
            re += v * std::cos(angle);
            im += v * std::sin(angle);
        }
        // Dividing by n keeps the result in the 16-bit range: a constant -32768 gives -32768 in
        // bin 0.
        bins[k] = {re / n * 32768.0, im / n * 32768.0};
    }
    return bins;
}

void expect_matches_reference(const std::vector<int16_t> &x, size_t n, const char *what) {
    std::vector<int16_t> input = x;
    std::vector<vz::fft_complex_i16_t> out(n / 2 + 1);
    ASSERT_EQ(vz::numpy::rfft(input.data(), input.size(), out.data(), out.size(), n), VZDSP_OK);
    auto expected = reference_bins(x, n);
    for (size_t k = 0; k <= n / 2; k++) {
        // Half a unit is the error of perfect rounding, so 0.51 leaves almost nothing for errors
        // built up between stages.
        EXPECT_NEAR(out[k].r, expected[k].first, 0.51) << what << " n " << n << " bin " << k;
        EXPECT_NEAR(out[k].i, expected[k].second, 0.51) << what << " n " << n << " bin " << k;
    }
    // For real input these two bins have no imaginary part, so they must be exactly zero.
    EXPECT_EQ(out[0].i, 0);
    EXPECT_EQ(out[n / 2].i, 0);
}

TEST(Q15Rfft, MatchesADirectTransformAtEveryLength) {
    const unsigned seed = 1234;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (size_t n = 32; n <= 4096; n *= 2) {
        std::vector<int16_t> x(n);
        for (auto &v : x) {
            v = static_cast<int16_t>(sample(rng));
        }
        SCOPED_TRACE("seed " + std::to_string(seed));
        expect_matches_reference(x, n, "random");
    }
}

TEST(Q15Rfft, FullScaleSignalsStayInRange) {
    const size_t n = 256;
    std::vector<int16_t> dc(n, -32768);
    expect_matches_reference(dc, n, "dc");
    std::vector<int16_t> alternating(n);
    for (size_t t = 0; t < n; t++) {
        // Bin n / 2 comes to (32767 + 32768) / 2 = 32767.5, which must come out as 32767 and not
        // wrap to a negative number.
        alternating[t] = t % 2 ? -32768 : 32767;
    }
    expect_matches_reference(alternating, n, "nyquist");
    std::vector<int16_t> cosine(n);
    for (size_t t = 0; t < n; t++) {
        cosine[t] = static_cast<int16_t>(std::lround(32767.0 * std::cos(2.0 * M_PI * 5.0 * t / n)));
    }
    expect_matches_reference(cosine, n, "cosine");
}

TEST(Q15Rfft, ShortInputIsZeroPaddedAndLongInputCut) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> sample(-20000, 20000);
    std::vector<int16_t> x(100);
    for (auto &v : x) {
        v = static_cast<int16_t>(sample(rng));
    }
    // At 128 the last 28 inputs are zeros; at 64 only the first 64 samples count.
    expect_matches_reference(x, 128, "short");
    expect_matches_reference(x, 64, "long");
}

TEST(Q15Rfft, LeavesTheInputUntouched) {
    std::vector<int16_t> x(64);
    for (size_t t = 0; t < x.size(); t++) {
        // A ramp from -16000 to 15500, so values of both signs would show a change.
        x[t] = static_cast<int16_t>(t * 500 - 16000);
    }
    const std::vector<int16_t> before = x;
    std::vector<vz::fft_complex_i16_t> out(33);
    ASSERT_EQ(vz::numpy::rfft(x.data(), x.size(), out.data(), out.size(), 64), VZDSP_OK);
    EXPECT_EQ(x, before);
}

TEST(Q15Rfft, RefusesUnsupportedLengthsAndWrongOutputSizes) {
    std::vector<int16_t> x(8192);
    std::vector<vz::fft_complex_i16_t> out(4097);
    struct Case {
        size_t n_fft;
        size_t output_size;
        int expected;
    };
    // Lengths 16 and 8192 lie just outside the accepted powers of two, and 100 is not one. 128
    // needs exactly 65 bins, so 64 and 66 are both refused.
    const Case cases[] = {
        {100, 51, VZDSP_PARAMETER_INVALID},    {8192, 4097, VZDSP_PARAMETER_INVALID},
        {16, 9, VZDSP_PARAMETER_INVALID},      {128, 64, VZDSP_BUFFER_SIZE_MISMATCH},
        {128, 66, VZDSP_BUFFER_SIZE_MISMATCH}, {0, 1, VZDSP_PARAMETER_INVALID},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vz::numpy::rfft(x.data(), x.size(), out.data(), c.output_size, c.n_fft),
                  c.expected)
            << "n_fft " << c.n_fft;
    }
}

}  // namespace
