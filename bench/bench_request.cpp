// Where the time of one classify request goes: every stage of the request on the realistic
// window, the whole request in process, and the floor of unavoidable work, all in one run.
// Prints Google Benchmark's table, then the stages with their share of the request, taken
// from rounds that run every stage once in turn, so that a slow spell of a shared machine
// falls on all of them alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "bench/floor_parts.h"
#include "bench/request_text.h"
#include "classifier/vz_run_classifier.h"
#include "dsp/numpy.h"
#include "model-parameters/dsp_blocks.h"
#include "model-parameters/model_metadata.h"
#include "source/classify_message.h"
#include "source/framed_message.h"
#include "source/message_framer.h"
#include "source/message_handler.h"
#include "source/runner_state.h"

namespace {

// Members are initialised in the order they are declared, so window has to stay ahead of text,
// samples and features, which are built from it. The remaining members start out empty and main
// fills them before a stage runs. After that the stages share this one object.
struct bench_inputs_t {
    std::vector<int> window = bench_window();
    std::string text = classify_request_text(window, 2);
    std::vector<float> samples = std::vector<float>(window.begin(), window.end());
    std::vector<float> features = window_features(window);
    rapidjson::Document request;  // the text, parsed once
    vz_flurn_result_t result = {};
    message_framer_t framer = {};
    char *response_buffer = nullptr;
    floor_parts_t floor = {};
};

// Feeds the request's bytes, as one received block, until the framer has the whole message.
void frame_request(bench_inputs_t &in) {
    size_t used;
    framer_feed_bytes(&in.framer, in.text.data(), in.text.size(), &used);
}

// The reset is part of the timed work. It also lets the next run feed the same text as a new
// message.
void framing(bench_inputs_t &in) {
    frame_request(in);
    framer_reset(&in.framer);
}

// The parsed message is built and destroyed within the stage, so the time covers both parsing and
// the release of the document.
void parse(bench_inputs_t &in) {
    parsed_message_t parsed(in.text.c_str());
    benchmark::DoNotOptimize(parsed.msg.IsObject());
}

// Reads the document that main parsed beforehand, which keeps parsing out of this figure. The
// vector is new on each run, so growing it is counted.
void copy_values(bench_inputs_t &in) {
    std::vector<float> values;
    copy_classify_values(in.request["classify"], &values);
    benchmark::DoNotOptimize(values.data());
}

// Starts from samples already converted to float, so the conversion from integers is not counted.
void spectrogram(bench_inputs_t &in) {
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(in.samples.data(), in.samples.size(), &signal);
    vz::matrix_t features(1, VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE);
    vz_dsp_blocks[0].extract_fn(&signal, &features, vz_dsp_blocks[0].config,
                                static_cast<float>(VZ_CLASSIFIER_FREQUENCY));
    benchmark::DoNotOptimize(features.buffer);
}

// Works on features computed once at set-up, so the spectrogram's cost stays out of this figure.
void inference(bench_inputs_t &in) {
    vz::matrix_t features(1, VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE, in.features.data());
    vz_flurn_result_t result = {};
    run_inference(&features, &result, false);
    benchmark::DoNotOptimize(result.classification[0].value);
}

// Serialises the one result that main obtained at set-up, so no inference is timed here. The 2 is
// the id that the request text carries.
void reply(bench_inputs_t &in) {
    write_classify_reply(2, in.result, 1, 1, in.response_buffer, RUNNER_BUFFER_SIZE);
    benchmark::DoNotOptimize(in.response_buffer[0]);
}

// Begins with the parsed document, so framing and parsing are left out, unlike in
// request_in_process.
void handler(bench_inputs_t &in) {
    json_message_handler(in.request, in.response_buffer, RUNNER_BUFFER_SIZE, 1, 1);
    benchmark::DoNotOptimize(in.response_buffer[0]);
}

// Everything a transport does after the bytes have arrived.
void request_in_process(bench_inputs_t &in) {
    frame_request(in);
    // The answer is made from the message held in the framer, so the reset has to come after it.
    answer_framed_message(&in.framer, in.response_buffer);
    framer_reset(&in.framer);
    benchmark::DoNotOptimize(in.response_buffer[0]);
}

void floor_parse_part(bench_inputs_t &in) {
    benchmark::DoNotOptimize(floor_parse(&in.floor));
}

void floor_ffts_part(bench_inputs_t &in) {
    benchmark::DoNotOptimize(floor_ffts(&in.floor));
}

void floor_network_part(bench_inputs_t &in) {
    benchmark::DoNotOptimize(floor_network(&in.floor));
}

// Runs the three parts back to back as a stage of its own, so the floor's total is measured and
// not added up from separate figures.
void whole_floor(bench_inputs_t &in) {
    floor_parse_part(in);
    floor_ffts_part(in);
    floor_network_part(in);
}

// benchmark is the name registered with Google Benchmark, label is the text in the table of
// shares, and run is the work that both of them time.
struct stage_t {
    const char *benchmark;
    const char *label;
    void (*run)(bench_inputs_t &);
};

// These values index both the stages table and the medians in print_shares. FRAMING to REPLY must
// stay first and adjacent, because print_shares subtracts exactly that range from the whole
// request. STAGE_COUNT must stay last, as it sizes the arrays.
enum {
    FRAMING,
    PARSE,
    COPY,
    SPECTROGRAM,
    INFERENCE,
    REPLY,
    HANDLER,
    REQUEST,
    FLOOR_PARSE,
    FLOOR_FFTS,
    FLOOR_NETWORK,
    FLOOR,
    STAGE_COUNT
};

// Filled by position, so the rows must follow the order of the enum; a swapped row would print its
// time under the wrong label.
const stage_t stages[STAGE_COUNT] = {
    {"BM_Framing", "framing the received bytes", framing},
    {"BM_Parse", "parsing the request text", parse},
    {"BM_CopyValues", "copying the values", copy_values},
    {"BM_Spectrogram", "spectrogram block", spectrogram},
    {"BM_Inference", "inference", inference},
    {"BM_Reply", "building and serialising the reply", reply},
    {"BM_Handler", "whole handler", handler},
    {"BM_RequestInProcess", "whole request in process", request_in_process},
    {"BM_FloorParse", "floor: parse", floor_parse_part},
    {"BM_FloorFFTs", "floor: FFTs", floor_ffts_part},
    {"BM_FloorNetwork", "floor: network", floor_network_part},
    {"BM_Floor", "floor", whole_floor},
};

// Points at main's local inputs; main sets it before the benchmarks run.
bench_inputs_t *bench_inputs = nullptr;

void run_stage(benchmark::State &st, const stage_t *stage) {
    // Google Benchmark chooses the number of iterations and times this loop.
    for (auto _ : st) {
        stage->run(*bench_inputs);
    }
}

// Sorts its own copy, so the caller's order is kept. Needs at least one value. For an even count
// it takes the upper of the two middle values: with 2000 values, the one at index 1000.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs every stage once per round, `rounds` times, and prints the medians with their share
// of the whole request.
void print_shares(bench_inputs_t &in, size_t rounds) {
    std::vector<std::vector<double>> us(STAGE_COUNT);
    for (size_t round = 0; round < rounds; round++) {
        for (size_t ix = 0; ix < STAGE_COUNT; ix++) {
            auto start = std::chrono::steady_clock::now();
            stages[ix].run(in);
            auto end = std::chrono::steady_clock::now();
            us[ix].push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
    }
    double t[STAGE_COUNT];
    for (size_t ix = 0; ix < STAGE_COUNT; ix++) {
        t[ix] = median(us[ix]);
    }
    const double request = t[REQUEST];
    printf("\nmedians of %zu rounds, every stage once per round\n", rounds);
    printf("%-38s %10s %8s\n", "stage", "us", "share");
    // Starts as the whole request and loses the median of each separate stage. With a request of
    // 1000 us and stages adding up to 950 us, 50 us or 5.0% remains. The medians come from
    // separate runs, so the remainder can even be slightly negative.
    double rest = request;
    for (size_t ix = FRAMING; ix <= REPLY; ix++) {
        printf("%-38s %10.1f %7.1f%%\n", stages[ix].label, t[ix], 100.0 * t[ix] / request);
        rest -= t[ix];
    }
    printf("%-38s %10.1f %7.1f%%\n", "everything else (by difference)", rest,
           100.0 * rest / request);
    printf("%-38s %10.1f %7.1f%%\n", stages[REQUEST].label, request, 100.0);
    // The last figure is the median of the combined floor stage, so it need not equal the sum of
    // the three before it.
    printf("\nfloor: parse %.1f + FFTs %.1f + network %.1f us, together %.1f us\n", t[FLOOR_PARSE],
           t[FLOOR_FFTS], t[FLOOR_NETWORK], t[FLOOR]);
    printf("whole request in process / floor: %.2f\n", request / t[FLOOR]);
}

}  // namespace

int main(int argc, char **argv) {
    bench_inputs_t in;
    bench_inputs = &in;
    if (!framer_init(&in.framer) || !floor_parts_init(&in.floor, in.window)) {
        return 1;
    }
    in.response_buffer = static_cast<char *>(calloc(RUNNER_BUFFER_SIZE, 1));
    // The copy and handler stages read this document, so it has to be parsed before they run.
    in.request.Parse(in.text.c_str());
    vz::matrix_t features(1, VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE, in.features.data());
    // One inference up front supplies the result that the reply stage serialises.
    run_inference(&features, &in.result, false);
    // This program sends no hello request, so the runner's state is set by hand before a stage
    // runs.
    state.initialized = true;
    state.version = 1;

    for (const stage_t &stage : stages) {
        // The benchmark keeps the address of the table row until it runs; the row lives as long as
        // the program, so the pointer stays valid.
        benchmark::RegisterBenchmark(stage.benchmark, run_stage, &stage)
            ->Unit(benchmark::kMicrosecond);
    }
    // Initialize takes the flags it knows out of argv, so whatever is left over is reported as an
    // error.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Calls the stages directly, so a benchmark filter on the command line does not shorten this
    // table.
    print_shares(in, 2000);

    floor_parts_free(&in.floor);
    free(in.framer.buffer);
    free(in.response_buffer);
    return 0;
}
