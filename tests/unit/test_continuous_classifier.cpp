/*
 * Feeds one-second slices of seeded noise to the continuous classifier and compares its scores
 * with those of a window assembled by hand. The expected path extracts each slice, joins the
 * features, normalises them as a whole and runs inference directly. Both paths share the
 * extractor's sample cache and the global block table, so the fixture installs its own block,
 * empties the cache and restores the table afterwards. Further tests cover score smoothing,
 * refused blocks with their printed messages, and the smoothing filter alone.
 */
#include <gtest/gtest.h>

#include "tests/unit/audio_fixtures.h"

#include <random>
#include <string>
#include <vector>

#include "classifier/vz_run_classifier.h"
#include "classifier/vz_run_dsp.h"
#include "dsp/numpy.h"
#include "dsp/speechpy/processing.h"
#include "model-parameters/dsp_blocks.h"

namespace {

// One second of audio per slice: 50 MFCC frames of 13 coefficients, 650 features.
vz_dsp_config_mfcc_t slice_config() {
    return mfcc_config(2, 0.02f, 0.02f);
}

class ContinuousClassifier : public testing::Test {
protected:
    void SetUp() override {
        // The table is global to the process, so the entry is kept whole for TearDown to put back;
        // otherwise later tests would run with this fixture's block.
        saved_ = vz_dsp_blocks[0];
        config_ = slice_config();
        vz_dsp_blocks[0].n_output_features = 650;
        vz_dsp_blocks[0].extract_fn = extract_mfcc_features;
        vz_dsp_blocks[0].config = &config_;
        vz_dsp_blocks[0].axes = axes_;
        vz_dsp_blocks[0].axes_size = 1;
        empty_mfcc_cache();
        // Clears the slices collected so far, so that each test starts with an empty window.
        run_classifier_init();
    }
    void TearDown() override { vz_dsp_blocks[0] = saved_; }

    // A stride below one sample frames every sample of a slice: no tail is carried on.
    void empty_mfcc_cache() {
        std::vector<float> x(1000, 0.1f);
        vz::signal_t signal;
        vz::numpy::signal_from_buffer(x.data(), x.size(), &signal);
        vz_dsp_config_mfcc_t config = slice_config();
        config.frame_length = 0.025f;
        // At 16000 Hz this is 0.8 of a sample.
        config.frame_stride = 0.00005f;
        vz::matrix_t out(1, 13 * 1000);
        ASSERT_EQ(extract_mfcc_per_slice_features(&signal, &out, &config, 16000.0f), VZDSP_OK);
    }

    // The same seed gives the same samples, which lets feed and slice_features work on identical
    // audio.
    static std::vector<float> slice(unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        std::vector<float> x(16000);
        for (float &v : x) {
            v = sample(rng);
        }
        return x;
    }

    // Goes through the same stateful extractor as the classifier. Frames of 320 samples every 320
    // cover the 16000 samples exactly 50 times, so no samples are left to change the next slice.
    static std::vector<float> slice_features(unsigned seed) {
        std::vector<float> x = slice(seed);
        vz::signal_t signal;
        vz::numpy::signal_from_buffer(x.data(), x.size(), &signal);
        vz_dsp_config_mfcc_t config = slice_config();
        vz::matrix_t out(1, 650);
        EXPECT_EQ(extract_mfcc_per_slice_features(&signal, &out, &config, 16000.0f), VZDSP_OK);
        return std::vector<float>(out.buffer, out.buffer + 650);
    }

    // The scores for a window of slices `first` to `first` + 8, normalised as a whole.
    static std::vector<float> expected_scores(unsigned first) {
        vz::matrix_t window(1, VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE);
        // Nine slices fill 5850 of the 6435 features, or 450 of the 495 rows. The last 45 rows
        // stay as the matrix was created.
        for (unsigned k = 0; k < 9; k++) {
            std::vector<float> f = slice_features(first + k);
            std::copy(f.begin(), f.end(), window.buffer + 650 * k);
        }
        // Normalisation works down each coefficient's column, so the flat window is viewed as 495
        // frames of 13. The shape is set back to one row before inference.
        window.rows = 495;
        window.cols = 13;
        EXPECT_EQ(vz::speechpy::processing::cmvnw(&window, 101, true, false), VZDSP_OK);
        window.rows = 1;
        window.cols = VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE;
        vz_flurn_result_t result = {};
        EXPECT_EQ(run_inference(&window, &result, false), VZ_FLURN_OK);
        std::vector<float> scores;
        for (const auto &c : result.classification) {
            scores.push_back(c.value);
        }
        return scores;
    }

    static VZ_FLURN_ERROR feed(unsigned seed, vz_flurn_result_t *result, bool enable_maf) {
        std::vector<float> x = slice(seed);
        vz::signal_t signal;
        vz::numpy::signal_from_buffer(x.data(), x.size(), &signal);
        return run_classifier_continuous(&signal, result, false, enable_maf);
    }

    // The value -7 is no possible probability, and the labels start as null. A call that only
    // collects a slice can thus be told from one that wrote scores.
    static vz_flurn_result_t untouched() {
        vz_flurn_result_t result = {};
        for (auto &c : result.classification) {
            c.value = -7.0f;
        }
        return result;
    }

    vz_model_dsp_t saved_;
    // The block table holds pointers to config_ and axes_, so they live in the fixture and outlast
    // every call of the test.
    vz_dsp_config_mfcc_t config_;
    uint8_t axes_[1] = {0};
};

TEST_F(ContinuousClassifier, EightSlicesCollectThenEverySliceClassifies) {
    const std::vector<float> first_window = expected_scores(1);
    const std::vector<float> second_window = expected_scores(2);
    // Computing the expected scores ran the per-slice extractor, so its cache is emptied again
    // before the classifier uses it.
    empty_mfcc_cache();

    // The second round must repeat the first exactly, which shows that run_classifier_init drops
    // the window left by the round before.
    for (int round = 0; round < 2; round++) {
        for (unsigned seed = 1; seed <= 8; seed++) {
            vz_flurn_result_t result = untouched();
            ASSERT_EQ(feed(seed, &result, false), VZ_FLURN_OK);
            EXPECT_EQ(result.classification[0].label, nullptr) << "slice " << seed;
            EXPECT_EQ(result.classification[0].value, -7.0f) << "slice " << seed;
        }
        // The ninth slice fills the window (5850 > 6435 - 650) and is classified.
        vz_flurn_result_t result = untouched();
        ASSERT_EQ(feed(9, &result, false), VZ_FLURN_OK);
        for (int ix = 0; ix < VZ_CLASSIFIER_LABEL_COUNT; ix++) {
            EXPECT_EQ(result.classification[ix].label, vz_classifier_inferencing_categories[ix]);
            // Exact equality is meant: both paths run the same computation on the same samples.
            EXPECT_EQ(result.classification[ix].value, first_window[ix]) << "round " << round;
        }
        // The window slid by one slice: slices 2 to 10.
        ASSERT_EQ(feed(10, &result, false), VZ_FLURN_OK);
        for (int ix = 0; ix < VZ_CLASSIFIER_LABEL_COUNT; ix++) {
            EXPECT_EQ(result.classification[ix].value, second_window[ix]) << "round " << round;
        }
        run_classifier_init();
    }
}

TEST_F(ContinuousClassifier, MovingAverageOfTheLastTwoClassifications) {
    const std::vector<float> a = expected_scores(1);
    const std::vector<float> b = expected_scores(2);
    empty_mfcc_cache();

    vz_flurn_result_t result = untouched();
    for (unsigned seed = 1; seed <= 8; seed++) {
        ASSERT_EQ(feed(seed, &result, true), VZ_FLURN_OK);
    }
    ASSERT_EQ(feed(9, &result, true), VZ_FLURN_OK);
    for (int ix = 0; ix < VZ_CLASSIFIER_LABEL_COUNT; ix++) {
        // The filter divides by two from the start and counts the missing earlier score as zero,
        // so the first classification comes out halved. The eight collecting calls add nothing to
        // the average.
        EXPECT_EQ(result.classification[ix].value, a[ix] * 0.5f);
    }
    ASSERT_EQ(feed(10, &result, true), VZ_FLURN_OK);
    for (int ix = 0; ix < VZ_CLASSIFIER_LABEL_COUNT; ix++) {
        EXPECT_EQ(result.classification[ix].value, (a[ix] + b[ix]) * 0.5f);
    }
}

// One slice is enough for each case, as a refusal comes long before the window is full. The result
// code is the same throughout, so the printed message tells the causes apart. The count 6436 is
// one more than the whole feature window holds.
TEST_F(ContinuousClassifier, RefusedBlocks) {
    struct Case {
        const char *what;
        size_t n_output_features;
        vz_extract_fn_t extract_fn;
        uint16_t version;
        VZ_FLURN_ERROR expected;
        std::string message;
    };
    const Case cases[] = {
        {"image block", 650, extract_image_features, 2, VZ_FLURN_DSP_ERROR,
         "ERR: Unknown extract function, only MFCC, MFE and spectrogram supported\n"},
        {"too many features", 6436, extract_mfcc_features, 2, VZ_FLURN_DSP_ERROR,
         "ERR: Would write outside feature buffer\n"},
        {"failing block", 650, extract_mfcc_features, 3, VZ_FLURN_DSP_ERROR,
         "ERR: Failed to run DSP process (-1013)\n"},
    };
    vz_dsp_config_image_t image = {1, 1, "RGB"};
    for (const Case &c : cases) {
        // Each case sets every field that another case changes, so their order does not matter.
        vz_dsp_blocks[0].n_output_features = c.n_output_features;
        vz_dsp_blocks[0].extract_fn = c.extract_fn;
        config_.implementation_version = c.version;
        vz_dsp_blocks[0].config = c.extract_fn == extract_image_features
                                      ? static_cast<void *>(&image)
                                      : static_cast<void *>(&config_);
        vz_flurn_result_t result = untouched();
        testing::internal::CaptureStdout();
        EXPECT_EQ(feed(1, &result, false), c.expected) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.what;
    }
}

TEST(MovingAverageFilter, MeanOfTheCurrentAndThePreviousScore) {
    vz_flurn_maf maf = {};
    clear_moving_average_filter(&maf);
    EXPECT_EQ(run_moving_average_filter(&maf, 0.4f), 0.2f);
    // The window holds two scores: 0.4 and 0.8 average to 0.6, then 0.8 and 0.2 to 0.5. After
    // clearing, 0.5 is again averaged with zero and gives 0.25.
    EXPECT_EQ(run_moving_average_filter(&maf, 0.8f), (0.4f + 0.8f) * 0.5f);
    EXPECT_NEAR(run_moving_average_filter(&maf, 0.2f), 0.5f, 1e-7f);
    clear_moving_average_filter(&maf);
    EXPECT_EQ(run_moving_average_filter(&maf, 0.5f), 0.25f);
}

}  // namespace
