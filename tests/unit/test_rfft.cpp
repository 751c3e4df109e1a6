/*
 * Holds numpy::rfft, in its magnitude and complex overloads, to a plain double-precision DFT over
 * seeded random input, so the expected bins owe nothing to the code under test. The other tests
 * settle the edges by hand: a constant frame, an output count other than n_fft / 2 + 1, an odd
 * length and a zero length. Each refusal is matched by its return code, and where a sentinel is in
 * place the output must also keep its old value.
 */
#include <gtest/gtest.h>

#include "tests/unit/audio_fixtures.h"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/numpy.h"

namespace {

using vz::fft_complex_t;
using vz::numpy;

// X[k] = sum_n x[n] e^(-2 pi i k n / n_fft) over the first n_fft samples, zero-padded.
std::vector<std::complex<double>> direct_dft(const std::vector<float> &x, size_t n_fft) {
    const double pi = 3.14159265358979323846;
    std::vector<std::complex<double>> bins(n_fft / 2 + 1);
    for (size_t k = 0; k < bins.size(); k++) {
        for (size_t n = 0; n < n_fft && n < x.size(); n++) {
            // The product is reduced modulo n_fft while still an integer, which keeps the angle
            // within one turn and precise. For k = 64, n = 127, n_fft = 128 the product 8128
            // leaves 64, so the angle is -pi.
            double angle = -2.0 * pi * static_cast<double>(k * n % n_fft) / n_fft;
            bins[k] += static_cast<double>(x[n]) * std::polar(1.0, angle);
        }
    }
    return bins;
}

TEST(Rfft, MatchesDirectDftForCutPaddedAndExactInputs) {
    struct Case {
        size_t src_size;
        size_t n_fft;
    };
    // 320 into 128 is cut, 100 into 128 and 30 into 64 are zero-padded, and the rest fit exactly;
    // 10 is a length that is not a power of two.
    const Case cases[] = {{320, 128}, {100, 128}, {128, 128}, {256, 256}, {30, 64}, {10, 10}};
    const unsigned seed = 1234;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << " src " << c.src_size << " n_fft " << c.n_fft);
        std::vector<float> x = random_samples(c.src_size, seed, 1.0f);
        // Kept to show at the end of the case that neither overload wrote to its input.
        const std::vector<float> original = x;
        auto expected = direct_dft(x, c.n_fft);
        size_t bins = c.n_fft / 2 + 1;

        std::vector<float> magnitude(bins);
        ASSERT_EQ(numpy::rfft(x.data(), x.size(), magnitude.data(), bins, c.n_fft), VZDSP_OK);
        std::vector<fft_complex_t> complex_bins(bins);
        ASSERT_EQ(numpy::rfft(x.data(), x.size(), complex_bins.data(), bins, c.n_fft), VZDSP_OK);
        for (size_t k = 0; k < bins; k++) {
            EXPECT_NEAR(magnitude[k], std::abs(expected[k]), 1e-4) << k;
            EXPECT_NEAR(complex_bins[k].r, expected[k].real(), 1e-4) << k;
            EXPECT_NEAR(complex_bins[k].i, expected[k].imag(), 1e-4) << k;
        }
        EXPECT_EQ(x, original);
    }
}

TEST(Rfft, ConstantFrameHasOnlyDc) {
    std::vector<float> x(128, 0.5f);
    std::vector<float> magnitude(65);
    ASSERT_EQ(numpy::rfft(x.data(), x.size(), magnitude.data(), 65, 128), VZDSP_OK);
    // Bin 0 is the plain sum, 128 * 0.5 = 64. In the other bins the constant is summed over whole
    // turns and cancels.
    EXPECT_FLOAT_EQ(magnitude[0], 64.0f);
    for (size_t k = 1; k < 65; k++) {
        EXPECT_NEAR(magnitude[k], 0.0f, 1e-5) << k;
    }
}

TEST(Rfft, WrongOutputSizeLeavesOutputUntouched) {
    std::vector<float> x(128, 1.0f);
    // 128 points need 65 bins, so 64 is one short and the 66 used below is one too many. A
    // magnitude cannot be -1, so a write to the first bin would show.
    std::vector<float> magnitude(64, -1.0f);
    EXPECT_EQ(numpy::rfft(x.data(), x.size(), magnitude.data(), 64, 128),
              VZDSP_BUFFER_SIZE_MISMATCH);
    EXPECT_EQ(magnitude[0], -1.0f);
    std::vector<fft_complex_t> complex_bins(66);
    EXPECT_EQ(numpy::rfft(x.data(), x.size(), complex_bins.data(), 66, 128),
              VZDSP_BUFFER_SIZE_MISMATCH);
}

TEST(Rfft, OddLengthIsRefusedWithOneMessage) {
    std::vector<float> x(127, 1.0f);
    // 127 / 2 + 1 is 64 in integer division, so the output size fits and the odd length alone
    // causes the refusal.
    std::vector<float> magnitude(64);
    testing::internal::CaptureStderr();
    int ret = numpy::rfft(x.data(), x.size(), magnitude.data(), 64, 127);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ret, VZDSP_OUT_OF_MEM);
    EXPECT_EQ(err, "Real FFT optimization must be even.\n");

    std::vector<fft_complex_t> complex_bins(64);
    testing::internal::CaptureStderr();
    ret = numpy::rfft(x.data(), x.size(), complex_bins.data(), 64, 127);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ret, VZDSP_OUT_OF_MEM);
    EXPECT_EQ(err, "Real FFT optimization must be even.\n");
}

TEST(Rfft, ZeroLengthIsRefused) {
    float x = 1.0f;
    float magnitude = -1.0f;
    // Zero points still give 0 / 2 + 1 = 1 bin, so the sizes agree and the length itself is what
    // gets refused.
    EXPECT_EQ(numpy::rfft(&x, 1, &magnitude, 1, 0), VZDSP_PARAMETER_INVALID);
    EXPECT_EQ(magnitude, -1.0f);
}

}  // namespace
