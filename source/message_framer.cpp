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

namespace {

const char *find_byte(const char *from, const char *end, char c) {
    const void *found = memchr(from, c, static_cast<size_t>(end - from));
    return found ? static_cast<const char *>(found) : end;
}

// Takes the `length` bytes at `run`, none of them a brace. False when one of them makes the
// message too long; *taken then counts the bytes up to and including that one.
bool take_run(message_framer_t *framer, const char *run, size_t length, size_t *taken) {
    // A byte may be stored while the index is below the buffer's last position.
    const size_t room = RUNNER_BUFFER_SIZE - 1 - framer->buffer_ix;
    if (framer->open_count == 0) {
        // Each is stored and taken back, so only the first one can reach the limit.
        if (room == 0) {
            *taken = 1;
            return false;
        }
        framer->message_start_ms = 0;
        *taken = length;
        return true;
    }
    if (length > room) {
        *taken = room + 1;
        return false;
    }
    memcpy(framer->buffer + framer->buffer_ix, run, length);
    framer->buffer_ix += length;
    if (framer->open_count == 1 && framer->message_start_ms == 0) {
        framer->message_start_ms = vz_read_timer_ms();
    }
    *taken = length;
    return true;
}

}  // namespace

framer_outcome_t framer_feed_bytes(message_framer_t *framer, const char *data, size_t size,
                                   size_t *used) {
    const char *p = data;
    const char *end = data + size;
    // The next brace of each kind; each is searched for again only once passed, so the
    // block is scanned once whatever the braces.
    const char *next_open = find_byte(p, end, '{');
    const char *next_close = find_byte(p, end, '}');
    while (p < end) {
        const char *brace = next_open < next_close ? next_open : next_close;
        if (brace > p) {
            size_t taken;
            if (!take_run(framer, p, static_cast<size_t>(brace - p), &taken)) {
                *used = static_cast<size_t>(p - data) + taken;
                return FRAMER_OVER_LENGTH;
            }
            p = brace;
            if (p == end) {
                break;
            }
        }
        framer_outcome_t outcome = framer_feed(framer, *p);
        p++;
        if (next_open < p) {
            next_open = find_byte(p, end, '{');
        }
        if (next_close < p) {
            next_close = find_byte(p, end, '}');
        }
        if (outcome == FRAMER_MESSAGE_COMPLETE || outcome == FRAMER_OVER_LENGTH) {
            *used = static_cast<size_t>(p - data);
            return outcome;
        }
    }
    *used = size;
    return FRAMER_BYTES_USED_UP;
}

void framer_reset(message_framer_t *framer) {
    // Only the stored bytes can be non-zero: a discarded byte sits at buffer_ix and is
    // always overwritten by the next stored one, and a message ends with a stored brace.
    memset(framer->buffer, 0, framer->buffer_ix);
    framer->buffer_ix = 0;
    framer->close_count = 0;
    framer->open_count = 0;
}
