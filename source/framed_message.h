// Hands a framed message to the protocol; the same for both transports.
#ifndef FRAMED_MESSAGE_H
#define FRAMED_MESSAGE_H

#include "source/message_framer.h"

// Times the receive (first brace to last) and the parse of the framer's complete message and
// lets the handler leave its reply line in response_buffer (RUNNER_BUFFER_SIZE bytes).
// Exceptions of parsing and handling propagate.
void answer_framed_message(const message_framer_t *framer, char *response_buffer);

#endif  // FRAMED_MESSAGE_H
