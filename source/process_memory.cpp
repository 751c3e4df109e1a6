#include "source/process_memory.h"

#include <malloc.h>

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
