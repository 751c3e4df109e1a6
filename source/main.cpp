/*
 * Picks the transport from the first argument, the word `stdin` or else a socket name, and returns
 * that transport's result as the exit code.
 */
#include <cstdio>
#include <cstring>

#include "source/runner_state.h"
#include "source/socket_transport.h"
#include "source/stdin_transport.h"

int main(int argc, char **argv) {
    // Unbuffered output reaches a reader on a pipe at once.
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) {
        printf("Requires one parameter (either: 'stdin' or the name of a socket)\n");
        return 1;
    }
    state.initialized = false;

    if (strcmp(argv[1], "stdin") == 0) {
        printf("Vezra Linux flurn runner - listening for JSON messages on stdin\n");
        return stdin_main();
    }
    printf("Vezra Linux flurn runner - listening for JSON messages on socket '%s'\n", argv[1]);
    return socket_main(argv[1]);
}
