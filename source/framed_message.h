// Hands a framed message to the protocol; the same for both transports.
#ifndef FRAMED_MESSAGE_H
#define FRAMED_MESSAGE_H

#include <rapidjson/document.h>

#include "source/message_framer.h"

// A request parsed from its NUL-terminated text; `msg` is null when the text does not
// parse. Its values live in memory kept from one message to the next, so only one request
// is parsed at a time.
struct parsed_message_t {
    rapidjson::Document msg;

    explicit parsed_message_t(const char *text);
    ~parsed_message_t();  // leaves the memory to the next request
    parsed_message_t(const parsed_message_t &) = delete;
    parsed_message_t &operator=(const parsed_message_t &) = delete;
};

// Times the receive (first brace to last) and the parse of the framer's complete message and
// lets the handler leave its reply line in response_buffer (RUNNER_BUFFER_SIZE bytes).
// Exceptions of parsing and handling propagate.
void answer_framed_message(const message_framer_t *framer, char *response_buffer);

#endif  // FRAMED_MESSAGE_H
