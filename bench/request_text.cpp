/*
 * Builds the fixed input of the benchmarks: a synthetic window, its JSON request and its
 * spectrogram features. The window from bench_window is passed to the other two functions, so the
 * text and the features describe the same samples.
 */
#include "bench/request_text.h"

#include <cmath>
#include <random>

#include "dsp/numpy.h"
#include "model-parameters/dsp_blocks.h"

std::vector<int> bench_window() {
    // The fixed seed repeats the same noise on each run with a given standard library.
    std::mt19937 rng(20240607);
    std::normal_distribution<double> noise(0.0, 900.0);
    const double pi = 3.14159265358979323846;
    std::vector<int> window(16000);
    for (size_t n = 0; n < window.size(); n++) {
        double t = static_cast<double>(n) / 16000.0;
        double voice = 6000.0 * std::sin(2 * pi * 220.0 * t) +
                       3000.0 * std::sin(2 * pi * 660.0 * t) +
                       1500.0 * std::sin(2 * pi * 1800.0 * t);
        // Rises from 0 at the start to 1 at half a second and falls back towards 0, so the tones
        // fade in and out while the noise stays level.
        double envelope = 0.5 - 0.5 * std::cos(2 * pi * t);
        window[n] = static_cast<int>(std::lround(envelope * voice + noise(rng)));
    }
    return window;
}

std::string classify_request_text(const std::vector<int> &window, int id) {
    std::string text = "{\"classify\":[";
    for (size_t ix = 0; ix < window.size(); ix++) {
        if (ix) {
            text += ',';
        }
        text += std::to_string(window[ix]);
    }
    text += "],\"id\":" + std::to_string(id) + "}\n";
    return text;
}

std::vector<float> window_features(const std::vector<int> &window) {
    std::vector<float> samples(window.begin(), window.end());
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(samples.data(), samples.size(), &signal);
    std::vector<float> features(VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE);
    // The matrix is laid over the vector's storage, so the block writes straight into the returned
    // features.
    vz::matrix_t out(1, static_cast<uint32_t>(features.size()), features.data());
    vz_dsp_blocks[0].extract_fn(&signal, &out, vz_dsp_blocks[0].config,
                                static_cast<float>(VZ_CLASSIFIER_FREQUENCY));
    return features;
}
