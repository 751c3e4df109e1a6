// End-to-end load: many back-to-back classify requests to the real runner over its socket.
// Reports latency (median, p99) and throughput, and, measured in the same run, the floor of
// unavoidable work (parse, FFTs, one network run) and the ratio of a request to it.
//
//   flurn-load <path to flurn-runner> [requests] [runner cpu]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/floor_parts.h"
#include "bench/request_text.h"
#include "bench/runner_client.h"

namespace {

// Median time of the whole floor, in microseconds, over `count` rounds.
double floor_median_us(floor_parts_t *parts, size_t count) {
    std::vector<double> rounds;
    volatile float sink = 0.0f;
    for (size_t ix = 0; ix < count; ix++) {
        auto start = std::chrono::steady_clock::now();
        sink = sink + static_cast<float>(floor_parse(parts));
        sink = sink + floor_ffts(parts);
        sink = sink + floor_network(parts);
        auto end = std::chrono::steady_clock::now();
        rounds.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return percentile(rounds, 0.5);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s <flurn-runner> [requests] [runner cpu]\n", argv[0]);
        return 2;
    }
    const size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000;
    const int cpu = argc > 3 ? std::atoi(argv[3]) : -1;

    std::vector<int> window = bench_window();
    const std::string request = classify_request_text(window, 2);
    floor_parts_t parts;
    if (!floor_parts_init(&parts, window)) {
        return 1;
    }
    const double floor_before = floor_median_us(&parts, count / 4 + 1);

    runner_client_t client;
    if (!runner_start(&client, argv[1], cpu)) {
        return 1;
    }
    std::vector<double> latencies;
    auto start = std::chrono::steady_clock::now();
    bool loaded = runner_load(&client, request, count, &latencies);
    auto end = std::chrono::steady_clock::now();
    runner_stop(&client);
    if (!loaded) {
        return 1;
    }
    const double floor_after = floor_median_us(&parts, count / 4 + 1);
    floor_parts_free(&parts);

    const double seconds = std::chrono::duration<double>(end - start).count();
    const double median = percentile(latencies, 0.5);
    const double floor = (floor_before + floor_after) / 2.0;
    printf("requests            %zu of %zu bytes\n", latencies.size(), request.size());
    printf("latency median      %.1f us\n", median);
    printf("latency p99         %.1f us\n", percentile(latencies, 0.99));
    printf("throughput          %.0f requests/s\n", static_cast<double>(count) / seconds);
    printf("floor               %.1f us (parse + FFTs + network, in this process)\n", floor);
    printf("request / floor     %.2f\n", median / floor);
    return 0;
}
