// Serves the protocol on standard input and output.
#ifndef STDIN_TRANSPORT_H
#define STDIN_TRANSPORT_H

// Returns the exit status: 0 at end of input or a NUL byte, 1 when the buffers cannot be
// allocated or a message is too long.
int stdin_main();

#endif  // STDIN_TRANSPORT_H
