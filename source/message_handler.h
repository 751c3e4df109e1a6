// The protocol: checks one parsed request, keeps the runner state and writes the reply.
#ifndef MESSAGE_HANDLER_H
#define MESSAGE_HANDLER_H

#include <cstddef>
#include <cstdint>

#include <rapidjson/document.h>

// Leaves exactly one compact JSON reply line ("%s\n", cut to resp_buffer_size - 1 bytes) in
// resp_buffer. `msg` is null when the request did not parse. The two times are the
// transport's parse and receive times in milliseconds, echoed by classify. Exceptions of the
// JSON libraries and of allocation propagate.
void json_message_handler(rapidjson::Document &msg, char *resp_buffer, size_t resp_buffer_size,
                          uint64_t json_parsing_ms, uint64_t stdin_ms);

#endif  // MESSAGE_HANDLER_H
