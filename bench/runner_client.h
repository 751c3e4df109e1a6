// Drives a real flurn-runner over its UNIX socket: starts it, says hello, sends classify
// requests back to back and times each reply.
#ifndef FLURN_BENCH_RUNNER_CLIENT_H
#define FLURN_BENCH_RUNNER_CLIENT_H

#include <sys/types.h>

#include <string>
#include <vector>

struct runner_client_t {
    pid_t pid = -1;
    int fd = -1;
    std::string socket_path;
    std::string pending;  // bytes received after the last reply's NUL
};

// Starts `runner_path` on a fresh socket path, pinned to `cpu` unless it is negative, with
// its standard output thrown away, and connects. False with a line on standard error.
bool runner_start(runner_client_t *client, const char *runner_path, int cpu);

// Sends `request` and reads the reply up to its NUL into `reply`.
bool runner_exchange(runner_client_t *client, const std::string &request, std::string *reply);

// Sends hello; false unless the reply is a success.
bool runner_hello(runner_client_t *client);

// Sends one classify `request` and checks that the reply is a success. *latency_us is the
// time from its first byte sent to the reply's NUL.
bool runner_classify(runner_client_t *client, const std::string &request, double *latency_us);

// The runner's "VmHWM" (peak resident set) or "VmRSS" in KiB; -1 when unknown.
long runner_memory_kib(pid_t pid, const char *field);

// Disconnects, waits for the runner to exit and removes the socket file. Returns the exit
// status, or -1.
int runner_stop(runner_client_t *client);

// The value below which `fraction` of the sorted `values` lie.
double percentile(std::vector<double> values, double fraction);

#endif  // FLURN_BENCH_RUNNER_CLIENT_H
