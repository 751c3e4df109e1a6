// Starts the real flurn-runner binary and talks to it over pipes or its UNIX socket. Every
// wait is bounded, so a runner that hangs fails the test instead of hanging the test run.
#ifndef RUNNER_PROCESS_H
#define RUNNER_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

// The runner with its standard input and output connected to this process. The destructor
// kills a runner that is still running.
struct runner_process {
    pid_t pid = -1;
    int stdin_fd = -1;
    int stdout_fd = -1;
    std::string output;  // standard output received but not yet taken by read_line

    explicit runner_process(const std::vector<std::string> &args);
    ~runner_process();
    runner_process(const runner_process &) = delete;
    runner_process &operator=(const runner_process &) = delete;

    // Writes all of `data`, collecting output meanwhile so neither side blocks. False on a
    // timeout or when the runner stopped reading.
    bool write_input(const std::string &data);
    void close_input();
    // Takes one line, with its "\n", from the output.
    bool read_line(std::string *line);
    // Reads the output to its end into `output` and waits for the exit. Returns the wait
    // status, or -1 on a timeout.
    int wait_exit();

private:
    bool read_available(int timeout_ms);
};

// True when `status` is a normal exit with `code`.
bool exited_with(int status, int code);

// A client of the runner's socket.
struct socket_client {
    int fd = -1;
    std::string received;  // bytes read but not yet taken by read_reply

    ~socket_client();
    bool connect_to(const std::string &path);
    bool send_all(const std::string &data);
    // Takes one reply up to, not including, its terminating NUL. False on a timeout or when
    // the runner closed the connection first.
    bool read_reply(std::string *reply);
    void close_connection();
};

// A socket path under /tmp that no other test uses.
std::string unique_socket_path();

#endif  // RUNNER_PROCESS_H
