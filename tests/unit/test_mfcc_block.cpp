/*
 * Runs the MFCC feature code on synthetic 16 kHz audio and checks output shapes, coefficient
 * values and refusals. Most tests wrap a sample vector in a signal, build a configuration with
 * mfcc_config and pass both to extract_mfcc_features with an output matrix. The value test goes
 * one level lower, to speechpy's mfcc, and compares it with a separate double-precision
 * calculation.
 */
#include <gtest/gtest.h>

#include "tests/unit/audio_fixtures.h"

#include <random>
#include <vector>

#include "classifier/vz_run_dsp.h"
#include "dsp/numpy.h"
#include "dsp/speechpy/feature.h"
#include "mel_reference.h"

namespace {

// A 1234.5 Hz sine of amplitude 0.5 with a little noise. The fixed seed makes it repeatable with a
// given standard library.
std::vector<float> noisy_sine(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> x(n);
    for (size_t t = 0; t < n; t++) {
        x[t] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1234.5 * t / 16000.0)) + noise(rng);
    }
    return x;
}

// Windows of 0.02 s are 320 samples, so 16000 samples hold 50 of them, and 50 x 13 coefficients
// make 650. Version 1 gives one frame fewer: 49 x 13 = 637. The output starts at 650 columns for
// both, so the block must shrink it.
TEST(MfccBlock, OneSecondGives650FeaturesWithVersion2And637WithVersion1) {
    struct Case {
        uint16_t version;
        uint32_t features;
    };
    for (const Case &c : {Case{2, 650}, Case{1, 637}}) {
        std::vector<float> x = noisy_sine(16000, 11);
        vz::signal_t signal;
        vz::numpy::signal_from_buffer(x.data(), x.size(), &signal);
        vz_dsp_config_mfcc_t config = mfcc_config(c.version, 0.02f, 0.02f);
        vz::matrix_t out(1, 650);
        ASSERT_EQ(extract_mfcc_features(&signal, &out, &config, 16000.0f), VZDSP_OK);
        EXPECT_EQ(out.rows, 1u);
        EXPECT_EQ(out.cols, c.features) << "version " << c.version;
        // The caller's signal must have its full length again after the call.
        EXPECT_EQ(signal.total_length, 16000u);
    }
}

TEST(MfccBlock, CoefficientsOfASineMatchADoubleReference) {
    const mel_reference::Config c = {16000.0, 320, 160, 256, 32, 300.0, 8000.0};
    const std::vector<float> x = noisy_sine(4000, 5);
    std::vector<float> buffer = x;
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(buffer.data(), buffer.size(), &signal);

    auto expected = mel_reference::mfcc(x, c, 32);
    // Windows of 320 samples every 160 give (4000 - 320) / 160 + 1 = 24 frames.
    ASSERT_EQ(expected.size(), 24u);
    // num_cepstral equal to num_filters: the whole DCT row.
    vz::matrix_t out(24, 32);
    ASSERT_EQ(
        vz::speechpy::feature::mfcc(&out, &signal, 16000, 0.02f, 0.01f, 32, 32, 256, 0, 0, true, 2),
        VZDSP_OK);
    for (size_t f = 0; f < 24; f++) {
        for (size_t k = 0; k < 32; k++) {
            EXPECT_NEAR(out.buffer[f * 32 + k], expected[f][k], 5e-4)
                << "frame " << f << " coefficient " << k;
        }
    }
}

TEST(MfccBlock, RefusesBadConfigurations) {
    struct Case {
        const char *what;
        vz_dsp_config_mfcc_t config;
        int expected;
    };
    std::vector<Case> cases;
    // Each case starts again from a valid configuration, so the refusal comes from what is changed
    // after it.
    vz_dsp_config_mfcc_t c = mfcc_config(3, 0.02f, 0.02f);
    cases.push_back({"version 3", c, VZDSP_BLOCK_VERSION_INCORRECT});
    c = mfcc_config(0, 0.02f, 0.02f);
    cases.push_back({"version 0", c, VZDSP_BLOCK_VERSION_INCORRECT});
    c = mfcc_config(2, 0.02f, 0.02f);
    c.axes = 3;
    cases.push_back({"three axes", c, VZDSP_MATRIX_SIZE_MISMATCH});
    c = mfcc_config(2, 0.02f, 0.02f);
    // The configuration asks for 13 coefficients, one more than 12 filters can give.
    c.num_filters = 12;
    cases.push_back({"more coefficients than filters", c, VZDSP_PARAMETER_INVALID});
    c = mfcc_config(2, 0.02f, 0.02f);
    // An odd count is reported with the out-of-memory code, not as an invalid parameter.
    c.num_filters = 31;
    cases.push_back({"odd filter count", c, VZDSP_OUT_OF_MEM});
    c = mfcc_config(2, 0.02f, 0.02f);
    c.high_frequency = 9000;
    cases.push_back({"above half the sampling frequency", c, VZDSP_PARAMETER_INVALID});
    c = mfcc_config(2, 0.02f, 0.02f);
    c.win_size = 0;
    cases.push_back({"empty window", c, VZDSP_PARAMETER_INVALID});
    c = mfcc_config(2, 0.02f, 0.02f);
    // As unsigned 16-bit numbers both become 65534, which is even and so not caught as an odd
    // count.
    c.num_filters = -2;
    c.fft_length = -2;
    cases.push_back(
        {"counts that wrap as 16 bits (a fuzzer's 2 GB filterbank)", c, VZDSP_PARAMETER_INVALID});
    c = mfcc_config(2, 0.02f, 0.02f);
    // Cut to 8 bits, 269 would become 13 and look valid.
    c.num_cepstral = 256 + 13;
    cases.push_back({"more than 255 coefficients", c, VZDSP_MATRIX_SIZE_MISMATCH});

    for (const Case &tc : cases) {
        std::vector<float> x = noisy_sine(16000, 1);
        vz::signal_t signal;
        vz::numpy::signal_from_buffer(x.data(), x.size(), &signal);
        // Room for 50 frames of 269 coefficients, so no case can fail merely because the output is
        // too small.
        vz::matrix_t out(1, 50 * 269);
        vz_dsp_config_mfcc_t config = tc.config;
        EXPECT_EQ(extract_mfcc_features(&signal, &out, &config, 16000.0f), tc.expected) << tc.what;
    }
}

TEST(MfccBlock, TooSmallAnOutputIsRefused) {
    std::vector<float> x(16000, 0.1f);
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(x.data(), x.size(), &signal);
    vz_dsp_config_mfcc_t config = mfcc_config(2, 0.02f, 0.02f);
    // One column short of the 650 needed. The refusal also prints both shapes, and that text is
    // captured and compared.
    vz::matrix_t out(1, 649);
    testing::internal::CaptureStdout();
    EXPECT_EQ(extract_mfcc_features(&signal, &out, &config, 16000.0f), VZDSP_MATRIX_SIZE_MISMATCH);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "out_matrix = 1x649\ncalculated size = 50x13\n");
}

}  // namespace
