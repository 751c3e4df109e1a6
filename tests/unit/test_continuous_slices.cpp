#include <gtest/gtest.h>

#include "tests/unit/audio_fixtures.h"

#include <random>
#include <vector>

#include "classifier/vz_model_types.h"
#include "classifier/vz_run_dsp.h"
#include "dsp/numpy.h"
#include "dsp/speechpy/feature.h"

namespace {

// Frames of one per-slice call, or the error it returned.
int slice_frames(vz_extract_fn_t extract, std::vector<float> &slice, void *config, uint32_t cols,
                 std::vector<float> *features = nullptr) {
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(slice.data(), slice.size(), &signal);
    vz::matrix_t out(1, 20000);
    int ret = extract(&signal, &out, config, 16000.0f);
    if (ret != VZDSP_OK) {
        return ret;
    }
    EXPECT_EQ(out.rows, 1u);
    EXPECT_EQ(out.cols % cols, 0u);
    if (features) {
        features->assign(out.buffer, out.buffer + out.cols);
    }
    return static_cast<int>(out.cols / cols);
}

// A stride below one sample frames every sample, so nothing is left over for the next slice.
void empty_mfcc_cache() {
    std::vector<float> x(1000, 0.1f);
    vz_dsp_config_mfcc_t config = mfcc_config(2, 0.025f, 0.00005f);
    ASSERT_GT(slice_frames(extract_mfcc_per_slice_features, x, &config, 13), 0);
}

// The slice pre-emphasised as the extractor sees it: its first sample against its last.
std::vector<float> preemphasized(const std::vector<float> &x) {
    std::vector<float> y(x.size());
    for (size_t n = 0; n < x.size(); n++) {
        y[n] = x[n] - (n == 0 ? x.back() : x[n - 1]) * 0.98f;
    }
    return y;
}

std::vector<float> mfcc_of(std::vector<float> samples, size_t frames, float frame_length,
                           float frame_stride) {
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(samples.data(), samples.size(), &signal);
    vz::matrix_t out(frames, 13);
    EXPECT_EQ(vz::speechpy::feature::mfcc(&out, &signal, 16000, frame_length, frame_stride, 13, 32,
                                          256, 0, 0, true, 2),
              VZDSP_OK);
    return std::vector<float>(out.buffer, out.buffer + frames * 13);
}

TEST(ContinuousSlices, MfccCarriesTheUnreadTailIntoTheNextSlice) {
    empty_mfcc_cache();
    vz_dsp_config_mfcc_t config = mfcc_config(2, 0.025f, 0.01f);
    std::vector<float> first = random_samples(4000, 1);
    std::vector<float> second = random_samples(4000, 2);
    std::vector<float> third = random_samples(4000, 3);

    // 23 frames end at sample 3920; samples 3920 to 3999 are kept.
    std::vector<float> features;
    ASSERT_EQ(slice_frames(extract_mfcc_per_slice_features, first, &config, 13, &features), 23);
    EXPECT_EQ(features, mfcc_of(preemphasized(first), 23, 0.025f, 0.01f));

    // 80 kept samples and 4000 new ones: 24 frames that end exactly at the end.
    ASSERT_EQ(slice_frames(extract_mfcc_per_slice_features, second, &config, 13, &features), 24);
    const std::vector<float> first_emphasized = preemphasized(first);
    std::vector<float> joined(first_emphasized.begin() + 3920, first_emphasized.end());
    std::vector<float> second_emphasized = preemphasized(second);
    joined.insert(joined.end(), second_emphasized.begin(), second_emphasized.end());
    ASSERT_EQ(joined.size(), 4080u);
    EXPECT_EQ(features, mfcc_of(joined, 24, 0.025f, 0.01f));

    // Nothing was kept, so the third slice is framed like the first.
    ASSERT_EQ(slice_frames(extract_mfcc_per_slice_features, third, &config, 13, &features), 23);
    EXPECT_EQ(features, mfcc_of(preemphasized(third), 23, 0.025f, 0.01f));
}

TEST(ContinuousSlices, MfccFramesThatTileTheSliceKeepNothing) {
    empty_mfcc_cache();
    vz_dsp_config_mfcc_t config = mfcc_config(2, 0.02f, 0.01f);
    for (unsigned seed = 10; seed < 13; seed++) {
        std::vector<float> slice = random_samples(4000, seed);
        std::vector<float> features;
        ASSERT_EQ(slice_frames(extract_mfcc_per_slice_features, slice, &config, 13, &features), 24);
        EXPECT_EQ(features, mfcc_of(preemphasized(slice), 24, 0.02f, 0.01f));
    }
}

vz_dsp_config_spectrogram_t spectrogram_config(uint16_t version, float frame_length) {
    return {version, 1, frame_length, 0.01f, 128, true};
}

// The only test that makes version-1 spectrogram calls: the first such call of the process
// frames its slice alone, every later one frames it further.
TEST(ContinuousSlices, SpectrogramVersion1SlicesAddUpToTheWindowsFrames) {
    // Frames of 320 samples every 160: the first slice gives floor((4000 - 320) / 160) = 23
    // frames; later ones are framed 320 samples past their end, which their source serves
    // from the recording that goes on: 25 each, 98 in all, as for the whole window.
    vz_dsp_config_spectrogram_t config = spectrogram_config(1, 0.02f);
    std::vector<float> recording = random_samples(16000 + 320, 40);
    const int expected[] = {23, 25, 25, 25};
    for (size_t call = 0; call < 4; call++) {
        vz::signal_t slice;
        vz::numpy::signal_from_buffer(recording.data() + 4000 * call,
                                      recording.size() - 4000 * call, &slice);
        slice.total_length = 4000;
        vz::matrix_t out(1, 20000);
        ASSERT_EQ(extract_spectrogram_per_slice_features(&slice, &out, &config, 16000.0f),
                  VZDSP_OK);
        EXPECT_EQ(out.cols, expected[call] * 65u) << "call " << call;
        EXPECT_EQ(slice.total_length, 4000u);
    }

    // A source holding only the slice itself refuses the frames that reach past it.
    std::vector<float> alone = random_samples(4000, 41);
    testing::internal::CaptureStdout();
    EXPECT_EQ(slice_frames(extract_spectrogram_per_slice_features, alone, &config, 65),
              VZDSP_OUT_OF_BOUNDS);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERR: Spectrogram failed (-1010)\n");
}

TEST(ContinuousSlices, Version2SlicesAreFramedOnTheirOwn) {
    vz_dsp_config_spectrogram_t spectrogram = spectrogram_config(2, 0.02f);
    vz_dsp_config_mfe_t mfe = {2, 1, 0.02f, 0.01f, 40, 256, 0, 0, 101};
    for (int call = 0; call < 3; call++) {
        std::vector<float> slice = random_samples(4000, 40 + call);
        EXPECT_EQ(slice_frames(extract_spectrogram_per_slice_features, slice, &spectrogram, 65),
                  24);

        // Not normalised: the mel energies themselves.
        std::vector<float> features;
        ASSERT_EQ(slice_frames(extract_mfe_per_slice_features, slice, &mfe, 40, &features), 24);
        vz::signal_t signal;
        vz::numpy::signal_from_buffer(slice.data(), slice.size(), &signal);
        vz::matrix_t expected(24, 40), energies(24, 1);
        ASSERT_EQ(vz::speechpy::feature::mfe(&expected, &energies, &signal, 16000, 0.02f, 0.01f, 40,
                                             256, 300, 8000, 2),
                  VZDSP_OK);
        EXPECT_EQ(features, std::vector<float>(expected.buffer, expected.buffer + 960));
    }
}

TEST(ContinuousSlices, RefusalsOfTheOneShotBlocks) {
    std::vector<float> slice = random_samples(4000, 50);
    vz_dsp_config_mfcc_t version3 = mfcc_config(2, 0.02f, 0.01f);
    version3.implementation_version = 3;
    EXPECT_EQ(slice_frames(extract_mfcc_per_slice_features, slice, &version3, 13),
              VZDSP_BLOCK_VERSION_INCORRECT);
    vz_dsp_config_spectrogram_t two_axes = spectrogram_config(2, 0.02f);
    two_axes.axes = 2;
    EXPECT_EQ(slice_frames(extract_spectrogram_per_slice_features, slice, &two_axes, 65),
              VZDSP_MATRIX_SIZE_MISMATCH);
    vz_dsp_config_mfe_t too_high = {2, 1, 0.02f, 0.01f, 40, 256, 0, 9000, 101};
    EXPECT_EQ(slice_frames(extract_mfe_per_slice_features, slice, &too_high, 40),
              VZDSP_PARAMETER_INVALID);
}

}  // namespace
