/*
 * Routes each call to the runner's pipes or to the socket client, as the transport given at
 * construction decides. Callers check ready() first and call finish() last.
 */
#include "tests/e2e/conversation.h"

#include <unistd.h>

#include <vector>

conversation::conversation(transport via) : via_(via) {
    if (via_ == transport::stdin_pipe) {
        runner_ = std::make_unique<runner_process>(std::vector<std::string>{"stdin"});
        std::string banner;
        ready_ = runner_->read_line(&banner);
        return;
    }
    path_ = unique_socket_path();
    runner_ = std::make_unique<runner_process>(std::vector<std::string>{path_});
    std::string banner, waiting, connected;
    // The waiting line is printed only after listen succeeds, so reading it first keeps the
    // connect from coming too early.
    ready_ = runner_->read_line(&banner) && runner_->read_line(&waiting) &&
             client_.connect_to(path_) && runner_->read_line(&connected) &&
             connected == "Connected\n";
}

conversation::~conversation() {
    if (!path_.empty()) {
        unlink(path_.c_str());
    }
}

bool conversation::send(const std::string &bytes) {
    return via_ == transport::stdin_pipe ? runner_->write_input(bytes) : client_.send_all(bytes);
}

std::string conversation::next_reply() {
    std::string reply;
    bool got =
        via_ == transport::stdin_pipe ? runner_->read_line(&reply) : client_.read_reply(&reply);
    return got ? reply : std::string();
}

int conversation::finish() {
    if (via_ == transport::stdin_pipe) {
        runner_->close_input();
    } else {
        client_.close_connection();
    }
    // This is the raw wait status, to be tested with exited_with, not an exit code.
    return runner_->wait_exit();
}
