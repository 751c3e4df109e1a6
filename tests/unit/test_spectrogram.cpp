/*
 * Checks the spectrogram feature block from raw window to scaled features. A helper runs the block
 * on a window and keeps its return code, printed text, final shapes and features, and a slow
 * double-precision DFT supplies the expected values. Other tests call the unscaled spectrogram,
 * the buffer size functions or the block table directly. With the usual settings, 16000 samples
 * give 99 frames of 65 bins, or 6435 features in one row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "classifier/vz_run_dsp.h"
#include "dsp/numpy.h"
#include "dsp/speechpy/feature.h"
#include "model-parameters/dsp_blocks.h"

namespace {

using vz::matrix_t;
using vz::numpy;

// Filled by position, so it must follow the field order of the struct. At 16000 Hz a frame is 320
// samples and the stride 160, while the FFT takes only 128 samples of each frame.
vz_dsp_config_spectrogram_t config_of_this_build() {
    return vz_dsp_config_spectrogram_t{2, 1, 0.02f, 0.01f, 128, true};
}

// The same seed repeats the window on one standard library, but another may map the generator to
// floats differently. Expected values are therefore computed from the window and not stored.
std::vector<float> random_window(size_t samples, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> window(samples);
    for (float &v : window) {
        v = dist(rng);
    }
    return window;
}

// Copies of what the block left behind, since the signal and the matrix end with the helper.
struct Extracted {
    int ret;
    std::vector<float> features;
    uint32_t rows;
    uint32_t cols;
    size_t signal_length;
    std::string printed;
};

// The window is taken by value so that its data outlives the signal built on its pointer. The
// default capacity is 99 * 65.
Extracted extract(std::vector<float> window, vz_dsp_config_spectrogram_t config,
                  uint32_t capacity = 6435) {
    vz::signal_t signal;
    numpy::signal_from_buffer(window.data(), window.size(), &signal);
    matrix_t output(1, capacity);
    // Capture must be ended by GetCapturedStdout before another one starts, so no fatal assertion
    // may sit between the two.
    testing::internal::CaptureStdout();
    Extracted result;
    result.ret = extract_spectrogram_features(&signal, &output, &config, 16000.0f);
    result.printed = testing::internal::GetCapturedStdout();
    result.rows = output.rows;
    result.cols = output.cols;
    // Copies the full capacity, because the block may lower cols. Entries past cols are not
    // features.
    result.features.assign(output.buffer, output.buffer + capacity);
    result.signal_length = signal.total_length;
    return result;
}

// Power of every 128-point frame every 160 samples by a direct DFT in double, zeros replaced
// by the single-precision epsilon, then scaled together to 0..1.
std::vector<double> reference_features(const std::vector<float> &window, size_t frames) {
    const double pi = 3.14159265358979323846;
    std::vector<double> power;
    for (size_t f = 0; f < frames; f++) {
        for (size_t k = 0; k <= 64; k++) {
            double re = 0.0, im = 0.0;
            for (size_t n = 0; n < 128; n++) {
                // Reducing k * n modulo 128 keeps the angle within one turn, which loses no
                // precision to large arguments.
                double angle = -2.0 * pi * static_cast<double>(k * n % 128) / 128.0;
                re += window[f * 160 + n] * std::cos(angle);
                im += window[f * 160 + n] * std::sin(angle);
            }
            double p = (re * re + im * im) / 128.0;
            power.push_back(p == 0.0 ? FLT_EPSILON : p);
        }
    }
    auto [lowest, highest] = std::minmax_element(power.begin(), power.end());
    // Both values are copied out before the loop, which overwrites the elements that the iterators
    // point to.
    double low = *lowest, range = *highest - *lowest;
    for (double &p : power) {
        p = (p - low) / range;
    }
    return power;
}

TEST(Spectrogram, WindowOfThisBuildMatchesDirectDft) {
    const unsigned seed = 2024;
    std::vector<float> window = random_window(16000, seed);
    Extracted result = extract(window, config_of_this_build());
    ASSERT_EQ(result.ret, VZDSP_OK);
    EXPECT_EQ(result.rows, 1u);
    EXPECT_EQ(result.cols, 6435u);
    EXPECT_EQ(result.signal_length, 16000u);
    EXPECT_EQ(result.printed, "");

    std::vector<double> expected = reference_features(window, 99);
    // Features lie frame by frame, so index 70 is bin 5 of frame 1.
    for (size_t ix = 0; ix < expected.size(); ix++) {
        ASSERT_NEAR(result.features[ix], expected[ix], 2e-5)
            << "seed " << seed << " frame " << ix / 65 << " bin " << ix % 65;
    }
    // The lowest power less itself is exactly 0, but the highest may carry rounding from the
    // scaling.
    EXPECT_EQ(*std::min_element(result.features.begin(), result.features.end()), 0.0f);
    EXPECT_NEAR(*std::max_element(result.features.begin(), result.features.end()), 1.0f, 1e-6f);
}

TEST(Spectrogram, VersionOneDropsAFrameAndShortensTheSignal) {
    vz_dsp_config_spectrogram_t config = config_of_this_build();
    config.implementation_version = 1;
    std::vector<float> window = random_window(16000, 7);
    Extracted result = extract(window, config);
    ASSERT_EQ(result.ret, VZDSP_OK);
    EXPECT_EQ(result.rows, 1u);
    EXPECT_EQ(result.cols, 98u * 65u);
    // One stride of 160 samples shorter than the window.
    EXPECT_EQ(result.signal_length, 15840u);
    // The scaling takes its lowest and highest power from these 98 frames alone, so the first part
    // of a 99-frame reference would not do.
    std::vector<double> expected = reference_features(window, 98);
    for (size_t ix = 0; ix < expected.size(); ix++) {
        ASSERT_NEAR(result.features[ix], expected[ix], 2e-5) << ix;
    }
}

TEST(Spectrogram, ImpulseFillsTheFirstFrameOnly) {
    std::vector<float> window(16000, 0.0f);
    window[0] = 1.0f;

    vz::signal_t signal;
    numpy::signal_from_buffer(window.data(), window.size(), &signal);
    matrix_t power(99, 65);
    // Called directly to see the powers before scaling. An impulse has magnitude 1 in every bin,
    // so frame 0 holds 1 / 128 = 0.0078125. Frame 1 starts at sample 160 and sees only zeros,
    // which become the epsilon.
    ASSERT_EQ(vz::speechpy::feature::spectrogram(&power, &signal, 16000, 0.02f, 0.01f, 128, 2),
              VZDSP_OK);
    for (size_t ix = 0; ix < 6435; ix++) {
        EXPECT_EQ(power.buffer[ix], ix < 65 ? 0.0078125f : FLT_EPSILON) << ix;
    }

    Extracted result = extract(window, config_of_this_build());
    ASSERT_EQ(result.ret, VZDSP_OK);
    for (size_t ix = 0; ix < 6435; ix++) {
        if (ix < 65) {
            EXPECT_NEAR(result.features[ix], 1.0f, 1e-6f) << ix;
        } else {
            // Exact, since these powers are themselves the minimum that is subtracted.
            EXPECT_EQ(result.features[ix], 0.0f) << ix;
        }
    }
}

// Every power becomes the same epsilon, so the range is 0 and the scaling yields NaN. The call
// still returns VZDSP_OK, so the return code does not tell a caller about silence.
TEST(Spectrogram, SilentWindowGivesNaNEverywhere) {
    Extracted result = extract(std::vector<float>(16000, 0.0f), config_of_this_build());
    ASSERT_EQ(result.ret, VZDSP_OK);
    EXPECT_EQ(result.cols, 6435u);
    EXPECT_TRUE(std::all_of(result.features.begin(), result.features.end(),
                            [](float v) { return std::isnan(v); }));
}

TEST(Spectrogram, OutputMatrixMustHoldEveryFeature) {
    // One feature short: the block reports both sizes and leaves the shape of the matrix as it
    // was.
    Extracted too_small = extract(random_window(16000, 1), config_of_this_build(), 6434);
    EXPECT_EQ(too_small.ret, VZDSP_MATRIX_SIZE_MISMATCH);
    EXPECT_EQ(too_small.printed, "out_matrix = 1x6434\ncalculated size = 99x65\n");
    EXPECT_EQ(too_small.rows, 1u);
    EXPECT_EQ(too_small.cols, 6434u);

    Extracted larger = extract(random_window(16000, 1), config_of_this_build(), 7000);
    EXPECT_EQ(larger.ret, VZDSP_OK);
    EXPECT_EQ(larger.rows, 1u);
    // Spare room is accepted, and cols is lowered to the number of features written.
    EXPECT_EQ(larger.cols, 6435u);
    EXPECT_EQ(larger.printed, "");

    Extracted one_short = extract(random_window(15999, 1), config_of_this_build());
    EXPECT_EQ(one_short.ret, VZDSP_OK);
    // A frame counts only if all its 320 samples are there, though the FFT reads 128: (15999 -
    // 320) / 160 rounds down to 97, plus one is 98.
    EXPECT_EQ(one_short.cols, 98u * 65u);
}

TEST(Spectrogram, RefusedConfigurationsAndSignals) {
    vz_dsp_config_spectrogram_t three_axes = config_of_this_build();
    three_axes.axes = 3;
    Extracted result = extract(random_window(16000, 1), three_axes);
    EXPECT_EQ(result.ret, VZDSP_MATRIX_SIZE_MISMATCH);
    // An unsupported axis count is refused without a message, unlike the two failures below.
    EXPECT_EQ(result.printed, "");

    Extracted empty = extract({}, config_of_this_build());
    EXPECT_EQ(empty.ret, VZDSP_SIGNAL_SIZE_MISMATCH);
    EXPECT_EQ(empty.printed, "ERR: Spectrogram failed (-1003)\n");

    vz_dsp_config_spectrogram_t no_stride = config_of_this_build();
    no_stride.frame_stride = 0.0f;
    Extracted unframed = extract(random_window(16000, 1), no_stride);
    EXPECT_EQ(unframed.ret, VZDSP_PARAMETER_INVALID);
    EXPECT_EQ(unframed.printed, "ERR: Spectrogram failed (-1008)\n");
}

TEST(Spectrogram, PassesOnErrorsOfTheSignal) {
    vz::signal_t failing;
    failing.total_length = 16000;
    failing.get_data = [](size_t offset, size_t, float *) {
        // Reads from sample 800 on fail, so the error appears partway through the window. The
        // buffer is left unwritten, which is fine here because only the error code and message are
        // checked.
        return offset < 800 ? VZDSP_OK : VZDSP_OUT_OF_BOUNDS;
    };
    matrix_t output(1, 6435);
    vz_dsp_config_spectrogram_t config = config_of_this_build();
    testing::internal::CaptureStdout();
    int ret = extract_spectrogram_features(&failing, &output, &config, 16000.0f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERR: Spectrogram failed (-1010)\n");
    EXPECT_EQ(ret, VZDSP_OUT_OF_BOUNDS);
}

TEST(Spectrogram, RowsAndColumnsMustMatchTheFrames) {
    std::vector<float> window = random_window(16000, 3);
    vz::signal_t signal;
    numpy::signal_from_buffer(window.data(), window.size(), &signal);
    // One row short of the 99 frames; 98 would fit version 1, but the last argument asks for
    // version 2.
    matrix_t wrong_rows(98, 65);
    EXPECT_EQ(vz::speechpy::feature::spectrogram(&wrong_rows, &signal, 16000, 0.02f, 0.01f, 128, 2),
              VZDSP_MATRIX_SIZE_MISMATCH);
    // A 128-point FFT has 128 / 2 + 1 = 65 bins, so 64 columns are one short.
    matrix_t wrong_cols(99, 64);
    EXPECT_EQ(vz::speechpy::feature::spectrogram(&wrong_cols, &signal, 16000, 0.02f, 0.01f, 128, 2),
              VZDSP_MATRIX_SIZE_MISMATCH);
}

TEST(Spectrogram, BufferSizesCountFramesAndColumns) {
    vz::matrix_size_t mfe =
        vz::speechpy::feature::calculate_mfe_buffer_size(16000, 16000, 0.02f, 0.01f, 40, 2);
    // (16000 - 320) / 160 + 1 = 99 under version 2; version 1 gives one fewer, as the MFCC call
    // shows.
    EXPECT_EQ(mfe.rows, 99u);
    EXPECT_EQ(mfe.cols, 40u);
    vz::matrix_size_t mfcc =
        vz::speechpy::feature::calculate_mfcc_buffer_size(16000, 16000, 0.02f, 0.01f, 13, 1);
    EXPECT_EQ(mfcc.rows, 98u);
    EXPECT_EQ(mfcc.cols, 13u);
    // The frame count is kept to 16 bits: 69999 frames of one sample come out as 4463.
    vz::matrix_size_t wrapped =
        vz::speechpy::feature::calculate_mfe_buffer_size(70000, 1000, 0.001f, 0.001f, 1, 1);
    EXPECT_EQ(wrapped.rows, 70000u - 65536u - 1u);
}

TEST(Spectrogram, BlockTableRunsThisBlock) {
    std::vector<float> window = random_window(16000, 11);
    vz::signal_t signal;
    numpy::signal_from_buffer(window.data(), window.size(), &signal);
    // Fatal on purpose, since the next line reads entry 0 of the table.
    ASSERT_EQ(vz_dsp_blocks_size, 1u);
    // Sized from the table's own count, so a count below the 6435 features would make the
    // extraction fail.
    matrix_t output(1, static_cast<uint32_t>(vz_dsp_blocks[0].n_output_features));
    ASSERT_EQ(vz_dsp_blocks[0].extract_fn(&signal, &output, vz_dsp_blocks[0].config, 16000.0f),
              VZDSP_OK);
    EXPECT_EQ(output.cols, 6435u);
}

}  // namespace
