// Seeded test signals and the MFCC configuration the block tests share.
#ifndef FLURN_TESTS_AUDIO_FIXTURES_H
#define FLURN_TESTS_AUDIO_FIXTURES_H

#include <cstddef>
#include <random>
#include <vector>

#include "model-parameters/model_metadata.h"

// `n` samples drawn uniformly from [-amplitude, amplitude).
inline std::vector<float> random_samples(size_t n, unsigned seed, float amplitude = 0.5f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> sample(-amplitude, amplitude);
    std::vector<float> x(n);
    for (float &v : x) {
        v = sample(rng);
    }
    return x;
}

// 13 coefficients from 32 filters of a 256-point FFT, normalised over 101 frames, with
// pre-emphasis 0.98 over one sample.
inline vz_dsp_config_mfcc_t mfcc_config(uint16_t version, float frame_length, float frame_stride) {
    vz_dsp_config_mfcc_t config = {};
    config.implementation_version = version;
    config.axes = 1;
    config.num_cepstral = 13;
    config.frame_length = frame_length;
    config.frame_stride = frame_stride;
    config.num_filters = 32;
    config.fft_length = 256;
    config.win_size = 101;
    config.pre_cof = 0.98f;
    config.pre_shift = 1;
    return config;
}

#endif  // FLURN_TESTS_AUDIO_FIXTURES_H
