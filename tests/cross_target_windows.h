// A fixed set of audio windows and the features and scores committed for them, shared by
// the unit and end-to-end tests that check every target computes the same. The windows are
// made with integer arithmetic only, so every compiler and target builds the same values.
#ifndef CROSS_TARGET_WINDOWS_H
#define CROSS_TARGET_WINDOWS_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model-parameters/model_metadata.h"

namespace cross_target {

constexpr size_t WINDOW_LENGTH = VZ_CLASSIFIER_DSP_INPUT_FRAME_SIZE;
constexpr size_t FEATURE_COUNT = VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE;
constexpr size_t SCORE_COUNT = VZ_CLASSIFIER_LABEL_COUNT;

// Raw features of all windows in order, little-endian float32, and one line of scores per
// window ("name score ...", nine significant digits).
inline std::string features_path() {
    return std::string(FLURN_FIXTURES_DIR) + "/cross_target_features.f32";
}
inline std::string scores_path() {
    return std::string(FLURN_FIXTURES_DIR) + "/cross_target_scores.txt";
}

struct window_t {
    std::string name;
    std::vector<int32_t> samples;  // int16 range
};

struct lcg_t {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state;
    }
    // Uniform in [-amplitude, amplitude].
    int32_t uniform(int32_t amplitude) {
        return static_cast<int32_t>((next() >> 8) % (2u * amplitude + 1u)) - amplitude;
    }
};

// A parabola per half period of the 32-bit phase: close enough to a sine to spread
// energy over the spectrum like one, and exact on every target.
inline int32_t approximate_sine(uint32_t phase, int32_t amplitude) {
    int64_t x = (phase & 0x7fffffffu) >> 15;  // 0 .. 65535 within the half period
    int64_t value = (4 * x * (65536 - x) * amplitude) >> 32;
    return static_cast<int32_t>((phase & 0x80000000u) ? -value : value);
}

// The phase step per sample of a frequency given in millihertz.
inline uint32_t phase_step(int64_t millihertz) {
    return static_cast<uint32_t>((static_cast<uint64_t>(millihertz) << 32) /
                                 (VZ_CLASSIFIER_FREQUENCY * 1000ull));
}

// Sweeps linearly from `from_hz` to `to_hz` over the window.
inline std::vector<int32_t> chirp(int64_t from_hz, int64_t to_hz, int32_t amplitude) {
    const int64_t length = WINDOW_LENGTH;
    std::vector<int32_t> samples(WINDOW_LENGTH);
    uint32_t phase = 0;
    for (int64_t n = 0; n < length; n++) {
        samples[n] = approximate_sine(phase, amplitude);
        phase += phase_step(1000 * from_hz + 1000 * (to_hz - from_hz) * n / length);
    }
    return samples;
}

inline int32_t clamp_to_int16(int64_t value) {
    return static_cast<int32_t>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

inline std::vector<window_t> windows() {
    std::vector<window_t> all;
    // A silent window is left out: its features are NaN by design, and the network's
    // kernels carry NaN differently on each target.
    lcg_t noise = {20240611u};
    std::vector<int32_t> quiet(WINDOW_LENGTH);
    for (int32_t &s : quiet) {
        s = noise.uniform(3);
    }
    all.push_back({"quiet_noise", quiet});

    all.push_back({"chirp", chirp(50, 7950, 12000)});

    std::vector<int32_t> white(WINDOW_LENGTH);
    for (int32_t &s : white) {
        s = clamp_to_int16(noise.uniform(32768));
    }
    all.push_back({"full_scale_noise", white});

    // A quiet sweep down in noise, on a DC offset, fading in and out.
    std::vector<int32_t> mixed = chirp(6000, 200, 6000);
    for (size_t n = 0; n < WINDOW_LENGTH; n++) {
        int64_t fade = static_cast<int64_t>(n < WINDOW_LENGTH / 2 ? n : WINDOW_LENGTH - n);
        int64_t faded = mixed[n] * fade / static_cast<int64_t>(WINDOW_LENGTH / 2);
        mixed[n] = clamp_to_int16(faded + noise.uniform(2000) + 1500);
    }
    all.push_back({"chirp_in_noise", mixed});

    // Bursts of a clipped 1 kHz square wave between exact silence.
    std::vector<int32_t> bursts(WINDOW_LENGTH, 0);
    uint32_t phase = 0;
    for (size_t n = 0; n < WINDOW_LENGTH; n++) {
        if ((n / 1000) % 2 == 1) {
            bursts[n] = (phase & 0x80000000u) ? -32768 : 32767;
        }
        phase += phase_step(1000000);
    }
    all.push_back({"square_bursts", bursts});
    return all;
}

inline std::vector<float> as_floats(const std::vector<int32_t> &samples) {
    return std::vector<float>(samples.begin(), samples.end());
}

// The committed features of every window, in window order; empty when unreadable.
inline std::vector<float> read_expected_features() {
    std::ifstream in(features_path(), std::ios::binary);
    std::vector<float> features(windows().size() * FEATURE_COUNT);
    in.read(reinterpret_cast<char *>(features.data()),
            static_cast<std::streamsize>(features.size() * sizeof(float)));
    if (!in || in.peek() != EOF) {
        return {};
    }
    return features;
}

// The committed scores of every window, in window order; empty when unreadable.
inline std::vector<std::vector<float>> read_expected_scores() {
    std::ifstream in(scores_path());
    std::vector<std::vector<float>> scores;
    std::string line;
    for (const window_t &window : windows()) {
        std::string name;
        std::vector<float> window_scores(SCORE_COUNT);
        if (!std::getline(in, line)) {
            return {};
        }
        std::istringstream fields(line);
        fields >> name;
        for (float &score : window_scores) {
            fields >> score;
        }
        if (!fields || name != window.name) {
            return {};
        }
        scores.push_back(window_scores);
    }
    return scores;
}

}  // namespace cross_target

#endif  // CROSS_TARGET_WINDOWS_H
