// Peak resident memory of the real runner under load, next to that of a process that only
// parses, transforms and runs the network on the same requests.
//
//   flurn-memory <path to flurn-runner> [requests]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/floor_parts.h"
#include "bench/request_text.h"
#include "bench/runner_client.h"

namespace {

// Runs the floor `count` times in this process and prints its own peak in KiB.
int floor_process(size_t count) {
    floor_parts_t parts;
    if (!floor_parts_init(&parts, bench_window())) {
        return 1;
    }
    volatile float sink = 0.0f;
    for (size_t ix = 0; ix < count; ix++) {
        sink = sink + static_cast<float>(floor_parse(&parts));
        sink = sink + floor_ffts(&parts);
        sink = sink + floor_network(&parts);
    }
    printf("%ld\n", runner_memory_kib(getpid(), "VmHWM"));
    floor_parts_free(&parts);
    return 0;
}

long floor_process_peak_kib(size_t count) {
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        return -1;
    }
    self[length] = '\0';
    std::string command = std::string("'") + self + "' --floor " + std::to_string(count);
    FILE *child = popen(command.c_str(), "r");
    long kib = -1;
    if (child) {
        if (fscanf(child, "%ld", &kib) != 1) {
            kib = -1;
        }
        pclose(child);
    }
    return kib;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && strcmp(argv[1], "--floor") == 0) {
        return floor_process(std::strtoul(argv[2], nullptr, 10));
    }
    if (argc < 2) {
        fprintf(stderr, "usage: %s <flurn-runner> [requests]\n", argv[0]);
        return 2;
    }
    const size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 500;
    const std::string request = classify_request_text(bench_window(), 2);

    runner_client_t client;
    if (!runner_start(&client, argv[1], -1)) {
        return 1;
    }
    bool loaded = runner_hello(&client);
    for (size_t ix = 0; loaded && ix < count; ix++) {
        double latency;
        loaded = runner_classify(&client, request, &latency);
    }
    long peak = runner_memory_kib(client.pid, "VmHWM");
    long resident = runner_memory_kib(client.pid, "VmRSS");
    runner_stop(&client);
    if (!loaded) {
        return 1;
    }
    printf("requests                   %zu\n", count);
    printf("runner peak resident       %.2f MiB (now %.2f MiB)\n", peak / 1024.0,
           resident / 1024.0);
    printf("parse+FFT+network process  %.2f MiB\n", floor_process_peak_kib(count) / 1024.0);
    return 0;
}
