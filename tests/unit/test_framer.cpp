// The brace framer that both transports feed byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "source/message_framer.h"

namespace {

// Each test gets its own framer. SetUp allocates the buffer through framer_init and TearDown hands
// it to free, so that buffer has to come from malloc or one of its relatives.
class MessageFramer : public testing::Test {
protected:
    message_framer_t framer;

    void SetUp() override { ASSERT_TRUE(framer_init(&framer)); }
    void TearDown() override { free(framer.buffer); }

    std::vector<framer_outcome_t> feed(const std::string &bytes) {
        std::vector<framer_outcome_t> outcomes;
        for (char c : bytes) {
            outcomes.push_back(framer_feed(&framer, c));
        }
        return outcomes;
    }

    bool buffer_is_zero() {
        return std::all_of(framer.buffer, framer.buffer + RUNNER_BUFFER_SIZE,
                           [](char c) { return c == 0; });
    }
};

// Seven bytes are only stored because the inner closing brace still leaves one object open; the
// eighth evens the count and completes the message.
TEST_F(MessageFramer, DiscardsBytesOutsideAnObjectAndStoresTheMessage) {
    std::vector<framer_outcome_t> outcomes = feed("a\n{\"x\":{}}");
    std::vector<framer_outcome_t> expected = {FRAMER_BYTE_DISCARDED, FRAMER_BYTE_DISCARDED};
    expected.insert(expected.end(), 7, FRAMER_BYTE_STORED);
    expected.push_back(FRAMER_MESSAGE_COMPLETE);
    EXPECT_EQ(outcomes, expected);
    EXPECT_STREQ(framer.buffer, "{\"x\":{}}");
}

// Quotes carry no meaning for the framer: the brace inside the unfinished string closes the
// object.
TEST_F(MessageFramer, CountsBracesInsideStrings) {
    std::vector<framer_outcome_t> outcomes = feed("{\"s\":\"}");
    EXPECT_EQ(outcomes.back(), FRAMER_MESSAGE_COMPLETE);
    EXPECT_STREQ(framer.buffer, "{\"s\":\"}");
}

// The stray brace is stored and counted, so closing braces stay one ahead: 2 to 1 after the first
// object, 3 to 2 after the second.
TEST_F(MessageFramer, ClosingBraceOutsideAnObjectKeepsLaterMessagesOpen) {
    std::vector<framer_outcome_t> outcomes = feed("}{\"id\":1}{}");
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), FRAMER_MESSAGE_COMPLETE), 0);
    EXPECT_STREQ(framer.buffer, "}{\"id\":1}{}");
}

TEST_F(MessageFramer, ReceiveClockStartsAtTheFirstBraceAndSurvivesTheReset) {
    feed("x");
    EXPECT_EQ(framer.message_start_ms, 0u);
    feed("{");
    uint64_t start = framer.message_start_ms;
    EXPECT_NE(start, 0u);
    feed("{}}");
    framer_reset(&framer);
    feed("{");
    EXPECT_EQ(framer.message_start_ms, start);
    // The clock is back at zero once a byte outside an object follows a reset.
    framer_reset(&framer);
    feed(" ");
    EXPECT_EQ(framer.message_start_ms, 0u);
}

TEST_F(MessageFramer, ResetLeavesOnlyZeroBytes) {
    feed("{\"a\":\"long text\"}");
    framer_reset(&framer);
    EXPECT_TRUE(buffer_is_zero());
    EXPECT_EQ(feed("z{}").back(), FRAMER_MESSAGE_COMPLETE);
    // The comparison finds its terminator because the reset cleared the bytes behind the two just
    // stored.
    EXPECT_STREQ(framer.buffer, "{}");
}

TEST_F(MessageFramer, LongestMessageFillsAllButTheLastByte) {
    // The last byte is kept as terminator, so two braces and longest - 2 letters just fit. The
    // second stream is one byte longer and fails on that byte.
    const size_t longest = RUNNER_BUFFER_SIZE - 1;
    std::vector<framer_outcome_t> outcomes = feed("{" + std::string(longest - 2, 'x') + "}");
    EXPECT_EQ(outcomes.back(), FRAMER_MESSAGE_COMPLETE);
    EXPECT_EQ(framer.buffer[RUNNER_BUFFER_SIZE - 1], 0);
    framer_reset(&framer);
    EXPECT_TRUE(buffer_is_zero());

    outcomes = feed("{" + std::string(longest, 'x'));
    EXPECT_EQ(outcomes[longest - 1], FRAMER_BYTE_STORED);
    EXPECT_EQ(outcomes.back(), FRAMER_OVER_LENGTH);
}

}  // namespace
