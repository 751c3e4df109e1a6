// What the protocol remembers between messages.
#ifndef RUNNER_STATE_H
#define RUNNER_STATE_H

typedef struct {
    bool initialized;  // a hello has been accepted
    int version;       // the protocol version of that hello
} runner_state_t;

extern runner_state_t state;

#endif  // RUNNER_STATE_H
