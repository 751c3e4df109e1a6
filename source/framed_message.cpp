#include "source/framed_message.h"

#include <rapidjson/document.h>

#include "porting/vz_classifier_porting.h"
#include "source/message_handler.h"

void answer_framed_message(const message_framer_t *framer, char *response_buffer) {
    uint64_t read_from_stdin = vz_read_timer_ms() - framer->message_start_ms;
    uint64_t now = vz_read_timer_ms();
    // A failed parse leaves the document null, which the handler answers as a message
    // without an id. The iterative parser accepts exactly what the recursive one does, but
    // keeps its nesting on the heap, so a deeply nested request cannot overflow the stack.
    rapidjson::Document msg;
    msg.Parse<rapidjson::kParseIterativeFlag>(framer->buffer);
    uint64_t json_parsing_ms = vz_read_timer_ms() - now;
    json_message_handler(msg, response_buffer, RUNNER_BUFFER_SIZE, json_parsing_ms,
                         read_from_stdin);
}
