/*
 * Runs the runner as a child process and exchanges NUL-terminated replies with it over a UNIX
 * stream socket. runner_start forks and connects, runner_hello and runner_classify both go through
 * runner_exchange, and runner_stop ends the session. The client record carries the process id, the
 * descriptor and any bytes read beyond the last reply from one call to the next.
 */
#include "bench/runner_client.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

// Returns false so that a caller can report and give up in one statement.
bool fail(const char *what) {
    fprintf(stderr, "flurn load: %s\n", what);
    return false;
}

// A write may accept only part of the data, so the loop carries on from the first unsent byte.
bool send_all(int fd, const std::string &data) {
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = write(fd, data.data() + sent, data.size() - sent);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The runner needs time to create its socket after the fork. With 500 attempts 10 ms apart, it
// gets about five seconds.
bool connect_with_retries(runner_client_t *client) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // Copying one byte less than the field into a zeroed address keeps the terminating NUL.
    strncpy(addr.sun_path, client->socket_path.c_str(), sizeof(addr.sun_path) - 1);
    for (int attempt = 0; attempt < 500; attempt++) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0) {
            client->fd = fd;
            return true;
        }
        if (fd >= 0) {
            close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

bool runner_start(runner_client_t *client, const char *runner_path, int cpu) {
    client->socket_path = "/tmp/flurn-load-" + std::to_string(getpid()) + ".sock";
    unlink(client->socket_path.c_str());
    pid_t pid = fork();
    if (pid < 0) {
        return fail("cannot fork");
    }
    if (pid == 0) {
        // The child pins itself before execl, because the processor affinity carries over to the
        // new program.
        if (cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            sched_setaffinity(0, sizeof(set), &set);
        }
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        execl(runner_path, runner_path, client->socket_path.c_str(), static_cast<char *>(nullptr));
        // Reached only if execl fails. _exit skips the parent's exit handlers and buffered output
        // that the child inherited.
        _exit(127);
    }
    client->pid = pid;
    if (!connect_with_retries(client)) {
        runner_stop(client);
        return fail("cannot connect to the runner's socket");
    }
    return true;
}

bool runner_exchange(runner_client_t *client, const std::string &request, std::string *reply) {
    if (!send_all(client->fd, request)) {
        return false;
    }
    char chunk[65536];
    size_t end;
    // One read may bring part of a reply or more than one, so bytes gather in pending until a NUL
    // appears.
    while ((end = client->pending.find('\0')) == std::string::npos) {
        ssize_t n = read(client->fd, chunk, sizeof(chunk));
        if (n <= 0) {
            return false;
        }
        client->pending.append(chunk, static_cast<size_t>(n));
    }
    reply->assign(client->pending, 0, end);
    // Drops the reply and its NUL. From "ab", NUL, "cd" the reply is "ab", and "cd" stays for the
    // next call.
    client->pending.erase(0, end + 1);
    return true;
}

bool runner_hello(runner_client_t *client) {
    std::string reply;
    if (!runner_exchange(client, "{\"hello\":1,\"id\":1}", &reply) ||
        reply.find("\"success\":true") == std::string::npos) {
        return fail("the runner refused hello");
    }
    return true;
}

bool runner_classify(runner_client_t *client, const std::string &request, double *latency_us) {
    std::string reply;
    auto start = std::chrono::steady_clock::now();
    if (!runner_exchange(client, request, &reply)) {
        return fail("the runner went away");
    }
    // The clock stops before the reply is searched, so checking it does not count as latency.
    auto end = std::chrono::steady_clock::now();
    if (reply.find("\"success\":true") == std::string::npos) {
        fprintf(stderr, "flurn load: unexpected reply %s\n", reply.c_str());
        return false;
    }
    *latency_us = std::chrono::duration<double, std::micro>(end - start).count();
    return true;
}

long runner_memory_kib(pid_t pid, const char *field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            // For a line such as "VmHWM:    1234 kB", stol skips the blanks and stops at the unit,
            // giving 1234.
            return std::stol(line.substr(prefix.size()));
        }
    }
    return -1;
}

// Closes the connection before waiting, and waitpid blocks until the child has exited. Both fields
// are then set to -1, so a second call does not close or wait again. The status is the raw waitpid
// value: on Linux an exit code of 1 comes back as 256.
int runner_stop(runner_client_t *client) {
    if (client->fd >= 0) {
        close(client->fd);
        client->fd = -1;
    }
    int status = -1;
    if (client->pid > 0) {
        waitpid(client->pid, &status, 0);
        client->pid = -1;
    }
    unlink(client->socket_path.c_str());
    return status;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    // Rounds to the nearest rank: for 2000 values and 0.99, 0.99 * 1999 + 0.5 = 1979.51 gives
    // index 1979.
    size_t ix = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(ix, values.size() - 1)];
}
