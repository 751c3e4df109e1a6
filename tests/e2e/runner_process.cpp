/*
 * Spawns the runner with pipes on its standard input and output and exchanges bytes with it under
 * deadlines. Output collects in one buffer, filled while writing, reading a line or waiting for
 * the exit, and read_line takes lines from its front. Before waiting for the exit, the caller has
 * to make the runner stop, by closing its input or disconnecting the client. The socket client
 * keeps a buffer of its own, split at NUL bytes instead of line ends.
 */
#include "tests/e2e/runner_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

namespace {

// Generous, as the runner may run under an emulator.
constexpr int TIMEOUT_MS = 30000;

using steady_clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as an endless wait.
int remaining_ms(steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

steady_clock::time_point deadline_from_now() {
    return steady_clock::now() + std::chrono::milliseconds(TIMEOUT_MS);
}

// Splits the emulator setting at semicolons and puts the runner's path last: "emu;-x" gives emu,
// -x, path.
std::vector<std::string> command_prefix() {
    std::vector<std::string> prefix;
    std::stringstream emulator(FLURN_EMULATOR);
    std::string part;
    while (std::getline(emulator, part, ';')) {
        if (!part.empty()) {
            prefix.push_back(part);
        }
    }
    prefix.push_back(FLURN_RUNNER_PATH);
    return prefix;
}

}  // namespace

extern char **environ;

runner_process::runner_process(const std::vector<std::string> &args) {
    // A runner that has exited must show as a failed write, not end the tests.
    signal(SIGPIPE, SIG_IGN);

    int in_pipe[2];
    int out_pipe[2];
    // Close-on-exec keeps the parent's pipe ends out of the child; the dup2 copies lose the flag.
    // A runner that inherited the write end of its own input would never see end of input.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    // The runner starts with the default broken-pipe handling, not the ignored one above.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> command = command_prefix();
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : command) {
        // The pointers refer to the strings in `command`, which must stay unchanged until
        // posix_spawn returns.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child's ends are closed here, since an open write end in this process would keep the
    // output from ever reaching its end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    stdin_fd = in_pipe[1];
    stdout_fd = out_pipe[0];
    // Non-blocking, so a write larger than the free pipe space returns a short count and
    // write_input can go back to collecting output.
    fcntl(stdin_fd, F_SETFL, O_NONBLOCK);
}

runner_process::~runner_process() {
    close_input();
    if (stdout_fd >= 0) {
        close(stdout_fd);
    }
    // A pid of -1 must not reach kill, which would take it as every process this one may signal.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

bool runner_process::read_available(int timeout_ms) {
    struct pollfd pfd = {stdout_fd, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0) {
        return false;
    }
    char chunk[65536];
    ssize_t n = read(stdout_fd, chunk, sizeof(chunk));
    // Zero means the runner closed its output, so callers see end of output and a timeout alike as
    // false.
    if (n <= 0) {
        return false;
    }
    output.append(chunk, static_cast<size_t>(n));
    return true;
}

bool runner_process::write_input(const std::string &data) {
    auto deadline = deadline_from_now();
    size_t written = 0;
    while (written < data.size()) {
        // Both pipes are watched because a runner blocked on a full output pipe stops reading its
        // input, and the two sides would then wait for each other.
        struct pollfd pfds[2] = {{stdin_fd, POLLOUT, 0}, {stdout_fd, POLLIN, 0}};
        if (poll(pfds, 2, remaining_ms(deadline)) <= 0) {
            return false;
        }
        if (pfds[1].revents & POLLIN) {
            read_available(0);
        }
        if (pfds[0].revents & (POLLERR | POLLHUP)) {
            return false;
        }
        if (pfds[0].revents & POLLOUT) {
            ssize_t n = write(stdin_fd, data.data() + written, data.size() - written);
            if (n < 0 && errno != EAGAIN) {
                return false;
            }
            // EAGAIN counts as zero bytes written, and the loop polls again.
            written += n > 0 ? static_cast<size_t>(n) : 0;
        }
    }
    return true;
}

void runner_process::close_input() {
    if (stdin_fd >= 0) {
        close(stdin_fd);
        stdin_fd = -1;
    }
}

bool runner_process::read_line(std::string *line) {
    // One deadline covers the whole line, so output that trickles in cannot extend the wait.
    auto deadline = deadline_from_now();
    size_t end;
    while ((end = output.find('\n')) == std::string::npos) {
        if (!read_available(remaining_ms(deadline))) {
            return false;
        }
    }
    *line = output.substr(0, end + 1);
    output.erase(0, end + 1);
    return true;
}

int runner_process::wait_exit() {
    auto deadline = deadline_from_now();
    // The output is drained before the wait because a runner blocked on a full pipe could not
    // exit. Both phases share one deadline.
    while (read_available(remaining_ms(deadline))) {
    }
    while (true) {
        int status;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // Marks the child as reaped, so the destructor does not signal a pid the system may
            // have given to another process.
            pid = -1;
            return status;
        }
        if (done < 0 || remaining_ms(deadline) == 0) {
            return -1;
        }
        usleep(1000);
    }
}

// Takes a wait status: on Linux, exit code 1 arrives as 256, hence the macros. The -1 of a timeout
// never matches.
bool exited_with(int status, int code) {
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

socket_client::~socket_client() {
    close_connection();
}

bool socket_client::connect_to(const std::string &path) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    return fd >= 0 && connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) == 0;
}

bool socket_client::send_all(const std::string &data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL makes a closed peer show as a failed send without relying on the
        // process-wide signal setting.
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool socket_client::read_reply(std::string *reply) {
    auto deadline = deadline_from_now();
    size_t end;
    // The runner sends text, line end and NUL, so the reply handed out keeps its "\n" while the
    // NUL is dropped. Bytes after the NUL stay for the next call.
    while ((end = received.find('\0')) == std::string::npos) {
        struct pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, remaining_ms(deadline)) <= 0) {
            return false;
        }
        char chunk[65536];
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n <= 0) {
            return false;
        }
        received.append(chunk, static_cast<size_t>(n));
    }
    *reply = received.substr(0, end);
    received.erase(0, end + 1);
    return true;
}

void socket_client::close_connection() {
    if (fd >= 0) {
        close(fd);
        // Makes a second call harmless, as the destructor calls this again after an explicit
        // close.
        fd = -1;
    }
}

std::string unique_socket_path() {
    // The counter separates paths within this process, the pid those of test processes running
    // side by side.
    static std::atomic<int> counter{0};
    return "/tmp/flurn-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".sock";
}
