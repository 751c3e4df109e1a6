/*
 * Turns a JSON array of numbers into a feature vector, runs the classifier on it and writes one
 * JSON reply. Control runs straight down: a non-numeric element, a wrong number of features or a
 * classifier error each write an error reply and return, so every path that returns leaves exactly
 * one reply in the caller's buffer. No state is kept here between calls.
 */
#include "source/classify_message.h"

#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "classifier/vz_run_classifier.h"
#include "dsp/numpy.h"
#include "model-parameters/model_metadata.h"
#include "source/reply.h"

void handle_classify_message(int id, const rapidjson::Value &classify, bool debug,
                             uint64_t json_parsing_ms, uint64_t stdin_ms, char *resp_buffer,
                             size_t resp_buffer_size) {
    std::vector<float> input_features;
    // GetArray needs `classify` to be an array; json_message_handler checks that before it calls.
    for (const rapidjson::Value &element : classify.GetArray()) {
        if (!element.IsNumber()) {
            write_error_reply(id, "Failed to parse classify array, should contain all numbers",
                              resp_buffer, resp_buffer_size);
            return;
        }
        // GetDouble also accepts integers, so 3 and 3.0 give the same feature.
        input_features.push_back(static_cast<float>(element.GetDouble()));
    }

    char err_msg[128];
    // The count must match exactly; a short or long window is neither padded nor cut.
    if (input_features.size() != VZ_CLASSIFIER_DSP_INPUT_FRAME_SIZE) {
        snprintf(err_msg, sizeof(err_msg),
                 "Invalid number of features in 'classify', expected %d but got %d",
                 VZ_CLASSIFIER_DSP_INPUT_FRAME_SIZE, static_cast<int>(input_features.size()));
        write_error_reply(id, err_msg, resp_buffer, resp_buffer_size);
        return;
    }

    vz_flurn_result_t result = {};
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(input_features.data(), input_features.size(), &signal);

    VZ_FLURN_ERROR res = run_classifier(&signal, &result, debug);
    if (res != VZ_FLURN_OK) {
        snprintf(err_msg, sizeof(err_msg), "Classifying failed, error code was %d", res);
        write_error_reply(id, err_msg, resp_buffer, resp_buffer_size);
        return;
    }

    nlohmann::json classify_res = nlohmann::json::object();
    for (size_t ix = 0; ix < VZ_CLASSIFIER_LABEL_COUNT; ix++) {
        // Scores are keyed by label, so labels must be distinct or a later score replaces an
        // earlier one. Widening to double keeps the float's exact value, so a score of 0.1f can
        // print as 0.10000000149011612.
        classify_res[result.classification[ix].label] =
            static_cast<double>(result.classification[ix].value);
    }

    nlohmann::json reply;
    reply["id"] = id;
    reply["success"] = true;
    reply["result"] = {{"classification", classify_res}};
    reply["timing"] = {
        {"anomaly", result.timing.anomaly},
        {"classification", result.timing.classification},
        {"dsp", result.timing.dsp},
        {"json", json_parsing_ms},
        {"stdin", stdin_ms},
    };
    write_reply(reply, resp_buffer, resp_buffer_size);
}
