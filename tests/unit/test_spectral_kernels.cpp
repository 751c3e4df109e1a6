/*
 * Checks the numeric kernels behind spectral features on small inputs: the periodogram, row mean
 * and subtraction, saturation, and the averaging of power between frequency edges. Float and int16
 * forms are both covered, since the integer ones truncate, wrap or saturate where float does not.
 * Several matrices are laid over local arrays, so a test can see what a kernel changes in place.
 * Wrong shapes must come back as an error code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/numpy.h"
#include "dsp/spectral/processing.h"

namespace {

using vz::spectral::processing;

TEST(SpectralPeriodogram, RampOfEight) {
    float row[] = {1, 2, 3, 4, 5, 6, 7, 8};
    vz::matrix_t input(1, 8, row);
    vz::matrix_t fft(1, 5), freq(1, 5);
    // The mean of 4.5 is removed first, which empties bin 0. Bins are fs / n = 1 apart. At bin 4
    // the transform is -4, so the power is 16 / (8 * 8) = 0.25; bins 1 to 3 are doubled for their
    // mirrored halves, but bin 4 has none.
    ASSERT_EQ(processing::periodogram(&input, &fft, &freq, 8.0f, 8), VZDSP_OK);
    const float expected_freq[] = {0, 1, 2, 3, 4};
    const float expected_power[] = {0, 3.414214f, 1, 0.585786f, 0.25f};
    const float detrended[] = {-3.5f, -2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f, 3.5f};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(freq.buffer[i], expected_freq[i]);
        EXPECT_NEAR(fft.buffer[i], expected_power[i], 1e-5f) << "bin " << i;
    }
    // Detrending writes into the caller's row, so the input does not survive the call.
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(row[i], detrended[i]);
    }
}

TEST(SpectralPeriodogram, LongRowIsCutToTheFftLength) {
    float row[12];
    for (int i = 0; i < 12; i++) {
        row[i] = static_cast<float>(i + 1);
    }
    vz::matrix_t input(1, 12, row);
    vz::matrix_t fft(1, 5), freq(1, 5);
    ASSERT_EQ(processing::periodogram(&input, &fft, &freq, 8.0f, 8), VZDSP_OK);
    // The mean comes from the first 8 values only, 4.5; over all 12 it would be 6.5 and this would
    // read -5.5. Values past the FFT length keep their old contents.
    EXPECT_EQ(row[0], -3.5f);
    EXPECT_EQ(row[7], 3.5f);
    EXPECT_EQ(row[8], 9.0f);
    EXPECT_EQ(row[11], 12.0f);
    EXPECT_NEAR(fft.buffer[1], 3.414214f, 1e-5f);  // nperseg is 8
}

TEST(SpectralPeriodogram, RefusesWrongShapes) {
    float row[8] = {};
    vz::matrix_t input(1, 8, row);
    // Holds the same 8 values, but the periodogram takes a single row.
    vz::matrix_t two_rows(2, 4, row);
    vz::matrix_t fft(1, 5), freq(1, 5), short_fft(1, 4);
    EXPECT_EQ(processing::periodogram(&input, &short_fft, &freq, 8.0f, 8),
              VZDSP_MATRIX_SIZE_MISMATCH);
    EXPECT_EQ(processing::periodogram(&two_rows, &fft, &freq, 8.0f, 8), VZDSP_MATRIX_SIZE_MISMATCH);
    vz::matrix_t no_buffer(1, 5, nullptr);
    // Stands for a matrix whose allocation failed: the shape is right and only the buffer is
    // absent. Freeing first keeps the test from leaking it.
    vz_free(no_buffer.buffer);
    no_buffer.buffer = nullptr;
    EXPECT_EQ(processing::periodogram(&input, &fft, &no_buffer, 8.0f, 8), VZDSP_OUT_OF_MEM);
}

TEST(SpectralPeriodogram, Int16MatchesTheFloatFormInQ15) {
    // A fixed seed makes a failure repeatable, and the messages below print it.
    const unsigned seed = 5;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> sample(-16000, 16000);
    const uint16_t n = 64;
    std::vector<int16_t> samples(n);
    for (auto &s : samples) {
        s = static_cast<int16_t>(sample(rng));
    }
    vz::matrix_i16_t input(1, n);
    std::copy(samples.begin(), samples.end(), input.buffer);
    vz::matrix_i16_t fft(1, n / 2 + 1), freq(1, n / 2 + 1);
    const float fs = 2.0f;  // a scale of 1/2 keeps the powers well inside Q15
    ASSERT_EQ(processing::periodogram(&input, &fft, &freq, fs, n), VZDSP_OK);

    // Reference in double: the detrended row (int16 mean), bins of X / n in Q15, squared.
    int32_t sum = 0;
    for (int16_t s : samples) {
        sum += s;
    }
    // n is promoted to int here, so a negative sum divides as signed and truncates toward zero. An
    // unsigned 32-bit n would turn that sum into a huge positive number.
    const int16_t mean = static_cast<int16_t>(sum / n);
    for (size_t k = 0; k <= n / 2; k++) {
        double re = 0, im = 0;
        for (size_t t = 0; t < n; t++) {
            double v = (samples[t] - mean) / 32768.0;
            re += v * std::cos(-2.0 * M_PI * k * t / n);
            im += v * std::sin(-2.0 * M_PI * k * t / n);
        }
        // The transform is divided by n before squaring, then the result is brought to Q15 counts.
        // The tolerance of 3 below is in those counts and leaves room for fixed-point rounding.
        double power = ((re / n) * (re / n) + (im / n) * (im / n)) * 32768.0 / fs;
        if (k != n / 2) {
            power *= 2.0;
        }
        EXPECT_NEAR(fft.buffer[k], power, 3.0) << "seed " << seed << " bin " << k;
        // Bin k lies at k * 2 / 64 = k / 32, which is k * 1024 in Q15. Bin 32 would be 32768, one
        // more than int16 holds, so it saturates.
        EXPECT_EQ(freq.buffer[k], k == n / 2 ? 32767 : static_cast<int16_t>(k * 1024));
    }
}

TEST(SpectralPeriodogram, Int16UnsupportedLengthAfterDetrending) {
    vz::matrix_i16_t input(1, 100);
    for (int i = 0; i < 100; i++) {
        input.buffer[i] = static_cast<int16_t>(i);
    }
    // 51 is 100 / 2 + 1, so the shapes are right and only the length can be refused. The error
    // arrives after the input has been changed, so a caller cannot retry with the same data.
    vz::matrix_i16_t fft(1, 51), freq(1, 51);
    EXPECT_EQ(processing::periodogram(&input, &fft, &freq, 100.0f, 100), VZDSP_PARAMETER_INVALID);
    EXPECT_EQ(input.buffer[0], -49);  // mean 49 (4950 / 100) already removed
}

TEST(SpectralRows, Int16MeanTruncatesTowardZeroAndSubtractWraps) {
    int16_t values[] = {-3, -4, 32767, -32768};
    vz::matrix_i16_t m(2, 2, values);
    vz::matrix_i16_t means(2, 1);
    ASSERT_EQ(vz::numpy::mean(&m, &means), VZDSP_OK);
    // -7 / 2 is -3.5, cut to -3; rounding down would give -4. The second row sums to -1 and gives
    // 0.
    EXPECT_EQ(means.buffer[0], -3);
    EXPECT_EQ(means.buffer[1], 0);
    // Set by hand, as the true mean of 0 would not push the subtraction past the int16 range.
    means.buffer[1] = -1;
    ASSERT_EQ(vz::numpy::subtract(&m, &means), VZDSP_OK);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[2], -32768);  // 32767 + 1 wraps
    vz::matrix_i16_t wrong(3, 1);
    EXPECT_EQ(vz::numpy::mean(&m, &wrong), VZDSP_MATRIX_SIZE_MISMATCH);
    EXPECT_EQ(vz::numpy::subtract(&m, &wrong), VZDSP_MATRIX_SIZE_MISMATCH);
}

// The second argument is the width in bits of the signed range that the value is held to; values
// inside it pass unchanged.
TEST(SpectralRows, Saturate) {
    EXPECT_EQ(vz::numpy::saturate(40000, 16), 32767);
    EXPECT_EQ(vz::numpy::saturate(-40000, 16), -32768);
    EXPECT_EQ(vz::numpy::saturate(-123, 16), -123);
    EXPECT_EQ(vz::numpy::saturate(300, 8), 127);
    EXPECT_EQ(vz::numpy::saturate(INT64_MAX, 32), INT32_MAX);
}

TEST(SpectralPowerEdges, AveragesTheBinsOfEachInterval) {
    float power[] = {1, 2, 3, 4, 5};
    float freqs[] = {0, 1, 2, 3, 4};
    float edges[] = {0, 2, 4, 10, 20};
    vz::matrix_t fft(1, 5, power), freq(1, 5, freqs);
    vz::matrix_t edge_matrix(3, 1, edges);
    vz::matrix_t out(2, 1);
    ASSERT_EQ(processing::spectral_power_edges(&fft, &freq, &edge_matrix, &out, 0.0f), VZDSP_OK);
    // A bin on an upper edge belongs to the next interval: bins 0 and 1 give (1 + 2) / 2. Counting
    // the bin at 2 here as well would give 2.
    EXPECT_EQ(out.buffer[0], 1.5f);
    EXPECT_EQ(out.buffer[1], 3.5f);  // the bin at 4 lies in no interval

    vz::matrix_t more_edges(5, 1, edges);
    vz::matrix_t four(4, 1);
    ASSERT_EQ(processing::spectral_power_edges(&fft, &freq, &more_edges, &four, 0.0f), VZDSP_OK);
    EXPECT_EQ(four.buffer[2], 5.0f);
    // An interval that catches no bin must give 0 and not the NaN of 0 / 0.
    EXPECT_EQ(four.buffer[3], 0.0f);  // no bin
}

TEST(SpectralPowerEdges, Int16TruncatesTheAverage) {
    int16_t power[] = {-3, -4, 7};
    int16_t freqs[] = {0, 100, 200};
    int16_t edges[] = {0, 150, 300};
    vz::matrix_i16_t fft(1, 3, power), freq(1, 3, freqs);
    vz::matrix_i16_t edge_matrix(3, 1, edges);
    vz::matrix_i16_t out(2, 1);
    ASSERT_EQ(processing::spectral_power_edges(&fft, &freq, &edge_matrix, &out, 0.0f), VZDSP_OK);
    // (-3 - 4) / 2 is -3.5 and is cut toward zero.
    EXPECT_EQ(out.buffer[0], -3);
    EXPECT_EQ(out.buffer[1], 7);
}

TEST(SpectralPowerEdges, RefusesWrongShapesAndOverLongSpectra) {
    vz::matrix_t fft(1, 5), freq(1, 5), freq4(1, 4), edges(3, 1), out(2, 1), out3(3, 1);
    EXPECT_EQ(processing::spectral_power_edges(&fft, &freq4, &edges, &out, 0.0f),
              VZDSP_MATRIX_SIZE_MISMATCH);
    EXPECT_EQ(processing::spectral_power_edges(&fft, &freq, &edges, &out3, 0.0f),
              VZDSP_MATRIX_SIZE_MISMATCH);
    vz::matrix_t no_edges(0, 1);
    // Zero edges less one wraps to UINT32_MAX in 32 bits, so this output has just the row count a
    // plain edges - 1 check would accept. It borrows a small buffer because so many rows could
    // hardly be allocated.
    vz::matrix_t no_intervals(UINT32_MAX, 1, fft.buffer);
    EXPECT_EQ(processing::spectral_power_edges(&fft, &freq, &no_edges, &no_intervals, 0.0f),
              VZDSP_MATRIX_SIZE_MISMATCH);
    // 65536 bins do not fit the 16-bit bin counter.
    vz::matrix_i16_t long_fft(1, 65536), long_freq(1, 65536), e(2, 1), o(1, 1);
    EXPECT_EQ(processing::spectral_power_edges(&long_fft, &long_freq, &e, &o, 0.0f),
              VZDSP_MATRIX_SIZE_MISMATCH);
    // 65537 edges do call for 65536 outputs, so the shapes agree and the refusal must come from
    // the number of intervals.
    vz::matrix_i16_t f(1, 4), fr(1, 4), many_edges(65537, 1), many_out(65536, 1);
    EXPECT_EQ(processing::spectral_power_edges(&f, &fr, &many_edges, &many_out, 0.0f),
              VZDSP_MATRIX_SIZE_MISMATCH);
}

}  // namespace
