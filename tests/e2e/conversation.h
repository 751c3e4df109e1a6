// One client conversation with the runner over either transport, for tests that must hold on
// both: requests go in as raw bytes and replies come back one at a time, each with its "\n".
#ifndef E2E_CONVERSATION_H
#define E2E_CONVERSATION_H

#include <memory>
#include <string>

#include "tests/e2e/runner_process.h"

enum class transport { stdin_pipe, unix_socket };

class conversation {
public:
    // Starts the runner on `via` and waits until it serves.
    explicit conversation(transport via);
    ~conversation();
    conversation(const conversation &) = delete;
    conversation &operator=(const conversation &) = delete;

    bool ready() const { return ready_; }
    pid_t runner_pid() const { return runner_->pid; }
    bool send(const std::string &bytes);
    // The next reply; empty on a timeout or when the runner has gone.
    std::string next_reply();
    // Ends the client's side (end of input or disconnect) and returns the runner's exit status.
    int finish();
    // Everything the runner printed on standard output that was not taken as a reply.
    const std::string &console() const { return runner_->output; }

private:
    transport via_;
    std::string path_;
    std::unique_ptr<runner_process> runner_;
    socket_client client_;
    bool ready_ = false;
};

#endif  // E2E_CONVERSATION_H
