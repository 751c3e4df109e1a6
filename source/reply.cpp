/*
 * Serializes nlohmann::json values, whose object members come out sorted by name, and snprintf
 * cuts an over-long reply, which then loses its line end.
 */
#include "source/reply.h"

#include <cstdio>

void write_reply(const nlohmann::json &reply, char *buf, size_t buf_size) {
    snprintf(buf, buf_size, "%s\n", reply.dump().c_str());
}

void write_error_reply(int id, const char *error, char *buf, size_t buf_size) {
    nlohmann::json reply = {{"id", id}, {"success", false}, {"error", error}};
    write_reply(reply, buf, buf_size);
}

std::string exception_reply(const char *what) {
    return nlohmann::json{{"error", what}}.dump();
}
