// The runner of every target prints the committed features in its debug dump and replies
// with the committed scores, for the same windows as the in-process check.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cross_target_windows.h"
#include "tests/e2e/runner_process.h"

namespace {

// Sends each committed window to one running runner process over standard input and checks both
// its printed features and its scores. A hello goes first, because its reply supplies the labels
// under which the scores are looked up later. Each window is then one classify request with debug
// on. Lines are read until the JSON reply arrives, and the features line is kept on the way.
// Features are compared as printed text, scores as numbers within the tolerance.
constexpr float SCORE_TOLERANCE = 1e-5f;
const std::string FEATURES_LINE_START = "Features (";
const std::string FEATURES_START = " ms.): ";

std::string classify_request(int id, const cross_target::window_t &window) {
    std::string request = "{\"id\":" + std::to_string(id) + ",\"debug\":true,\"classify\":[";
    for (size_t ix = 0; ix < window.samples.size(); ix++) {
        // The separator is empty at index 0, so samples 3 and 4 give [3,4] with no leading comma.
        request += (ix ? "," : "") + std::to_string(window.samples[ix]);
    }
    return request + "]}\n";
}

std::vector<std::string> words_of(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// Compares the dumped values, as printed, with the committed features printed the same way.
void expect_dump_of(const std::string &features_line, const float *expected) {
    size_t start = features_line.find(FEATURES_START);
    ASSERT_EQ(features_line.compare(0, FEATURES_LINE_START.size(), FEATURES_LINE_START), 0);
    // A missing marker gives npos, and npos plus the marker's 7 characters would wrap round to
    // offset 6, so the function has to stop before substr runs.
    ASSERT_NE(start, std::string::npos);
    std::vector<std::string> dumped = words_of(features_line.substr(start + FEATURES_START.size()));
    ASSERT_EQ(dumped.size(), cross_target::FEATURE_COUNT);
    size_t mismatches = 0;
    std::string first;
    for (size_t ix = 0; ix < dumped.size(); ix++) {
        char text[64];
        // "%f" prints six decimals, so 0.5 becomes "0.500000". Even the largest float needs fewer
        // than 64 characters.
        snprintf(text, sizeof(text), "%f", static_cast<double>(expected[ix]));
        if (dumped[ix] != text) {
            // All differences are counted but just the first is described, which keeps the failure
            // message short.
            if (mismatches++ == 0) {
                first = "feature " + std::to_string(ix) + ": " + dumped[ix] + " instead of " + text;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "first at " << first;
}

TEST(CrossTargetRunner, DebugDumpAndScoresMatchTheCommittedOnes) {
    std::vector<float> expected_features = cross_target::read_expected_features();
    std::vector<std::vector<float>> expected_scores = cross_target::read_expected_scores();
    ASSERT_FALSE(expected_features.empty()) << cross_target::features_path();
    ASSERT_FALSE(expected_scores.empty()) << cross_target::scores_path();

    runner_process runner({"stdin"});
    std::string line;
    ASSERT_TRUE(runner.read_line(&line));  // the banner
    ASSERT_TRUE(runner.write_input("{\"id\":1,\"hello\":1}\n"));
    ASSERT_TRUE(runner.read_line(&line));
    const nlohmann::json labels = nlohmann::json::parse(line)["model_parameters"]["labels"];
    ASSERT_EQ(labels.size(), cross_target::SCORE_COUNT);

    std::vector<cross_target::window_t> windows = cross_target::windows();
    for (size_t w = 0; w < windows.size(); w++) {
        SCOPED_TRACE(windows[w].name);
        // Id 1 went to the hello, so window 0 is request 2.
        int id = static_cast<int>(w) + 2;
        ASSERT_TRUE(runner.write_input(classify_request(id, windows[w])));
        // The debug lines come first, the reply last.
        std::string features_line;
        bool replied = false;
        while (!replied && runner.read_line(&line)) {
            // A line that starts with a brace is the reply and ends the loop. If reading fails
            // first, replied stays false and the assertion below reports it.
            replied = line[0] == '{';
            if (line.compare(0, FEATURES_LINE_START.size(), FEATURES_LINE_START) == 0) {
                features_line = line;
            }
        }
        ASSERT_TRUE(replied);
        // The committed features lie in one flat array, so window w starts at w * FEATURE_COUNT. A
        // fatal failure in the helper returns from the helper alone, and the scores of this window
        // are still checked.
        expect_dump_of(features_line, expected_features.data() + w * cross_target::FEATURE_COUNT);

        nlohmann::json reply = nlohmann::json::parse(line);
        ASSERT_EQ(reply["success"], true) << line;
        EXPECT_EQ(reply["id"], id);
        const nlohmann::json &scores = reply["result"]["classification"];
        for (size_t ix = 0; ix < cross_target::SCORE_COUNT; ix++) {
            // The order of labels in the hello reply ties each name to its column in the committed
            // scores.
            const std::string label = labels[ix];
            ASSERT_TRUE(scores.contains(label)) << label;
            EXPECT_NEAR(scores[label].get<double>(), expected_scores[w][ix], SCORE_TOLERANCE)
                << label;
        }
    }
    runner.close_input();
    EXPECT_TRUE(exited_with(runner.wait_exit(), 0));
}

}  // namespace
