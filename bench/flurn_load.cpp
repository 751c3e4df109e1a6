// End-to-end load: many back-to-back classify requests to the real runner over its socket.
// Reports latency (median, p99) and throughput, and, measured in the same run, the floor of
// unavoidable work (parse, FFTs, one network run) and the ratio of a request to it.
//
//   flurn-load <path to flurn-runner> [requests] [cpu for the runner and the client]
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/floor_parts.h"
#include "bench/request_text.h"
#include "bench/runner_client.h"

namespace {

// One round of the floor, in microseconds.
double floor_round_us(floor_parts_t *parts) {
    static volatile float sink = 0.0f;
    auto start = std::chrono::steady_clock::now();
    sink = sink + static_cast<float>(floor_parse(parts));
    sink = sink + floor_ffts(parts);
    sink = sink + floor_network(parts);
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count();
}

void pin_to(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s <flurn-runner> [requests] [cpu]\n", argv[0]);
        return 2;
    }
    const size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000;
    const int cpu = argc > 3 ? std::atoi(argv[3]) : -1;
    if (cpu >= 0) {
        // The runner, this client and the floor share one processor, so the floor is
        // measured under the same conditions as the requests.
        pin_to(cpu);
    }

    std::vector<int> window = bench_window();
    const std::string request = classify_request_text(window, 2);
    floor_parts_t parts;
    if (!floor_parts_init(&parts, window)) {
        return 1;
    }
    runner_client_t client;
    if (!runner_start(&client, argv[1], cpu) || !runner_hello(&client)) {
        runner_stop(&client);
        return 1;
    }

    // Requests back to back; one floor round is timed after each, outside the request's time.
    std::vector<double> latencies;
    std::vector<double> floor_rounds;
    double busy_us = 0.0;
    for (size_t ix = 0; ix < count; ix++) {
        double latency;
        if (!runner_classify(&client, request, &latency)) {
            runner_stop(&client);
            return 1;
        }
        latencies.push_back(latency);
        busy_us += latency;
        floor_rounds.push_back(floor_round_us(&parts));
    }
    runner_stop(&client);
    floor_parts_free(&parts);

    const double median = percentile(latencies, 0.5);
    const double floor = percentile(floor_rounds, 0.5);
    printf("requests            %zu of %zu bytes\n", latencies.size(), request.size());
    printf("latency median      %.1f us\n", median);
    printf("latency p99         %.1f us\n", percentile(latencies, 0.99));
    printf("throughput          %.0f requests/s (one client, back to back)\n",
           1e6 * static_cast<double>(count) / busy_us);
    printf("floor median        %.1f us (parse + FFTs + network, in this process)\n", floor);
    printf("request / floor     %.2f\n", median / floor);
    return 0;
}
