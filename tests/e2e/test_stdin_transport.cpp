// The runner on standard input and output: command line, framing, dispatch and limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/replies.h"
#include "tests/e2e/runner_process.h"

namespace {

// Starts the runner on standard input, feeds it a complete input and compares everything it
// writes, banner included, byte for byte. All tests but the one for the missing argument go
// through a single helper that writes, closes the input and waits, in that order. Because outputs
// are compared whole, a surplus reply fails a test just as a missing one does. The constant is the
// size of the longest message accepted, one byte below the figure in the error text.
constexpr size_t LONGEST_MESSAGE = 10485759;

// Feeds `input`, closes standard input and returns everything the runner wrote.
std::string converse(const std::string &input, int *status) {
    runner_process runner({"stdin"});
    EXPECT_TRUE(runner.write_input(input));
    // The runner reads until its input ends, so waiting for its exit before this call could block.
    runner.close_input();
    *status = runner.wait_exit();
    return runner.output;
}

// {"id":<id>,"hello":1,"pad":"xxx..."} of exactly `size` bytes.
std::string padded_hello(int id, size_t size) {
    std::string head = "{\"id\":" + std::to_string(id) + ",\"hello\":1,\"pad\":\"";
    std::string tail = "\"}";
    // The size must be at least that of head and tail together, or the unsigned subtraction wraps
    // to a huge length. With id 1 they take 25 and 2 bytes, so a size of 30 leaves three x.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(StdinTransport, NoArgumentPrintsUsage) {
    runner_process runner({});
    // No input is written or closed here: the runner must exit by itself when the argument is
    // missing.
    int status = runner.wait_exit();
    EXPECT_TRUE(exited_with(status, 1));
    EXPECT_EQ(runner.output, "Requires one parameter (either: 'stdin' or the name of a socket)\n");
}

TEST(StdinTransport, HelloDrawsTheModelDescriptionAfterTheBanner) {
    int status;
    std::string output = converse("{\"id\":1,\"hello\":1}\n", &status);
    EXPECT_TRUE(exited_with(status, 0));
    EXPECT_EQ(output, STDIN_BANNER + expected_hello_reply(1));
}

// The replies field holds all expected replies joined in order, without the banner.
struct framing_case {
    const char *name;
    std::string input;
    std::string replies;
};

void PrintTo(const framing_case &c, std::ostream *os) {
    *os << c.name;
}

class StdinFraming : public testing::TestWithParam<framing_case> {};

TEST_P(StdinFraming, AnswersEachCompleteMessage) {
    int status;
    std::string output = converse(GetParam().input, &status);
    // Status 0 is expected for every case, even where the input stops inside a message.
    EXPECT_TRUE(exited_with(status, 0));
    EXPECT_EQ(output, STDIN_BANNER + GetParam().replies);
}

const std::string HELLO = "{\"id\":1,\"hello\":1}";

// The byte 0xFF equals -1 in a signed char and so could be taken for the end of input; that case
// guards against it. A real NUL does end the input: it drops the unfinished message 2 and also the
// complete message 3 behind it. A message cut off by the end of input draws no reply and no error.
INSTANTIATE_TEST_SUITE_P(
    Cases, StdinFraming,
    testing::Values(
        framing_case{"TextBeforeTheBraceIsDiscarded", "some text\n\t " + HELLO,
                     expected_hello_reply(1)},
        framing_case{"ByteFFIsNoEndOfInput", "\xff" + HELLO, expected_hello_reply(1)},
        framing_case{"BackToBackMessages", HELLO + "{\"id\":2,\"hello\":1}",
                     expected_hello_reply(1) +
                         expected_error_reply(2, "Invalid message 'hello', already initialized")},
        // The brace inside the string ends the message; the final brace is then counted
        // outside any object and no later message completes.
        framing_case{"BraceInsideAString", "{\"id\":1,\"s\":\"}\"}\n" + HELLO, MISSING_ID_REPLY},
        framing_case{"NulEndsTheInput", HELLO + "{\"id\":2," + std::string(1, '\0') + "}{\"id\":3}",
                     expected_hello_reply(1)},
        framing_case{"IncompleteMessageAtEndOfInput", HELLO + "{\"id\":2",
                     expected_hello_reply(1)}),
    [](const testing::TestParamInfo<framing_case> &info) { return info.param.name; });

TEST(StdinTransport, EveryRefusalOfTheDispatch) {
    struct exchange {
        std::string request;
        std::string reply;
    };
    // The order matters, since one process answers all of these. Requests before id 5 meet an
    // uninitialized runner, the hello with id 5 initializes it, and later ones meet the
    // initialized state. A bad id is refused before the state is looked at. 2147483648 is one past
    // the largest 32-bit int, and "hello":true is not taken for a hello, so it gets the general
    // refusal and not the version error.
    const std::vector<exchange> conversation = {
        {"{\"id\":1,}", MISSING_ID_REPLY},
        {"{\"id\":\"1\",\"hello\":1}", MISSING_ID_REPLY},
        {"{\"id\":1.5,\"hello\":1}", MISSING_ID_REPLY},
        {"{\"id\":2147483648,\"hello\":1}", MISSING_ID_REPLY},
        {"{\"ID\":1,\"hello\":1}", MISSING_ID_REPLY},
        {"{\"id\":-5,\"classify\":[]}",
         expected_error_reply(-5, "Invalid message, should initialize first")},
        {"{\"id\":3,\"hello\":true}",
         expected_error_reply(3, "Invalid message, should initialize first")},
        {"{\"id\":4,\"hello\":2}", expected_error_reply(4, "Invalid 'version', only 1 supported")},
        {"{\"id\":5,\"hello\":1}", expected_hello_reply(5)},
        {"{\"id\":6,\"hello\":2}",
         expected_error_reply(6, "Invalid message 'hello', already initialized")},
        {"{\"id\":7}", expected_error_reply(7, "Failed to handle message")},
        {"{\"id\":8,\"classify\":{}}", expected_error_reply(8, "Failed to handle message")},
        {"{\"id\":9,\"classify\":[]}",
         expected_error_reply(9,
                              "Invalid number of features in 'classify', expected 16000 but "
                              "got 0")},
        {"{\"id\":10,\"classify\":[1,\"2\"]}",
         expected_error_reply(10, "Failed to parse classify array, should contain all numbers")},
        {"{\"id\":11,\"classify\":[1e400]}", MISSING_ID_REPLY},
    };
    std::string input;
    std::string replies;
    for (const exchange &e : conversation) {
        // The line end falls between two messages, where it is discarded.
        input += e.request + "\n";
        replies += e.reply;
    }
    int status;
    std::string output = converse(input, &status);
    EXPECT_TRUE(exited_with(status, 0));
    EXPECT_EQ(output, STDIN_BANNER + replies);
}

TEST(StdinTransport, DeeplyNestedRequestIsAnswered) {
    // A parser that recursed once per level would need a million stack frames here. The short
    // message sent behind it shows that the runner still works afterwards.
    const size_t depth = 1000000;
    std::string nested =
        "{\"id\":1,\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    int status;
    std::string output = converse(nested + "{\"id\":2}", &status);
    EXPECT_TRUE(exited_with(status, 0));
    EXPECT_EQ(output, STDIN_BANNER +
                          expected_error_reply(1, "Invalid message, should initialize first") +
                          expected_error_reply(2, "Invalid message, should initialize first"));
}

TEST(StdinTransport, LongestMessageIsHandledAndLeavesNoResidue) {
    // The short message after the long one only parses if the buffer was cleared behind it.
    int status;
    std::string output = converse(padded_hello(1, LONGEST_MESSAGE) + "{\"id\":2}", &status);
    EXPECT_TRUE(exited_with(status, 0));
    // The second refusal is the one for an initialized runner, so the long hello was really
    // carried out and not just skipped.
    EXPECT_EQ(output, STDIN_BANNER + expected_hello_reply(1) +
                          expected_error_reply(2, "Failed to handle message"));
}

TEST(StdinTransport, OneByteMoreEndsTheProcess) {
    int status;
    // The request is well-formed JSON and exceeds the limit by its closing brace alone. It must
    // still draw no reply, just the error text and status 1.
    std::string output = converse(padded_hello(1, LONGEST_MESSAGE + 1), &status);
    EXPECT_TRUE(exited_with(status, 1));
    EXPECT_EQ(output, STDIN_BANNER +
                          "Invalid message, received more than 10485760 bytes, and no valid JSON "
                          "message detected\n");
}

}  // namespace
