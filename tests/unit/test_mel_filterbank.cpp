/*
 * Checks the mel filterbank byte for byte, then the mel energies built on it, then the feature
 * block that scales them. Expected filter weights are computed from the bin edges and turned into
 * codebook codes, while expected energies come from a separate double precision reference. The
 * later tests run whole signals through mfe and extract_mfe_features, including the frequency
 * defaults and the configurations that must be refused.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "classifier/vz_run_dsp.h"
#include "dsp/numpy.h"
#include "dsp/speechpy/feature.h"
#include "mel_reference.h"

namespace {

// Finds the code by exact comparison, which works because the weights used here are fractions with
// small denominators that the codebook holds. The first match wins, so 1.0 gives 230 although
// later entries repeat it.
uint8_t code_of(float weight) {
    for (int code = 0; code < 239; code++) {
        if (vz::quantized_values_one_zero[code] == weight) {
            return static_cast<uint8_t>(code);
        }
    }
    // The 0 returned below is also a valid code, so the failure has to be recorded here.
    ADD_FAILURE() << "weight " << weight << " is not in the codebook";
    return 0;
}

std::vector<float> noisy_sine(size_t n, double hz, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> x(n);
    for (size_t t = 0; t < n; t++) {
        x[t] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * t / 16000.0)) + noise(rng);
    }
    return x;
}

TEST(MelFilterbank, FourFiltersByteForByte) {
    // 16000 Hz, 128-point FFT (65 bins), 300 to 8000 Hz: edges at bins 1, 3, 6, 12, 20, 32.
    const int edges[] = {1, 3, 6, 12, 20, 32};
    // One row per bin with the four filters side by side, the transposed layout asked for below.
    std::vector<uint8_t> expected(65 * 4, 0);
    for (int i = 0; i < 4; i++) {
        const int left = edges[i], middle = edges[i + 1], right = edges[i + 2];
        for (int b = left; b <= right; b++) {
            float w = 0.0f;
            // The falling side includes the middle bin, where the weight is 1. For filter 0 with
            // edges 1, 3, 6, bin 2 gives 1/2, bin 4 gives 2/3 and bin 5 gives 1/3. The outer edges
            // keep weight 0.
            if (middle <= b && b < right) {
                w = static_cast<float>(right - b) / static_cast<float>(right - middle);
            } else if (left < b && b <= middle) {
                w = static_cast<float>(b - left) / static_cast<float>(middle - left);
            }
            expected[b * 4 + i] = code_of(w);
        }
    }
    // Filter 0 as the worked example gives it.
    const uint8_t filter0[] = {0, 115, 230, 153, 77, 0};
    for (int b = 1; b <= 6; b++) {
        ASSERT_EQ(expected[b * 4], filter0[b - 1]);
    }

    // Created as 4 by 65 in both cases; with the last argument true the matrix comes back as 65 by
    // 4 over the same 260 bytes.
    vz::quantized_matrix_t fb(4, 65, vz::numpy::dequantize_zero_one);
    ASSERT_EQ(vz::speechpy::feature::filterbanks(&fb, 4, 65, 16000, 300, 8000, true), VZDSP_OK);
    EXPECT_EQ(fb.rows, 65u);
    EXPECT_EQ(fb.cols, 4u);
    EXPECT_EQ(std::vector<uint8_t>(fb.buffer, fb.buffer + 65 * 4), expected);

    vz::quantized_matrix_t plain(4, 65, vz::numpy::dequantize_zero_one);
    ASSERT_EQ(vz::speechpy::feature::filterbanks(&plain, 4, 65, 16000, 300, 8000, false), VZDSP_OK);
    EXPECT_EQ(plain.rows, 4u);
    for (int b = 0; b < 65; b++) {
        for (int i = 0; i < 4; i++) {
            // Without the transpose each filter is one run of 65 bins, so the indices swap roles.
            EXPECT_EQ(plain.buffer[i * 65 + b], expected[b * 4 + i]);
        }
    }
}

TEST(MelFilterbank, RefusesFiltersOutsideTheSpectrum) {
    struct Case {
        uint32_t low, high;
        int coefficients;
        int expected;
    };
    const Case cases[] = {
        {300, 8001, 65, VZDSP_PARAMETER_INVALID},  // above half the sampling frequency
        {5000, 4000, 65, VZDSP_PARAMETER_INVALID},
        {300, 8000, 0, VZDSP_MATRIX_SIZE_MISMATCH},
    };
    for (const Case &c : cases) {
        vz::quantized_matrix_t fb(4, c.coefficients, vz::numpy::dequantize_zero_one);
        EXPECT_EQ(
            vz::speechpy::feature::filterbanks(&fb, 4, c.coefficients, 16000, c.low, c.high, true),
            c.expected)
            << c.low << " to " << c.high << " Hz over " << c.coefficients << " bins";
    }
    // The bin count asked for is fine, but the matrix has only 64 columns for 65 bins.
    vz::quantized_matrix_t wrong(4, 64, vz::numpy::dequantize_zero_one);
    EXPECT_EQ(vz::speechpy::feature::filterbanks(&wrong, 4, 65, 16000, 300, 8000, true),
              VZDSP_MATRIX_SIZE_MISMATCH);
}

TEST(MelFilterbank, EnergiesMatchADoubleReference) {
    // 4000 samples with frames of 320 every 160 give (4000 - 320) / 160 + 1 = 24 frames. The mfe
    // call passes 0 and 0 for the band, which stand for the 300 and 8000 Hz written out here.
    const mel_reference::Config c = {16000.0, 320, 160, 256, 32, 300.0, 8000.0};
    const std::vector<float> x = noisy_sine(4000, 1234.5, 7);
    std::vector<float> buffer = x;
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(buffer.data(), buffer.size(), &signal);

    mel_reference::Frames expected = mel_reference::mel_energies(x, c);
    ASSERT_EQ(expected.energies.size(), 24u);
    vz::matrix_t features(24, 32);
    vz::matrix_t energies(24, 1);
    ASSERT_EQ(vz::speechpy::feature::mfe(&features, &energies, &signal, 16000, 0.02f, 0.01f, 32,
                                         256, 0, 0, 2),
              VZDSP_OK);
    for (size_t f = 0; f < 24; f++) {
        // The tolerance is relative, since energies differ widely in size between filters and the
        // code under test works in single precision.
        EXPECT_NEAR(energies.buffer[f], expected.total_power[f], 1e-4 * expected.total_power[f]);
        for (size_t j = 0; j < 32; j++) {
            EXPECT_NEAR(features.buffer[f * 32 + j], expected.energies[f][j],
                        1e-4 * expected.energies[f][j])
                << "frame " << f << " filter " << j;
        }
    }
}

// Zero energies are replaced by FLT_EPSILON, in the filters and in the frame total alike.
TEST(MelFilterbank, SilentFrameGetsTheEpsilonEverywhere) {
    std::vector<float> x(320, 0.0f);
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(x.data(), x.size(), &signal);
    vz::matrix_t features(1, 8);
    vz::matrix_t energies(1, 1);
    ASSERT_EQ(vz::speechpy::feature::mfe(&features, &energies, &signal, 16000, 0.02f, 0.01f, 8, 128,
                                         300, 8000, 2),
              VZDSP_OK);
    EXPECT_EQ(energies.buffer[0], 1.1920929e-7f);
    for (int j = 0; j < 8; j++) {
        EXPECT_EQ(features.buffer[j], 1.1920929e-7f);
    }
}

// A configuration the block accepts at 16000 Hz, with unset fields zeroed. The refusal test
// changes one field at a time from here.
vz_dsp_config_mfe_t mfe_config(int low, int high) {
    vz_dsp_config_mfe_t config = {};
    config.implementation_version = 2;
    config.axes = 1;
    config.frame_length = 0.02f;
    config.frame_stride = 0.01f;
    config.num_filters = 40;
    config.fft_length = 256;
    config.low_frequency = low;
    config.high_frequency = high;
    config.win_size = 101;
    return config;
}

TEST(MfeBlock, OneSecondGives99By40ScaledFeatures) {
    std::vector<float> x = noisy_sine(16000, 440.0, 3);
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(x.data(), x.size(), &signal);
    vz_dsp_config_mfe_t config = mfe_config(0, 0);
    // 99 frames of 40 filters are 3960 values, returned as a single row.
    vz::matrix_t out(1, 3960);
    ASSERT_EQ(extract_mfe_features(&signal, &out, &config, 16000.0f), VZDSP_OK);
    EXPECT_EQ(out.rows, 1u);
    EXPECT_EQ(out.cols, 3960u);
    float lo = out.buffer[0], hi = out.buffer[0];
    for (uint32_t i = 0; i < out.cols; i++) {
        lo = std::min(lo, out.buffer[i]);
        hi = std::max(hi, out.buffer[i]);
    }
    // The lowest value must land exactly on 0, while the highest may miss 1 by a rounding error.
    EXPECT_EQ(lo, 0.0f);
    EXPECT_NEAR(hi, 1.0f, 1e-6f);

    // 0 Hz means 300 Hz at the low end and half the sampling frequency at the high end.
    vz_dsp_config_mfe_t explicit_config = mfe_config(300, 8000);
    vz::matrix_t explicit_out(1, 3960);
    // Framing can shorten the signal it is given, so the second run starts from a fresh one.
    vz::numpy::signal_from_buffer(x.data(), x.size(), &signal);
    ASSERT_EQ(extract_mfe_features(&signal, &explicit_out, &explicit_config, 16000.0f), VZDSP_OK);
    EXPECT_EQ(std::vector<float>(out.buffer, out.buffer + 3960),
              std::vector<float>(explicit_out.buffer, explicit_out.buffer + 3960));
}

TEST(MfeBlock, RefusesBadConfigurations) {
    std::vector<float> x(16000, 0.25f);
    vz::signal_t signal;
    struct Case {
        vz_dsp_config_mfe_t config;
        uint32_t out_cols;
        int expected;
    };
    vz_dsp_config_mfe_t too_high = mfe_config(300, 8001);
    vz_dsp_config_mfe_t two_axes = mfe_config(0, 0);
    two_axes.axes = 2;
    vz_dsp_config_mfe_t even_window = mfe_config(0, 0);
    even_window.win_size = 100;
    vz_dsp_config_mfe_t wrapping = mfe_config(0, 0);
    // As an unsigned count, -1 becomes a huge number whose products can wrap.
    wrapping.num_filters = -1;
    vz_dsp_config_mfe_t no_fft = mfe_config(0, 0);
    no_fft.fft_length = 0;
    vz_dsp_config_mfe_t wrapping_window = mfe_config(0, 0);
    // -1 is odd, so a check for an even window alone would let it pass.
    wrapping_window.win_size = -1;
    // Each row departs from an accepted setup in one respect, so a refusal has one cause. The last
    // keeps a good configuration and gives an output one value short of 3960.
    const Case cases[] = {
        {wrapping_window, 3960, VZDSP_PARAMETER_INVALID},
        {wrapping, 3960, VZDSP_PARAMETER_INVALID},
        {no_fft, 3960, VZDSP_PARAMETER_INVALID},
        {too_high, 3960, VZDSP_PARAMETER_INVALID},
        {two_axes, 3960, VZDSP_MATRIX_SIZE_MISMATCH},
        {even_window, 3960, VZDSP_PARAMETER_INVALID},
        {mfe_config(0, 0), 3959, VZDSP_MATRIX_SIZE_MISMATCH},
    };
    for (const Case &c : cases) {
        vz::numpy::signal_from_buffer(x.data(), x.size(), &signal);
        vz::matrix_t out(1, c.out_cols);
        vz_dsp_config_mfe_t config = c.config;
        EXPECT_EQ(extract_mfe_features(&signal, &out, &config, 16000.0f), c.expected);
    }
}

}  // namespace
