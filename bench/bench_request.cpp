// Where the time of one classify request goes: every stage of the request on the realistic
// window, the whole request in process, and the floor of unavoidable work, all in one run.
// Prints Google Benchmark's table, then the stages with their share of the request.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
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

struct bench_inputs_t {
    std::vector<int> window = bench_window();
    std::string text = classify_request_text(window, 2);
    std::vector<float> samples = std::vector<float>(window.begin(), window.end());
    std::vector<float> features = window_features(window);
    message_framer_t framer = {};
    char *response_buffer = nullptr;
    floor_parts_t floor = {};
};

bench_inputs_t &inputs() {
    static bench_inputs_t in;
    return in;
}

// Feeds the request's bytes, as one received block, until the framer has the whole message.
void frame_request(message_framer_t *framer, const std::string &text) {
    size_t used;
    framer_feed_bytes(framer, text.data(), text.size(), &used);
}

void BM_Framing(benchmark::State &st) {
    bench_inputs_t &in = inputs();
    for (auto _ : st) {
        frame_request(&in.framer, in.text);
        framer_reset(&in.framer);
    }
}

void BM_Parse(benchmark::State &st) {
    bench_inputs_t &in = inputs();
    for (auto _ : st) {
        parsed_message_t parsed(in.text.c_str());
        benchmark::DoNotOptimize(parsed.msg.IsObject());
    }
}

void BM_CopyValues(benchmark::State &st) {
    bench_inputs_t &in = inputs();
    rapidjson::Document msg;
    msg.Parse(in.text.c_str());
    for (auto _ : st) {
        std::vector<float> values;
        copy_classify_values(msg["classify"], &values);
        benchmark::DoNotOptimize(values.data());
    }
}

void BM_Spectrogram(benchmark::State &st) {
    bench_inputs_t &in = inputs();
    for (auto _ : st) {
        vz::signal_t signal;
        vz::numpy::signal_from_buffer(in.samples.data(), in.samples.size(), &signal);
        vz::matrix_t features(1, VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE);
        vz_dsp_blocks[0].extract_fn(&signal, &features, vz_dsp_blocks[0].config,
                                    static_cast<float>(VZ_CLASSIFIER_FREQUENCY));
        benchmark::DoNotOptimize(features.buffer);
    }
}

void BM_Inference(benchmark::State &st) {
    bench_inputs_t &in = inputs();
    vz::matrix_t features(1, VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE, in.features.data());
    for (auto _ : st) {
        vz_flurn_result_t result = {};
        run_inference(&features, &result, false);
        benchmark::DoNotOptimize(result.classification[0].value);
    }
}

void BM_Reply(benchmark::State &st) {
    bench_inputs_t &in = inputs();
    vz::matrix_t features(1, VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE, in.features.data());
    vz_flurn_result_t result = {};
    run_inference(&features, &result, false);
    for (auto _ : st) {
        write_classify_reply(2, result, 1, 1, in.response_buffer, RUNNER_BUFFER_SIZE);
        benchmark::DoNotOptimize(in.response_buffer[0]);
    }
}

void BM_Handler(benchmark::State &st) {
    bench_inputs_t &in = inputs();
    rapidjson::Document msg;
    msg.Parse(in.text.c_str());
    for (auto _ : st) {
        json_message_handler(msg, in.response_buffer, RUNNER_BUFFER_SIZE, 1, 1);
        benchmark::DoNotOptimize(in.response_buffer[0]);
    }
}

// Everything a transport does after the bytes have arrived.
void BM_RequestInProcess(benchmark::State &st) {
    bench_inputs_t &in = inputs();
    for (auto _ : st) {
        frame_request(&in.framer, in.text);
        answer_framed_message(&in.framer, in.response_buffer);
        framer_reset(&in.framer);
        benchmark::DoNotOptimize(in.response_buffer[0]);
    }
}

void BM_FloorParse(benchmark::State &st) {
    for (auto _ : st) {
        benchmark::DoNotOptimize(floor_parse(&inputs().floor));
    }
}

void BM_FloorFFTs(benchmark::State &st) {
    for (auto _ : st) {
        benchmark::DoNotOptimize(floor_ffts(&inputs().floor));
    }
}

void BM_FloorNetwork(benchmark::State &st) {
    for (auto _ : st) {
        benchmark::DoNotOptimize(floor_network(&inputs().floor));
    }
}

void BM_Floor(benchmark::State &st) {
    floor_parts_t &floor = inputs().floor;
    for (auto _ : st) {
        benchmark::DoNotOptimize(floor_parse(&floor));
        benchmark::DoNotOptimize(floor_ffts(&floor));
        benchmark::DoNotOptimize(floor_network(&floor));
    }
}

BENCHMARK(BM_Framing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Spectrogram)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Inference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reply)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Handler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RequestInProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorFFTs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorNetwork)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor)->Unit(benchmark::kMicrosecond);

// Keeps the median real time (in microseconds) of every benchmark besides printing it.
class share_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median_us;

    void ReportRuns(const std::vector<Run> &reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run &run : reports) {
            bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (single || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
                median_us[run.run_name.function_name] =
                    run.GetAdjustedRealTime() *
                    (run.time_unit == benchmark::kMillisecond ? 1000.0 : 1.0);
            }
        }
    }
};

void print_shares(const std::map<std::string, double> &us) {
    auto at = [&us](const char *name) {
        auto it = us.find(name);
        return it == us.end() ? 0.0 : it->second;
    };
    const double request = at("BM_RequestInProcess");
    const double floor = at("BM_Floor");
    if (request <= 0.0 || floor <= 0.0) {
        return;
    }
    const std::pair<const char *, const char *> stages[] = {
        {"framing the received bytes", "BM_Framing"},
        {"parsing the request text", "BM_Parse"},
        {"copying the values", "BM_CopyValues"},
        {"spectrogram block", "BM_Spectrogram"},
        {"inference", "BM_Inference"},
        {"building and serialising the reply", "BM_Reply"},
    };
    printf("\n%-36s %10s %8s\n", "stage", "median us", "share");
    double handler_stages = 0.0;
    for (const auto &stage : stages) {
        double t = at(stage.second);
        if (strcmp(stage.second, "BM_Framing") != 0 && strcmp(stage.second, "BM_Parse") != 0) {
            handler_stages += t;
        }
        printf("%-36s %10.1f %7.1f%%\n", stage.first, t, 100.0 * t / request);
    }
    const double rest = at("BM_Handler") - handler_stages;
    printf("%-36s %10.1f %7.1f%%\n", "rest of the handler (checks, clocks)", rest,
           100.0 * rest / request);
    printf("%-36s %10.1f %7.1f%%\n", "whole request in process", request, 100.0);
    printf("\nfloor (parse %.1f + FFTs %.1f + network %.1f us): %.1f us\n", at("BM_FloorParse"),
           at("BM_FloorFFTs"), at("BM_FloorNetwork"), floor);
    printf("whole request in process / floor: %.2f\n", request / floor);
}

}  // namespace

int main(int argc, char **argv) {
    bench_inputs_t &in = inputs();
    if (!framer_init(&in.framer) || !floor_parts_init(&in.floor, in.window)) {
        return 1;
    }
    in.response_buffer = static_cast<char *>(calloc(RUNNER_BUFFER_SIZE, 1));
    state.initialized = true;
    state.version = 1;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    share_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_shares(reporter.median_us);
    floor_parts_free(&in.floor);
    free(in.response_buffer);
    return 0;
}
