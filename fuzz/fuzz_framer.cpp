// Feeds arbitrary bytes through the brace framer and checks every message it cuts against
// the framing rule counted here independently: a message is the stored bytes from the first
// brace of an object until closing braces have met opening ones, and the parser must see it
// NUL-terminated with nothing behind it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "source/message_framer.h"

namespace {

message_framer_t *new_framer() {
    message_framer_t *framer = new message_framer_t;
    if (!framer_init(framer)) {
        abort();
    }
    return framer;
}

message_framer_t *shared_framer() {
    static message_framer_t *framer = new_framer();
    return framer;
}

// A second framer, fed the same bytes in runs, must cut the same messages.
message_framer_t *shared_block_framer() {
    static message_framer_t *framer = new_framer();
    return framer;
}

// Leaves the framer as new for the next input: a discarded byte may still sit at buffer_ix.
void clear(message_framer_t *framer, size_t high_water) {
    framer_reset(framer);
    memset(framer->buffer, 0, high_water);
    framer->message_start_ms = 0;
}

void check(bool condition) {
    if (!condition) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    message_framer_t *framer = shared_framer();
    std::string expected;
    size_t opens = 0;
    size_t closes = 0;
    size_t high_water = 0;
    std::vector<std::string> messages;

    for (size_t ix = 0; ix < size; ix++) {
        const char c = static_cast<char>(data[ix]);
        framer_outcome_t outcome = framer_feed(framer, c);
        check(outcome != FRAMER_OVER_LENGTH);  // inputs stay far below the buffer size
        high_water = std::max(high_water, framer->buffer_ix + 1);

        bool complete = false;
        if (c == '{') {
            opens++;
            expected += c;
        } else if (c == '}') {
            closes++;
            expected += c;
            complete = closes == opens;
        } else if (opens > 0) {
            expected += c;
        }

        check(complete == (outcome == FRAMER_MESSAGE_COMPLETE));
        check(framer->buffer_ix == expected.size());
        check(memcmp(framer->buffer, expected.data(), expected.size()) == 0);
        if (complete) {
            messages.push_back(expected);
            check(framer->buffer[framer->buffer_ix] == '\0');
            framer_reset(framer);
            for (size_t b = 0; b < high_water; b++) {
                check(framer->buffer[b] == '\0');
            }
            expected.clear();
            opens = 0;
            closes = 0;
        }
    }

    const size_t bytewise_ix = framer->buffer_ix;
    clear(framer, high_water);

    // Runs of 1 to 64 bytes, their lengths drawn from the input itself.
    message_framer_t *blocks = shared_block_framer();
    std::vector<std::string> block_messages;
    size_t ix = 0;
    while (ix < size) {
        size_t run = std::min(size - ix, static_cast<size_t>(data[ix] % 64) + 1);
        size_t end = ix + run;
        while (ix < end) {
            size_t used = 0;
            framer_outcome_t outcome = framer_feed_bytes(
                blocks, reinterpret_cast<const char *>(data) + ix, end - ix, &used);
            check(used >= 1 && used <= end - ix);
            ix += used;
            check(outcome != FRAMER_OVER_LENGTH);
            if (outcome == FRAMER_MESSAGE_COMPLETE) {
                block_messages.emplace_back(blocks->buffer, blocks->buffer_ix);
                framer_reset(blocks);
            }
        }
    }
    check(block_messages == messages);
    check(blocks->buffer_ix == bytewise_ix);
    clear(blocks, high_water);
    return 0;
}
