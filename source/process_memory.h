// How the process keeps memory that every message needs again.
#ifndef PROCESS_MEMORY_H
#define PROCESS_MEMORY_H

// Lets freed blocks of up to 1 MiB stay in the process instead of going back to the system,
// so the parser's working memory is not mapped afresh for every message. Called once, at
// start-up.
void keep_parser_memory();

#endif  // PROCESS_MEMORY_H
