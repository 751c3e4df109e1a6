#include "source/framed_message.h"

#include "porting/vz_classifier_porting.h"
#include "source/message_handler.h"

namespace {

// Enough for the values of a classify request of 16000 numbers, twice over. A larger
// request takes further blocks from the system, which go back after its message. Pages of
// this block that no request reaches are never touched.
const size_t kept_parse_memory_size = 512 * 1024;

rapidjson::MemoryPoolAllocator<> &request_allocator() {
    alignas(16) static char memory[kept_parse_memory_size];
    static rapidjson::MemoryPoolAllocator<> allocator(memory, sizeof(memory));
    return allocator;
}

}  // namespace

parsed_message_t::parsed_message_t(const char *text) : msg(&request_allocator()) {
    // A failed parse leaves the document null, which the handler answers as a message
    // without an id. The iterative parser accepts exactly what the recursive one does, but
    // keeps its nesting on the heap, so a deeply nested request cannot overflow the stack.
    msg.Parse<rapidjson::kParseIterativeFlag>(text);
}

parsed_message_t::~parsed_message_t() {
    // The pool's values need no destruction, so the document may outlive this by the end
    // of the destructor.
    request_allocator().Clear();
}

void answer_framed_message(const message_framer_t *framer, char *response_buffer) {
    uint64_t read_from_stdin = vz_read_timer_ms() - framer->message_start_ms;
    uint64_t now = vz_read_timer_ms();
    parsed_message_t parsed(framer->buffer);
    uint64_t json_parsing_ms = vz_read_timer_ms() - now;
    json_message_handler(parsed.msg, response_buffer, RUNNER_BUFFER_SIZE, json_parsing_ms,
                         read_from_stdin);
}
