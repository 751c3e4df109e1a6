// The classify branch of the protocol.
#ifndef CLASSIFY_MESSAGE_H
#define CLASSIFY_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <rapidjson/document.h>

#include "classifier/vz_classifier_types.h"

// Classifies the window in the `classify` array and writes the scores and timings, or the
// refusal, as the reply line.
void handle_classify_message(int id, const rapidjson::Value &classify, bool debug,
                             uint64_t json_parsing_ms, uint64_t stdin_ms, char *resp_buffer,
                             size_t resp_buffer_size);

// Appends every element of the `classify` array, narrowed to float, to `input_features`.
// False, at the first element that is not a number, when the array holds anything else.
bool copy_classify_values(const rapidjson::Value &classify, std::vector<float> *input_features);

// The reply line of a classification that succeeded.
void write_classify_reply(int id, const vz_flurn_result_t &result, uint64_t json_parsing_ms,
                          uint64_t stdin_ms, char *resp_buffer, size_t resp_buffer_size);

#endif  // CLASSIFY_MESSAGE_H
