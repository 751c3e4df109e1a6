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
#include "source/framed_message.h"
#include "source/message_framer.h"
#include "source/runner_state.h"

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

// One request handled in this process from its received bytes to its reply line, in
// microseconds: everything but the socket.
double in_process_round_us(message_framer_t *framer, const std::string &request,
                           char *response_buffer) {
    auto start = std::chrono::steady_clock::now();
    size_t used;
    framer_feed_bytes(framer, request.data(), request.size(), &used);
    answer_framed_message(framer, response_buffer);
    framer_reset(framer);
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
    message_framer_t framer;
    std::vector<char> response_buffer(RUNNER_BUFFER_SIZE);
    if (!framer_init(&framer)) {
        return 1;
    }
    state.initialized = true;

    runner_client_t client;
    if (!runner_start(&client, argv[1], cpu) || !runner_hello(&client)) {
        runner_stop(&client);
        return 1;
    }

    // Requests back to back; after each, outside its time, one floor round is timed.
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

    // Then the same request handled in this process, each against a floor round of its own,
    // to tell the socket's part from the handling.
    std::vector<double> in_process_rounds;
    std::vector<double> in_process_floor_rounds;
    for (size_t ix = 0; ix < count / 2 + 1; ix++) {
        in_process_rounds.push_back(in_process_round_us(&framer, request, response_buffer.data()));
        in_process_floor_rounds.push_back(floor_round_us(&parts));
    }
    floor_parts_free(&parts);
    free(framer.buffer);

    const double median = percentile(latencies, 0.5);
    const double floor = percentile(floor_rounds, 0.5);
    const double in_process_ratio =
        percentile(in_process_rounds, 0.5) / percentile(in_process_floor_rounds, 0.5);
    printf("requests            %zu of %zu bytes\n", latencies.size(), request.size());
    printf("latency median      %.1f us\n", median);
    printf("latency p99         %.1f us\n", percentile(latencies, 0.99));
    printf("throughput          %.0f requests/s (one client, back to back)\n",
           1e6 * static_cast<double>(count) / busy_us);
    printf("floor median        %.1f us (parse + FFTs + network, in this process)\n", floor);
    printf("request / floor     %.2f\n", median / floor);
    printf("in process / floor  %.2f (the same request handled without the socket)\n",
           in_process_ratio);
    printf("socket share        %.1f%% of a request\n",
           100.0 * (1.0 - in_process_ratio / (median / floor)));
    return 0;
}
