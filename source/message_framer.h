// Cuts JSON messages out of a byte stream by counting braces. Both transports feed every
// byte they receive through one framer.
#ifndef MESSAGE_FRAMER_H
#define MESSAGE_FRAMER_H

#include <cstddef>
#include <cstdint>

// Size of every receive, chunk and response buffer; one more than the longest message.
constexpr size_t RUNNER_BUFFER_SIZE = 10485760;

typedef struct {
    char *buffer;  // RUNNER_BUFFER_SIZE bytes; every byte behind the stored message is NUL
    size_t buffer_ix;
    size_t open_count;
    size_t close_count;
    uint64_t message_start_ms;  // clock reading at the message's first brace, 0 = not set
} message_framer_t;

typedef enum {
    FRAMER_BYTE_DISCARDED,    // a byte outside any object
    FRAMER_BYTE_STORED,       // part of the message being received
    FRAMER_MESSAGE_COMPLETE,  // the buffer holds one message; reset the framer once handled
    FRAMER_OVER_LENGTH,       // the message would not leave the buffer's last byte NUL
} framer_outcome_t;

// Obtains the zero-filled buffer. Returns false when it cannot be allocated.
bool framer_init(message_framer_t *framer);

framer_outcome_t framer_feed(message_framer_t *framer, char c);

// Empties the buffer for the next message. The receive clock's start mark is kept, so a
// message that follows with no byte in between is timed from the previous one's start.
void framer_reset(message_framer_t *framer);

#endif  // MESSAGE_FRAMER_H
