#include "source/stdin_transport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <unistd.h>

#include "source/framed_message.h"
#include "source/message_framer.h"
#include "source/reply.h"

int stdin_main() {
    static message_framer_t framer = {};
    static char *response_buffer = nullptr;
    if (!framer.buffer) {
        framer_init(&framer);
        response_buffer = static_cast<char *>(calloc(RUNNER_BUFFER_SIZE, 1));
    }
    if (!framer.buffer || !response_buffer) {
        printf("ERR: Could not allocate stdin_buffer or response_buffer\n");
        return 1;
    }

    // Blocks are read as they arrive, never waiting for a full one, so a message is
    // answered as soon as its last brace is in.
    static char block[65536];
    while (true) {
        ssize_t block_size = read(STDIN_FILENO, block, sizeof(block));
        if (block_size <= 0) {
            return 0;
        }
        // A NUL byte ends the input; what comes before it is framed first.
        const void *nul = memchr(block, 0, static_cast<size_t>(block_size));
        size_t usable = nul ? static_cast<size_t>(static_cast<const char *>(nul) - block)
                            : static_cast<size_t>(block_size);
        size_t ix = 0;
        while (ix < usable) {
            size_t used;
            framer_outcome_t outcome = framer_feed_bytes(&framer, block + ix, usable - ix, &used);
            ix += used;
            if (outcome == FRAMER_OVER_LENGTH) {
                printf(
                    "Invalid message, received more than %zu bytes, and no valid JSON message "
                    "detected\n",
                    RUNNER_BUFFER_SIZE);
                return 1;
            }
            if (outcome != FRAMER_MESSAGE_COMPLETE) {
                continue;
            }
            try {
                answer_framed_message(&framer, response_buffer);
                printf("%s", response_buffer);
            } catch (const std::exception &e) {
                puts(exception_reply(e.what()).c_str());
            }
            framer_reset(&framer);
        }
        if (nul) {
            return 0;
        }
    }
}
