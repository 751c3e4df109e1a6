// Parses arbitrary text as the transports do and hands it to the protocol, before and after
// a hello. Every request must draw exactly one reply line that is itself valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "source/framed_message.h"
#include "source/message_framer.h"
#include "source/reply.h"
#include "source/runner_state.h"

namespace {

char *shared_response_buffer() {
    static char *buffer = static_cast<char *>(calloc(RUNNER_BUFFER_SIZE, 1));
    if (!buffer) {
        abort();
    }
    return buffer;
}

void check(bool condition) {
    if (!condition) {
        abort();
    }
}

// One reply line: compact JSON, then a single line end, then the terminating NUL.
void check_reply_line(const char *reply) {
    size_t length = strlen(reply);
    check(length >= 2 && reply[length - 1] == '\n');
    check(memchr(reply, '\n', length - 1) == nullptr);
    nlohmann::json parsed = nlohmann::json::parse(reply, reply + length - 1, nullptr, false);
    check(parsed.is_object() && parsed.contains("error") != parsed.value("success", false));
}

}  // namespace

// The first byte chooses whether a hello has been accepted before the request; the rest is
// the request text as the framer stores it (a NUL ends what the parser sees).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    char *response_buffer = shared_response_buffer();
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);

    message_framer_t framer = {};
    framer.buffer = text.data();  // std::string keeps a NUL behind its bytes

    state.initialized = (data[0] & 1) != 0;
    state.version = state.initialized ? 1 : 0;
    try {
        answer_framed_message(&framer, response_buffer);
    } catch (const std::exception &e) {
        // The transports answer this with a one-member error object.
        snprintf(response_buffer, RUNNER_BUFFER_SIZE, "%s\n", exception_reply(e.what()).c_str());
    }
    check_reply_line(response_buffer);
    return 0;
}
