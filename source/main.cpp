#include <cstdio>
#include <cstring>

#include <malloc.h>

#include "source/runner_state.h"
#include "source/socket_transport.h"
#include "source/stdin_transport.h"

namespace {

// The parser's working stack for a classify request grows to a few hundred KiB and is freed
// after every message. Left to the C library's defaults it comes from fresh pages each time,
// and page faults cost a tenth of a request; these limits keep blocks up to 1 MiB, and up
// to 2 MiB of free memory, in the process. Larger blocks (the 10 MiB transport buffers, the
// parse of a very long message) are still mapped on their own and returned when freed.
void keep_parser_memory() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 2 << 20);
#endif
}

}  // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    keep_parser_memory();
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
