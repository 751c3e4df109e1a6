// The features of one fixed seeded window, bit for bit. The digest was taken on x86-64
// before the spectrogram and FFT paths were tuned for speed; any change to a feature bit
// shows up here. Other targets may round inside the FFT library differently.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/numpy.h"
#include "model-parameters/dsp_blocks.h"
#include "model-parameters/model_metadata.h"

namespace {

const unsigned seed = 4242;

std::vector<float> seeded_window() {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> sample(-20000, 20000);
    std::vector<float> window(VZ_CLASSIFIER_DSP_INPUT_FRAME_SIZE);
    for (float &value : window) {
        value = static_cast<float>(sample(rng));
    }
    return window;
}

// FNV-1a over the bit patterns of the floats.
uint64_t digest(const float *values, size_t count) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t ix = 0; ix < count; ix++) {
        uint32_t bits;
        memcpy(&bits, &values[ix], sizeof(bits));
        for (int byte = 0; byte < 4; byte++) {
            hash ^= (bits >> (8 * byte)) & 0xff;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

TEST(FeatureGolden, SpectrogramOfSeededWindowKeepsEveryBit) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the digest was taken on x86-64";
#endif
    std::vector<float> window = seeded_window();
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(window.data(), window.size(), &signal);
    vz::matrix_t features(1, VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE);
    // Twice, so a second call through anything kept from the first gives the same bits.
    for (int run = 0; run < 2; run++) {
        ASSERT_EQ(vz_dsp_blocks[0].extract_fn(&signal, &features, vz_dsp_blocks[0].config,
                                              static_cast<float>(VZ_CLASSIFIER_FREQUENCY)),
                  VZDSP_OK);
        ASSERT_EQ(features.cols, 6435u);
        EXPECT_EQ(digest(features.buffer, features.cols), 0xdb1aabdb38e9dcfaull) << "seed " << seed;
        features.rows = 1;
        features.cols = VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE;
    }
}

}  // namespace
