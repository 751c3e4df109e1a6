// Feeds arbitrary bytes through the brace framer and checks every message it cuts against
// the framing rule counted here independently: a message is the stored bytes from the first
// brace of an object until closing braces have met opening ones, and the parser must see it
// NUL-terminated with nothing behind it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "source/message_framer.h"

namespace {

message_framer_t *shared_framer() {
    static message_framer_t framer;
    static bool ready = framer_init(&framer);
    if (!ready) {
        abort();
    }
    return &framer;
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

    // Leave the framer as new for the next input: a discarded byte may still sit at buffer_ix.
    framer_reset(framer);
    memset(framer->buffer, 0, high_water);
    framer->message_start_ms = 0;
    return 0;
}
