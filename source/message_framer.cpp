#include "source/message_framer.h"

#include <cstdlib>
#include <cstring>

#include "porting/vz_classifier_porting.h"

bool framer_init(message_framer_t *framer) {
    framer->buffer = static_cast<char *>(calloc(RUNNER_BUFFER_SIZE, 1));
    framer->buffer_ix = 0;
    framer->open_count = 0;
    framer->close_count = 0;
    framer->message_start_ms = 0;
    return framer->buffer != nullptr;
}

framer_outcome_t framer_feed(message_framer_t *framer, char c) {
    framer->buffer[framer->buffer_ix] = c;
    framer->buffer_ix++;
    if (framer->buffer_ix > RUNNER_BUFFER_SIZE - 1) {
        return FRAMER_OVER_LENGTH;
    }

    framer_outcome_t outcome = FRAMER_BYTE_STORED;
    if (c == '{') {
        framer->open_count++;
    } else if (c == '}') {
        framer->close_count++;
        if (framer->close_count == framer->open_count) {
            return FRAMER_MESSAGE_COMPLETE;
        }
    } else if (framer->open_count == 0) {
        // The next byte overwrites this one, so the stored text stays NUL-terminated.
        framer->buffer_ix--;
        framer->message_start_ms = 0;
        outcome = FRAMER_BYTE_DISCARDED;
    }

    if (framer->open_count == 1 && framer->message_start_ms == 0) {
        framer->message_start_ms = vz_read_timer_ms();
    }
    return outcome;
}

void framer_reset(message_framer_t *framer) {
    // Only the stored bytes can be non-zero: a discarded byte sits at buffer_ix and is
    // always overwritten by the next stored one, and a message ends with a stored brace.
    memset(framer->buffer, 0, framer->buffer_ix);
    framer->buffer_ix = 0;
    framer->close_count = 0;
    framer->open_count = 0;
}
