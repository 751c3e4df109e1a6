/*
 * Answers one parsed message by writing one reply into the caller's buffer. The id is checked
 * first, then an integer `hello` is handled, and anything else is refused until a hello has
 * succeeded. That handshake is remembered in the global `state`, which outlives the single
 * message. After it, an array under `classify` goes on to handle_classify_message together with
 * the timings.
 */
#include "source/message_handler.h"

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "classifier/vz_run_dsp.h"
#include "model-parameters/dsp_blocks.h"
#include "model-parameters/model_metadata.h"
#include "source/classify_message.h"
#include "source/reply.h"
#include "source/runner_state.h"

// The one definition of the runner's state; main clears `initialized` before a transport starts.
runner_state_t state;

namespace {

// The message must be an object, as FindMember requires. The result points into `msg` and lives no
// longer than it does; null means that the member is absent.
const rapidjson::Value *find_member(const rapidjson::Document &msg, const char *name) {
    rapidjson::Value::ConstMemberIterator it = msg.FindMember(name);
    return it == msg.MemberEnd() ? nullptr : &it->value;
}

// Also accepts the null that find_member gives for an absent member. IsInt holds only for integers
// that fit an int, so 1.0, "1" and 3000000000 are all rejected.
bool is_int_member(const rapidjson::Value *value) {
    return value && value->IsInt();
}

// Image models report the channels of their first block; every other model reports 0.
int16_t first_block_image_channel_count() {
    // The extract function tells which type `config` points to, so it must be compared before the
    // cast below. The size test comes first because block 0 may not exist.
    if (vz_dsp_blocks_size == 0 || vz_dsp_blocks[0].extract_fn != &extract_image_features) {
        return 0;
    }
    return image_channel_count(static_cast<const vz_dsp_config_image_t *>(vz_dsp_blocks[0].config));
}

void write_hello_reply(int id, char *resp_buffer, size_t resp_buffer_size) {
    nlohmann::json labels = nlohmann::json::array();
    for (size_t ix = 0; ix < VZ_CLASSIFIER_LABEL_COUNT; ix++) {
        labels.push_back(vz_classifier_inferencing_categories[ix]);
    }

    nlohmann::json reply;
    reply["id"] = id;
    reply["success"] = true;
    reply["project"] = {
        {"deploy_version", VZ_CLASSIFIER_PROJECT_DEPLOY_VERSION},
        {"id", VZ_CLASSIFIER_PROJECT_ID},
        {"name", VZ_CLASSIFIER_PROJECT_NAME},
        {"owner", VZ_CLASSIFIER_PROJECT_OWNER},
    };
    reply["model_parameters"] = {
        {"axis_count", VZ_CLASSIFIER_RAW_SAMPLES_PER_FRAME},
        {"frequency", VZ_CLASSIFIER_FREQUENCY},
        {"has_anomaly", VZ_CLASSIFIER_HAS_ANOMALY},
        {"image_channel_count", first_block_image_channel_count()},
        {"image_input_height", VZ_CLASSIFIER_INPUT_HEIGHT},
        {"image_input_width", VZ_CLASSIFIER_INPUT_WIDTH},
        {"input_features_count", VZ_CLASSIFIER_DSP_INPUT_FRAME_SIZE},
        {"interval_ms", VZ_CLASSIFIER_INTERVAL_MS},
        {"label_count", VZ_CLASSIFIER_LABEL_COUNT},
        {"labels", labels},
        {"model_type", "classification"},
        {"sensor", VZ_CLASSIFIER_SENSOR},
    };
    write_reply(reply, resp_buffer, resp_buffer_size);
}

}  // namespace

void json_message_handler(rapidjson::Document &msg, char *resp_buffer, size_t resp_buffer_size,
                          uint64_t json_parsing_ms, uint64_t stdin_ms) {
    // Testing for an object first keeps find_member from being called on null, arrays or plain
    // values.
    const rapidjson::Value *id_value = msg.IsObject() ? find_member(msg, "id") : nullptr;
    if (!is_int_member(id_value)) {
        // With no usable id to echo, this reply goes out without one.
        nlohmann::json reply = {{"success", false}, {"error", "Missing 'id' field in message"}};
        write_reply(reply, resp_buffer, resp_buffer_size);
        return;
    }
    int id = id_value->GetInt();

    const rapidjson::Value *hello = find_member(msg, "hello");
    const rapidjson::Value *classify = find_member(msg, "classify");

    // `hello` wins when a message carries both members. A `hello` that is not an integer is
    // ignored here and falls through to the checks below.
    if (is_int_member(hello)) {
        if (state.initialized) {
            write_error_reply(id, "Invalid message 'hello', already initialized", resp_buffer,
                              resp_buffer_size);
            return;
        }
        int version = hello->GetInt();
        // A refused version leaves `state` untouched, so the client can send another hello.
        if (version != 1) {
            write_error_reply(id, "Invalid 'version', only 1 supported", resp_buffer,
                              resp_buffer_size);
            return;
        }
        write_hello_reply(id, resp_buffer, resp_buffer_size);
        // Set only after the reply is written: if building it throws, the runner stays
        // uninitialized and a later hello is still accepted.
        state.initialized = true;
        state.version = version;
        return;
    }

    if (!state.initialized) {
        write_error_reply(id, "Invalid message, should initialize first", resp_buffer,
                          resp_buffer_size);
        return;
    }

    if (classify && classify->IsArray()) {
        const rapidjson::Value *debug = find_member(msg, "debug");
        // Only a literal true turns debug on; 1 or "true" count as off.
        handle_classify_message(id, *classify, debug && debug->IsTrue(), json_parsing_ms, stdin_ms,
                                resp_buffer, resp_buffer_size);
        return;
    }

    write_error_reply(id, "Failed to handle message", resp_buffer, resp_buffer_size);
}
