/*
 * Feeds standard input to the framer byte by byte and answers each completed message before
 * reading on. An exception while answering becomes an error line, so the loop goes on, and
 * framer_reset follows either outcome before the next byte is fed.
 */
#include "source/stdin_transport.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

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

    while (true) {
        int c = getchar();
        // `c` stays an int here so that a 0xFF byte, read as 255, is not mistaken for EOF.
        if (c == EOF || c == 0) {
            return 0;
        }
        framer_outcome_t outcome = framer_feed(&framer, static_cast<char>(c));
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
            // puts adds the line end that exception_reply leaves out.
            puts(exception_reply(e.what()).c_str());
        }
        framer_reset(&framer);
    }
}
