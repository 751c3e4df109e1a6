// The classify branch of the protocol.
#ifndef CLASSIFY_MESSAGE_H
#define CLASSIFY_MESSAGE_H

#include <cstddef>
#include <cstdint>

#include <rapidjson/document.h>

// Classifies the window in the `classify` array and writes the scores and timings, or the
// refusal, as the reply line.
void handle_classify_message(int id, const rapidjson::Value &classify, bool debug,
                             uint64_t json_parsing_ms, uint64_t stdin_ms, char *resp_buffer,
                             size_t resp_buffer_size);

#endif  // CLASSIFY_MESSAGE_H
