// Every target (x86-64, armhf, arm64) must compute the same features, bit for bit, and
// nearly the same scores for the same windows; the committed values were computed once.
// FLURN_WRITE_CROSS_TARGET_FIXTURES=1 writes them anew from this build instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "classifier/vz_run_classifier.h"
#include "classifier/vz_signal_with_axes.h"
#include "dsp/numpy.h"
#include "model-parameters/dsp_blocks.h"
#include "tests/cross_target_windows.h"

namespace {

// Absolute limit for each score. Features get no such margin and are compared by their bits.
constexpr float SCORE_TOLERANCE = 1e-5f;

// The features of one window, gathered from every block of the table as classification does.
std::vector<float> features_of(const cross_target::window_t &window) {
    std::vector<float> raw = cross_target::as_floats(window.samples);
    vz::signal_t signal;
    EXPECT_EQ(vz::numpy::signal_from_buffer(raw.data(), raw.size(), &signal), 0);
    std::vector<float> features(cross_target::FEATURE_COUNT, 0.0f);
    // Blocks write one after another into a single vector, in table order. Their output counts
    // must add up to no more than FEATURE_COUNT, or the last view would reach past the end.
    size_t offset = 0;
    for (size_t ix = 0; ix < vz_dsp_blocks_size; ix++) {
        const vz_model_dsp_t &block = vz_dsp_blocks[ix];
        // The view has no storage of its own: what the block writes lands directly in the returned
        // vector.
        vz::matrix_t view(1, static_cast<uint32_t>(block.n_output_features),
                          features.data() + offset);
        SignalWithAxes block_signal(&signal, block.axes, block.axes_size);
        EXPECT_EQ(block.extract_fn(block_signal.get_signal(), &view, block.config,
                                   static_cast<float>(VZ_CLASSIFIER_FREQUENCY)),
                  0);
        offset += block.n_output_features;
    }
    return features;
}

// The features are taken by value because the matrix points into them and needs writable memory;
// the caller's vector stays as it was.
std::vector<float> scores_of(std::vector<float> features) {
    vz::matrix_t matrix(1, static_cast<uint32_t>(features.size()), features.data());
    vz_flurn_result_t result = {};
    EXPECT_EQ(run_inference(&matrix, &result, false), VZ_FLURN_OK);
    std::vector<float> scores;
    for (const vz_flurn_result_classification_t &entry : result.classification) {
        scores.push_back(entry.value);
    }
    return scores;
}

// Float comparison would accept 0.0 for -0.0 and reject a NaN equal to itself; comparing bits does
// neither.
uint32_t bits_of(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Features are written as raw floats in the byte order of the machine, window after window without
// separators. Scores are text, one line per window with its name first. The comparison finds a
// window by its position, so changing the order of windows() calls for new fixtures.
void write_fixtures() {
    std::ofstream features_out(cross_target::features_path(), std::ios::binary);
    std::ofstream scores_out(cross_target::scores_path());
    for (const cross_target::window_t &window : cross_target::windows()) {
        std::vector<float> features = features_of(window);
        features_out.write(reinterpret_cast<const char *>(features.data()),
                           static_cast<std::streamsize>(features.size() * sizeof(float)));
        scores_out << window.name;
        for (float score : scores_of(features)) {
            char text[32];
            // Nine significant digits are enough to read back any float exactly.
            snprintf(text, sizeof(text), " %.9g", static_cast<double>(score));
            scores_out << text;
        }
        scores_out << "\n";
    }
    ASSERT_TRUE(features_out.good() && scores_out.good());
}

TEST(CrossTarget, FeaturesMatchBitForBitAndScoresClosely) {
    // Only the presence of the variable counts, so even a value of 0 writes the fixtures.
    if (std::getenv("FLURN_WRITE_CROSS_TARGET_FIXTURES")) {
        write_fixtures();
        GTEST_SKIP() << "wrote " << cross_target::features_path() << " and "
                     << cross_target::scores_path();
    }
    std::vector<float> expected_features = cross_target::read_expected_features();
    std::vector<std::vector<float>> expected_scores = cross_target::read_expected_scores();
    // Stopping here keeps the code below from indexing into data that could not be read.
    ASSERT_FALSE(expected_features.empty()) << cross_target::features_path();
    ASSERT_FALSE(expected_scores.empty()) << cross_target::scores_path();

    std::vector<cross_target::window_t> windows = cross_target::windows();
    for (size_t w = 0; w < windows.size(); w++) {
        SCOPED_TRACE(windows[w].name);
        std::vector<float> features = features_of(windows[w]);
        const float *expected = expected_features.data() + w * cross_target::FEATURE_COUNT;
        size_t mismatches = 0;
        size_t first = 0;
        for (size_t ix = 0; ix < features.size(); ix++) {
            if (bits_of(features[ix]) != bits_of(expected[ix])) {
                // Only the first differing index is kept, so a window with thousands of
                // differences gives one message with their number and one example.
                first = mismatches == 0 ? ix : first;
                mismatches++;
            }
        }
        EXPECT_EQ(mismatches, 0u) << "first at feature " << first << ": "
                                  << testing::PrintToString(features[first]) << " instead of "
                                  << testing::PrintToString(expected[first]);

        // Scores come from the features just computed, not the committed ones, so a feature
        // mismatch can also show up here.
        std::vector<float> scores = scores_of(features);
        for (size_t ix = 0; ix < cross_target::SCORE_COUNT; ix++) {
            EXPECT_NEAR(scores[ix], expected_scores[w][ix], SCORE_TOLERANCE)
                << vz_classifier_inferencing_categories[ix];
        }
    }
}

}  // namespace
