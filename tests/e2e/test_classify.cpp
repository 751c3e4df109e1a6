// Classify requests through the real binary: reply shape, scores, timings and debug output.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/replies.h"
#include "tests/e2e/runner_process.h"

namespace {

// Its id has to match the expected_hello_reply(1) that the tests compare with.
const std::string HELLO = "{\"id\":1,\"hello\":1}\n";
const std::vector<std::string> LABELS = {"angry", "happy", "hello", "i love", "lets go"};

// One second of seeded noise at audio amplitudes, as integers.
std::vector<int> noise_window(unsigned seed) {
    // The generator's sequence is fixed by the standard, but the distribution's mapping is left to
    // the library. The tests therefore compare replies with each other or check their form, not
    // stored scores.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> sample(-20000, 20000);
    // 16000 values, the input_features_count that the hello reply announces.
    std::vector<int> window(16000);
    for (int &value : window) {
        value = sample(rng);
    }
    return window;
}

// The window's values joined by commas, each written by `format`.
template <typename Format>
std::string values_text(const std::vector<int> &window, Format format) {
    std::string text;
    for (size_t ix = 0; ix < window.size(); ix++) {
        // The separator goes before each value but the first: 3 and -5 with a ".0" format give
        // "3.0,-5.0".
        text += (ix ? "," : "") + format(window[ix]);
    }
    return text;
}

// `extra` goes between the array and the id, so it must bring its own leading comma, as in
// ",\"debug\":true".
std::string classify_request(int id, const std::string &values, const std::string &extra = "") {
    return "{\"classify\":[" + values + "]" + extra + ",\"id\":" + std::to_string(id) + "}\n";
}

std::string plain_values(const std::vector<int> &window) {
    return values_text(window, [](int v) { return std::to_string(v); });
}

// Starts a runner, says hello and sends `requests`; returns the output after the hello reply.
std::string classify_output(const std::string &requests) {
    runner_process runner({"stdin"});
    // EXPECT is used since the ASSERT macros return without a value and do not compile in a
    // function that returns a string.
    EXPECT_TRUE(runner.write_input(HELLO + requests));
    // End of input is what makes the runner exit with 0; without it wait_exit would run into its
    // timeout.
    runner.close_input();
    EXPECT_TRUE(exited_with(runner.wait_exit(), 0));
    std::string head = STDIN_BANNER + expected_hello_reply(1);
    EXPECT_EQ(runner.output.substr(0, head.size()), head);
    return runner.output.substr(head.size());
}

// Text after the last line end is dropped: "a\nb\nc" gives a and b.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    size_t end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(Classify, ReplyCarriesOneScorePerLabelAndFiveTimings) {
    std::string output = classify_output(classify_request(2, plain_values(noise_window(1))));
    ASSERT_EQ(lines_of(output).size(), 1u) << output;
    // Members in byte order, scores as numbers, timings as integers.
    const std::regex shape(
        "\\{\"id\":2,\"result\":\\{\"classification\":\\{\"angry\":[^,]+,\"happy\":[^,]+,"
        "\"hello\":[^,]+,\"i love\":[^,]+,\"lets go\":[^,]+\\}\\},\"success\":true,"
        "\"timing\":\\{\"anomaly\":0,\"classification\":\\d+,\"dsp\":\\d+,\"json\":\\d+,"
        "\"stdin\":\\d+\\}\\}\n");
    // regex_match must cover the whole output, so an extra member, another order or text around
    // the reply fails.
    EXPECT_TRUE(std::regex_match(output, shape)) << output;

    nlohmann::json reply = nlohmann::json::parse(output);
    double sum = 0;
    for (const std::string &label : LABELS) {
        const nlohmann::json &score = reply["result"]["classification"][label];
        ASSERT_TRUE(score.is_number_float()) << label;
        EXPECT_GE(score.get<double>(), 0.0);
        sum += score.get<double>();
    }
    // The tolerance leaves room for rounding in the five scores.
    EXPECT_NEAR(sum, 1.0, 1e-5);
}

TEST(Classify, IntegerFractionAndExponentFormsGiveTheSameScores) {
    std::vector<int> window = noise_window(2);
    std::string output = classify_output(
        classify_request(2, plain_values(window)) +
        classify_request(2, values_text(window, [](int v) { return std::to_string(v) + ".0"; })) +
        classify_request(2, values_text(window, [](int v) { return std::to_string(v) + "e0"; })));
    std::vector<std::string> replies = lines_of(output);
    ASSERT_EQ(replies.size(), 3u) << output;
    // Only the results are compared, because the timings may differ between requests.
    nlohmann::json first = nlohmann::json::parse(replies[0])["result"];
    // A refused request has no result and would read as null; without this check three refusals
    // would compare as equal.
    ASSERT_TRUE(first.is_object()) << replies[0];
    EXPECT_EQ(nlohmann::json::parse(replies[1])["result"], first);
    EXPECT_EQ(nlohmann::json::parse(replies[2])["result"], first);
}

TEST(Classify, DebugPrintsFeaturesAndPredictionsBeforeTheReply) {
    std::string output =
        classify_output(classify_request(3, plain_values(noise_window(3)), ",\"debug\":true"));
    std::vector<std::string> lines = lines_of(output);
    // Three heading lines, one line for each of the five labels and the reply make 9.
    ASSERT_EQ(lines.size(), 9u) << output;

    // "Features (<ms> ms.): " and then each value with six decimals and a trailing space.
    size_t values_at = lines[0].find("): ") + 3;
    EXPECT_TRUE(
        std::regex_match(lines[0].substr(0, values_at), std::regex("Features \\(\\d+ ms\\.\\): ")));
    EXPECT_EQ(lines[0].back(), ' ');
    std::istringstream values(lines[0].substr(values_at));
    const std::regex six_decimals("-?\\d+\\.\\d{6}");
    size_t value_count = 0;
    // Extraction skips white space, so the trailing space does not count as a value.
    for (std::string value; values >> value; value_count++) {
        ASSERT_TRUE(std::regex_match(value, six_decimals)) << value;
    }
    EXPECT_EQ(value_count, 6435u);
    EXPECT_EQ(lines[1], "Running neural network...");
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("Predictions \\(time: \\d+ ms\\.\\):")));

    nlohmann::json scores = nlohmann::json::parse(lines[8])["result"]["classification"];
    for (size_t ix = 0; ix < LABELS.size(); ix++) {
        char expected[64];
        snprintf(expected, sizeof(expected), "%s:\t%f", LABELS[ix].c_str(),
                 scores[LABELS[ix]].get<float>());
        EXPECT_EQ(lines[3 + ix], expected);
    }
}

TEST(Classify, DebugOnlyForTheLiteralTrue) {
    std::string values = plain_values(noise_window(4));
    std::string output = classify_output(classify_request(4, values, ",\"debug\":1") +
                                         classify_request(4, values, ",\"debug\":\"true\""));
    std::vector<std::string> lines = lines_of(output);
    // One line per request shows that neither printed debug output; with it there would be 18
    // lines instead of 2.
    ASSERT_EQ(lines.size(), 2u) << output;
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(lines[0].rfind("{\"id\":4,\"result\":", 0), 0u);
    EXPECT_EQ(lines[1].rfind("{\"id\":4,\"result\":", 0), 0u);
}

TEST(Classify, RequestSplitOverManySocketWritesIsAnsweredOnce) {
    std::string path = unique_socket_path();
    runner_process runner({path});
    std::string line;
    ASSERT_TRUE(runner.read_line(&line));
    // The second line says that the runner is waiting for a connection, so the socket is listening
    // by the time the client connects.
    ASSERT_TRUE(runner.read_line(&line));
    socket_client client;
    ASSERT_TRUE(client.connect_to(path));

    // The last message has no line end, so its answer shows that the end of the JSON text
    // completes a message.
    std::string request = HELLO + classify_request(5, plain_values(noise_window(5))) + "{\"id\":6}";
    // Pieces of 997 bytes ignore message borders: the first carries the 19 bytes of the hello and
    // 978 of the classify request. substr shortens the last piece.
    for (size_t at = 0; at < request.size(); at += 997) {
        ASSERT_TRUE(client.send_all(request.substr(at, 997)));
    }
    std::string reply;
    ASSERT_TRUE(client.read_reply(&reply));
    EXPECT_EQ(reply, expected_hello_reply(1));
    ASSERT_TRUE(client.read_reply(&reply));
    // Scores and timings are not known in advance, so only the fixed beginning is compared.
    EXPECT_EQ(reply.rfind("{\"id\":5,\"result\":{\"classification\":{\"angry\":", 0), 0u) << reply;
    ASSERT_TRUE(client.read_reply(&reply));
    EXPECT_EQ(reply, expected_error_reply(6, "Failed to handle message"));

    // The runner serves one client and ends when it disconnects, so the close must come before the
    // wait.
    client.close_connection();
    EXPECT_TRUE(exited_with(runner.wait_exit(), 0));
    // The runner leaves its socket file behind when it exits, so the test removes it.
    unlink(path.c_str());
}

}  // namespace
