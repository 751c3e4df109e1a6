// Reply lines the runner of this build must send, written out by hand.
#ifndef E2E_REPLIES_H
#define E2E_REPLIES_H

#include <string>

#include "model-parameters/model_metadata.h"

// The text is compared as a whole, so members must stand in sorted order without spaces. The
// interval is 1000 ms / 16000 Hz = 0.0625. Only the project members follow the model metadata; a
// model with other labels or another rate needs the literals changed.
inline std::string expected_hello_reply(int id) {
    return "{\"id\":" + std::to_string(id) +
           ",\"model_parameters\":{\"axis_count\":1,\"frequency\":16000,\"has_anomaly\":0,"
           "\"image_channel_count\":0,\"image_input_height\":0,\"image_input_width\":0,"
           "\"input_features_count\":16000,\"interval_ms\":0.0625,\"label_count\":5,"
           "\"labels\":[\"angry\",\"happy\",\"hello\",\"i love\",\"lets go\"],"
           "\"model_type\":\"classification\",\"sensor\":1},\"project\":{\"deploy_version\":" +
           std::to_string(VZ_CLASSIFIER_PROJECT_DEPLOY_VERSION) +
           ",\"id\":" + std::to_string(VZ_CLASSIFIER_PROJECT_ID) + ",\"name\":\"" +
           VZ_CLASSIFIER_PROJECT_NAME + "\",\"owner\":\"" + VZ_CLASSIFIER_PROJECT_OWNER +
           "\"},\"success\":true}\n";
}

// `error` is inserted without JSON escaping, so it must hold no quotes or backslashes.
inline std::string expected_error_reply(int id, const std::string &error) {
    return "{\"error\":\"" + error + "\",\"id\":" + std::to_string(id) + ",\"success\":false}\n";
}

const std::string MISSING_ID_REPLY =
    "{\"error\":\"Missing 'id' field in message\",\"success\":false}\n";

// Comes before the first reply on standard output, so tests must take it off first.
const std::string STDIN_BANNER =
    "Vezra Linux flurn runner - listening for JSON messages on stdin\n";

#endif  // E2E_REPLIES_H
