/*
 * Checks the label smoother, which turns a run of classification results into one steady answer.
 * Each test builds results from plain score lists, initialises a smoother, feeds it the results in
 * order and frees it. An answer depends on the results before it, so the order of updates matters
 * and each sequence gets a smoother of its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "classifier/vz_classifier_smooth.h"

namespace {

// A result with the given scores and the label table's pointers.
vz_flurn_result_t result_with(std::vector<float> scores) {
    vz_flurn_result_t result = {};
    for (int ix = 0; ix < VZ_CLASSIFIER_LABEL_COUNT; ix++) {
        result.classification[ix].label = vz_classifier_inferencing_categories[ix];
        // Scores left out become 0, so a short list never causes a read past its end.
        result.classification[ix].value = ix < static_cast<int>(scores.size()) ? scores[ix] : 0.0f;
    }
    return result;
}

const std::vector<float> hello = {0, 0, 0.9f, 0, 0};
const std::vector<float> happy = {0, 0.95f, 0, 0, 0};
// The top score, 0.5, stays below the 0.8 passed to init, so this result counts as uncertain.
const std::vector<float> unsure = {0.3f, 0.2f, 0.5f, 0, 0};

struct Sequence {
    const char *what;
    size_t n_readings;
    uint8_t min_readings_same;
    std::vector<std::vector<float>> results;
    // Needs one entry per result, because the loop indexes it by the position in results.
    std::vector<std::string> answers;
};

TEST(Smooth, Sequences) {
    // Places not yet filled weigh as uncertain. In the tie case, two happy results in 5 places
    // still lose to 3 uncertain ones; the third update leaves 2 happy, 2 uncertain and 1 hello,
    // and happy wins.
    const Sequence sequences[] = {
        {"hello gathers readings",
         5,
         3,
         {hello, hello, hello},
         {"uncertain", "uncertain", "hello"}},
        {"hello outlasts two unsure results",
         5,
         3,
         {hello, hello, hello, unsure, unsure},
         {"uncertain", "uncertain", "hello", "hello", "hello"}},
        {"of a tie the lower label wins",
         5,
         2,
         {happy, happy, hello, hello, unsure},
         {"uncertain", "uncertain", "happy", "happy", "happy"}},
        {"two confident labels give the higher one",
         3,
         1,
         {{0, 0.9f, 0.9f, 0, 0}, {0, 0.9f, 0.9f, 0, 0}},
         {"uncertain", "hello"}},
        {"no threshold gives the most frequent kind", 3, 0, {hello, hello}, {"uncertain", "hello"}},
        {"one place answers at once",
         1,
         1,
         {hello, unsure, happy},
         {"hello", "uncertain", "happy"}},
        {"NaN is never confident", 1, 1, {{NAN, 0, 0, 0, 0}}, {"uncertain"}},
    };
    for (const Sequence &s : sequences) {
        vz_classifier_smooth_t smooth;
        vz_classifier_smooth_init(&smooth, s.n_readings, s.min_readings_same, 0.8f, 0.3f);
        for (size_t i = 0; i < s.results.size(); i++) {
            vz_flurn_result_t result = result_with(s.results[i]);
            EXPECT_EQ(std::string(vz_classifier_smooth_update(&smooth, &result)), s.answers[i])
                << s.what << ", update " << i;
        }
        vz_classifier_smooth_free(&smooth);
    }
}

TEST(Smooth, AnswersAreTheResultsOwnLabelPointers) {
    vz_classifier_smooth_t smooth;
    vz_classifier_smooth_init(&smooth, 1, 1, 0.8f, 0.3f);
    vz_flurn_result_t result = result_with(hello);
    // Without std::string this compares addresses, so an equal text stored elsewhere would fail.
    EXPECT_EQ(vz_classifier_smooth_update(&smooth, &result),
              vz_classifier_inferencing_categories[2]);
    vz_classifier_smooth_free(&smooth);
}

// With no places, even a confident result and a required count of 0 give no label.
TEST(Smooth, AnEmptyHistoryIsAlwaysUncertain) {
    vz_classifier_smooth_t smooth;
    vz_classifier_smooth_init(&smooth, 0, 0, 0.8f, 0.3f);
    vz_flurn_result_t result = result_with(hello);
    EXPECT_EQ(std::string(vz_classifier_smooth_update(&smooth, &result)), "uncertain");
    vz_classifier_smooth_free(&smooth);
}

}  // namespace
