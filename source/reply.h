// Reply shapes shared by the protocol and the transports.
#ifndef REPLY_H
#define REPLY_H

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

// Writes the compact text of `reply` and a line end into buf, cut to buf_size - 1 bytes.
void write_reply(const nlohmann::json &reply, char *buf, size_t buf_size);

// The refusal of a request that has a valid id.
void write_error_reply(int id, const char *error, char *buf, size_t buf_size);

// {"error": what} in compact form without a line end: the answer to a message whose
// handling threw.
std::string exception_reply(const char *what);

#endif  // REPLY_H
