#include "source/socket_transport.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "source/framed_message.h"
#include "source/message_framer.h"
#include "source/reply.h"

namespace {

// Sends the reply text with its terminating NUL, so a client may split at either.
void send_reply(int connfd, const char *response_buffer) {
    ssize_t written = write(connfd, response_buffer, strlen(response_buffer) + 1);
    if (written < 0) {
        printf("ERR: Failed to send message back (%d)\n", static_cast<int>(written));
    }
}

// Returns 0 when the client has gone, 1 after a message that is too long.
int serve_connection(int connfd, char *socket_buffer, message_framer_t *framer,
                     char *response_buffer) {
    while (true) {
        ssize_t chunk_size = read(connfd, socket_buffer, RUNNER_BUFFER_SIZE);
        if (chunk_size <= 0) {
            return 0;
        }
        size_t ix = 0;
        while (ix < static_cast<size_t>(chunk_size)) {
            size_t used;
            framer_outcome_t outcome = framer_feed_bytes(
                framer, socket_buffer + ix, static_cast<size_t>(chunk_size) - ix, &used);
            ix += used;
            if (outcome == FRAMER_OVER_LENGTH) {
                printf(
                    "Invalid message, received more than %zu bytes, and no valid JSON "
                    "message detected\n",
                    RUNNER_BUFFER_SIZE);
                return 1;
            }
            if (outcome != FRAMER_MESSAGE_COMPLETE) {
                continue;
            }
            try {
                answer_framed_message(framer, response_buffer);
            } catch (const std::exception &e) {
                snprintf(response_buffer, RUNNER_BUFFER_SIZE, "%s\n",
                         exception_reply(e.what()).c_str());
            }
            send_reply(connfd, response_buffer);
            framer_reset(framer);
        }
    }
}

}  // namespace

int socket_main(const char *socket_path) {
    // A client that closes early must not end the process through the broken-pipe signal;
    // the failed write is reported instead.
    signal(SIGPIPE, SIG_IGN);

    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        printf("ERR: Failed to create a new UNIX socket\n");
        return 1;
    }

    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (strlen(socket_path) > sizeof(addr.sun_path) - 1) {
        printf("ERR: Socket path is longer than %zu bytes\n", sizeof(addr.sun_path) - 1);
        return 1;
    }
    strcpy(addr.sun_path, socket_path);

    // Only a socket left by an earlier run is removed; any other file stays untouched.
    struct stat path_stat;
    if (lstat(socket_path, &path_stat) == 0 && !S_ISSOCK(path_stat.st_mode)) {
        printf("ERR: '%s' exists and is not a socket\n", socket_path);
        return 1;
    }
    unlink(socket_path);

    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) < 0) {
        printf("ERR: Failed to bind UNIX socket\n");
        return 1;
    }
    if (listen(fd, 10) < 0) {
        printf("ERR: Failed to listen on UNIX socket\n");
        return 1;
    }

    printf("Waiting for connection on %s...\n", socket_path);
    int connfd = accept(fd, nullptr, nullptr);
    if (connfd < 0) {
        printf("ERR: Failed to accept a connection on UNIX socket\n");
        return 1;
    }
    printf("Connected\n");

    char *socket_buffer = static_cast<char *>(calloc(RUNNER_BUFFER_SIZE, 1));
    message_framer_t framer;
    bool framer_ready = framer_init(&framer);
    char *response_buffer = static_cast<char *>(calloc(RUNNER_BUFFER_SIZE, 1));
    int status = 1;
    if (!socket_buffer || !framer_ready || !response_buffer) {
        printf("ERR: Could not allocate buffers\n");
    } else if (serve_connection(connfd, socket_buffer, &framer, response_buffer) == 0) {
        close(connfd);
        status = close(fd);
    }
    // Released on every path, so the leak checker stays clean at exit.
    free(socket_buffer);
    free(framer.buffer);
    free(response_buffer);
    return status;
}
