// Feeding the framer whole blocks gives exactly what feeding it byte by byte gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "source/message_framer.h"

namespace {

// What a framer did with a stream: each completed message with the number of bytes taken
// when it completed, where it stopped, and the state left behind.
struct framing_t {
    std::vector<std::pair<size_t, std::string>> messages;
    size_t over_length_at = 0;  // bytes taken up to the one that was too many; 0 = none
    size_t buffer_ix = 0;
    size_t open_count = 0;
    size_t close_count = 0;
    bool clock_set = false;
    std::string stored;
};

class FramerBlocks : public testing::Test {
protected:
    message_framer_t framer;

    void SetUp() override { ASSERT_TRUE(framer_init(&framer)); }
    void TearDown() override { free(framer.buffer); }

    framing_t finish(framing_t f) {
        f.buffer_ix = framer.buffer_ix;
        f.open_count = framer.open_count;
        f.close_count = framer.close_count;
        f.clock_set = framer.message_start_ms != 0;
        f.stored.assign(framer.buffer, framer.buffer_ix);
        return f;
    }

    bool handle(framing_t *f, framer_outcome_t outcome, size_t taken) {
        if (outcome == FRAMER_MESSAGE_COMPLETE) {
            f->messages.emplace_back(taken, std::string(framer.buffer));
            framer_reset(&framer);
        } else if (outcome == FRAMER_OVER_LENGTH) {
            f->over_length_at = taken;
            return false;
        }
        return true;
    }

    framing_t byte_by_byte(const std::string &stream) {
        framing_t f;
        for (size_t ix = 0; ix < stream.size(); ix++) {
            if (!handle(&f, framer_feed(&framer, stream[ix]), ix + 1)) {
                break;
            }
        }
        return finish(f);
    }

    // Blocks of random sizes from 1 to max_block bytes.
    framing_t in_blocks(const std::string &stream, unsigned seed, size_t max_block) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<size_t> block_size(1, max_block);
        framing_t f;
        size_t ix = 0;
        while (ix < stream.size()) {
            size_t end = std::min(stream.size(), ix + block_size(rng));
            bool going = true;
            while (going && ix < end) {
                size_t used;
                framer_outcome_t outcome =
                    framer_feed_bytes(&framer, stream.data() + ix, end - ix, &used);
                EXPECT_GT(used, 0u);
                ix += used;
                going = handle(&f, outcome, ix);
            }
            if (!going) {
                break;
            }
        }
        return finish(f);
    }

    void start_afresh() {
        framer_reset(&framer);
        framer.message_start_ms = 0;
    }

    void expect_same(const std::string &stream, unsigned seed, size_t max_block) {
        start_afresh();
        framing_t expected = byte_by_byte(stream);
        start_afresh();
        framing_t got = in_blocks(stream, seed, max_block);
        EXPECT_EQ(got.messages, expected.messages) << "seed " << seed;
        EXPECT_EQ(got.over_length_at, expected.over_length_at) << "seed " << seed;
        if (expected.over_length_at != 0) {
            return;  // the transports end the process there
        }
        EXPECT_EQ(got.buffer_ix, expected.buffer_ix) << "seed " << seed;
        EXPECT_EQ(got.open_count, expected.open_count) << "seed " << seed;
        EXPECT_EQ(got.close_count, expected.close_count) << "seed " << seed;
        EXPECT_EQ(got.clock_set, expected.clock_set) << "seed " << seed;
        EXPECT_EQ(got.stored, expected.stored) << "seed " << seed;
    }
};

// Streams of braces, text, line ends and NUL bytes, in seeded random order.
std::string random_stream(unsigned seed, size_t length) {
    std::mt19937 rng(seed);
    const char alphabet[] = {'{', '}', '{', '}', 'a', '"', ':', ',', '\n', ' ', '\0', '\xff'};
    std::uniform_int_distribution<size_t> pick(0, sizeof(alphabet) - 1);
    std::string stream;
    for (size_t ix = 0; ix < length; ix++) {
        stream += alphabet[pick(rng)];
    }
    return stream;
}

TEST_F(FramerBlocks, SeededStreamsFrameAsByteByByte) {
    for (unsigned seed = 1; seed <= 200; seed++) {
        expect_same(random_stream(seed, 400), seed, seed % 2 ? 7 : 200);
    }
}

TEST_F(FramerBlocks, MessagesBetweenTextFrameAsByteByByte) {
    const std::string stream =
        "noise {\"id\":1,\"hello\":1}\n}{\"id\":2}{\"id\":3,\"o\":{\"s\":\"}\"}}\n tail {\"open";
    for (unsigned seed = 1; seed <= 20; seed++) {
        expect_same(stream, seed, 1 + seed);
    }
}

TEST_F(FramerBlocks, TooLongAtTheSameByteAsByteByByte) {
    const size_t longest = RUNNER_BUFFER_SIZE - 1;
    const std::string cases[] = {
        // exactly the longest message, then one byte more
        "{" + std::string(longest - 2, 'a') + "}",
        "{" + std::string(longest, 'a') + "}",
        // closing braces outside an object fill the buffer; a discarded byte is then too many
        std::string(longest, '}') + "x",
        std::string(longest - 1, '}') + "x{}",
    };
    unsigned seed = 1;
    for (const std::string &stream : cases) {
        expect_same(stream, seed++, 1 << 20);
    }
}

}  // namespace
