// Runs the DSP blocks and kernels on arbitrary windows with arbitrary configuration records
// and output shapes. Every buffer is allocated to its exact size, so the sanitizers catch a
// block that reads or writes past one; a block may refuse, but only with a DSP code, and on
// success its output must have fitted the matrix it was given.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "classifier/vz_run_dsp.h"
#include "dsp/numpy.h"
#include "dsp/returntypes.h"
#include "dsp/spectral/processing.h"
#include "dsp/speechpy/processing.h"
#include "model-parameters/model_metadata.h"

namespace {

// Bounds that keep one run fast; the window of this build is 16000 values.
constexpr size_t MAX_WINDOW = 20000;
constexpr uint32_t MAX_OUTPUT = 16384;

void check(bool condition) {
    if (!condition) {
        abort();
    }
}

bool is_dsp_code(int ret) {
    return ret == VZDSP_OK || (ret <= VZDSP_OUT_OF_MEM && ret >= VZDSP_BLOCK_VERSION_INCORRECT) ||
           (ret >= -6 && ret <= -1);  // the int16 FFT library's own statuses pass through
}

// Mostly values near the useful ranges, sometimes any bit pattern (NaN, infinities, huge).
float consume_float(FuzzedDataProvider &fdp, float typical_max) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            uint32_t bits = fdp.ConsumeIntegral<uint32_t>();
            float value;
            memcpy(&value, &bits, sizeof(value));
            return value;
        }
        case 1:
            return fdp.ConsumeFloatingPointInRange<float>(0.0f, typical_max);
        case 2:
            return fdp.ConsumeFloatingPointInRange<float>(-typical_max, 2.0f * typical_max);
        default:
            return static_cast<float>(fdp.ConsumeIntegralInRange<int>(0, 64)) * typical_max / 64.0f;
    }
}

// Frame lengths and strides in seconds. Any bit pattern, but finite values are folded into
// -2..2 s: a frame far longer than the window makes the blocks allocate and clear a frame
// buffer of that many samples, gigabytes for the largest lengths.
float consume_seconds(FuzzedDataProvider &fdp) {
    float value = consume_float(fdp, 0.1f);
    return std::isfinite(value) ? std::fmod(value, 2.0f) : value;
}

// FFT lengths up to 4096 (and a few invalid ones): the mel blocks' work grows with
// features x FFT length, which for the longest FFTs takes seconds per window.
int consume_fft_length(FuzzedDataProvider &fdp) {
    return fdp.ConsumeBool() ? 1 << fdp.ConsumeIntegralInRange<int>(0, 12)
                             : fdp.ConsumeIntegralInRange<int>(-2, 4096);
}

// Up to 512 mel filters (and a few invalid counts). MFCC computes frames x filters energies
// whatever the number of cepstra it keeps, so thousands of filters over a long window take
// minutes.
int consume_filter_count(FuzzedDataProvider &fdp) {
    return fdp.ConsumeIntegralInRange<int>(-2, 512);
}

int consume_int(FuzzedDataProvider &fdp, int typical_max) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            return fdp.ConsumeIntegral<int>();
        case 1:
            return fdp.ConsumeIntegralInRange<int>(-2, typical_max);
        default:
            return 1 << fdp.ConsumeIntegralInRange<int>(0, 16);
    }
}

// The normalisation window copies rows + window - 1 rows of its input, so the widest windows
// of a wide input take gigabytes; kept below 1024 rows so each run stays small.
int consume_window_rows(FuzzedDataProvider &fdp) {
    return fdp.ConsumeIntegralInRange<int>(-2, 1023);
}

uint16_t consume_version(FuzzedDataProvider &fdp) {
    return fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<uint16_t>(0, 5)
                             : fdp.ConsumeIntegral<uint16_t>();
}

// A window of raw values: 16-bit audio samples, or any float bit patterns.
std::vector<float> consume_window(FuzzedDataProvider &fdp) {
    std::vector<float> window(fdp.ConsumeIntegralInRange<size_t>(0, MAX_WINDOW));
    bool raw_bits = fdp.ConsumeBool();
    for (float &value : window) {
        if (fdp.remaining_bytes() == 0) {
            break;
        }
        if (raw_bits) {
            uint32_t bits = fdp.ConsumeIntegral<uint32_t>();
            memcpy(&value, &bits, sizeof(value));
        } else {
            value = static_cast<float>(fdp.ConsumeIntegral<int16_t>());
        }
    }
    return window;
}

vz_dsp_config_spectrogram_t consume_spectrogram_config(FuzzedDataProvider &fdp) {
    vz_dsp_config_spectrogram_t config;
    config.implementation_version = consume_version(fdp);
    config.axes = fdp.ConsumeBool() ? 1 : consume_int(fdp, 4);
    config.frame_length = consume_seconds(fdp);
    config.frame_stride = consume_seconds(fdp);
    config.fft_length = consume_fft_length(fdp);
    config.show_axes = fdp.ConsumeBool();
    return config;
}

vz_dsp_config_mfe_t consume_mfe_config(FuzzedDataProvider &fdp) {
    vz_dsp_config_mfe_t config;
    config.implementation_version = consume_version(fdp);
    config.axes = fdp.ConsumeBool() ? 1 : consume_int(fdp, 4);
    config.frame_length = consume_seconds(fdp);
    config.frame_stride = consume_seconds(fdp);
    config.num_filters = consume_filter_count(fdp);
    config.fft_length = consume_fft_length(fdp);
    config.low_frequency = consume_int(fdp, 8000);
    config.high_frequency = consume_int(fdp, 16000);
    config.win_size = consume_window_rows(fdp);
    return config;
}

vz_dsp_config_mfcc_t consume_mfcc_config(FuzzedDataProvider &fdp) {
    vz_dsp_config_mfcc_t config;
    config.implementation_version = consume_version(fdp);
    config.axes = fdp.ConsumeBool() ? 1 : consume_int(fdp, 4);
    config.num_cepstral = consume_int(fdp, 40);
    config.frame_length = consume_seconds(fdp);
    config.frame_stride = consume_seconds(fdp);
    config.num_filters = consume_filter_count(fdp);
    config.fft_length = consume_fft_length(fdp);
    config.win_size = consume_window_rows(fdp);
    config.low_frequency = consume_int(fdp, 8000);
    config.high_frequency = consume_int(fdp, 16000);
    config.pre_cof = consume_float(fdp, 1.0f);
    config.pre_shift = consume_int(fdp, 4);
    return config;
}

// An output matrix over a heap buffer of exactly rows x cols floats (a zero-sized one for an
// empty shape), so any access past it is caught.
struct exact_matrix {
    size_t capacity;
    float *storage;
    vz::matrix_t matrix;

    exact_matrix(uint32_t rows, uint32_t cols)
        : capacity(static_cast<size_t>(rows) * cols),
          storage(static_cast<float *>(calloc(capacity, sizeof(float)))),
          matrix(rows, cols, storage) {}
    ~exact_matrix() { free(storage); }
    exact_matrix(const exact_matrix &) = delete;
    exact_matrix &operator=(const exact_matrix &) = delete;
};

exact_matrix *consume_output(FuzzedDataProvider &fdp) {
    uint32_t rows = fdp.ConsumeIntegralInRange<uint32_t>(0, 4);
    uint32_t cols = fdp.ConsumeIntegralInRange<uint32_t>(0, MAX_OUTPUT);
    if (rows > 1 && cols > MAX_OUTPUT / rows) {
        cols = MAX_OUTPUT / rows;
    }
    return new exact_matrix(rows, cols);
}

void check_block_result(int ret, const exact_matrix &out, size_t capacity) {
    check(is_dsp_code(ret));
    if (ret == VZDSP_OK) {
        check(static_cast<uint64_t>(out.matrix.rows) * out.matrix.cols <= capacity);
    }
}

typedef int (*extract_fn_t)(vz::signal_t *, vz::matrix_t *, void *, float);

// Accepted configurations may read billions of samples (frames of seconds at a stride of one
// sample): bounded work that only makes a run slow, so such runs are skipped.
const double MAX_SAMPLES_READ = 4e6;

bool affordable(size_t window, float frequency, float frame_length, float frame_stride) {
    const uint32_t fs = static_cast<uint32_t>(frequency);
    const int frames = vz::speechpy::processing::calculate_no_of_stack_frames(
        window + static_cast<size_t>(std::max(0.0f, std::min(frequency * frame_length, 1e9f))), fs,
        frame_length, frame_stride, false, 2);
    const double frame_samples = std::ceil(static_cast<double>(fs) * frame_length);
    return !(static_cast<double>(frames) * frame_samples > MAX_SAMPLES_READ);
}

template <typename Config>
void run_block(FuzzedDataProvider &fdp, extract_fn_t extract, Config *config) {
    const float frequency = static_cast<float>(fdp.ConsumeIntegralInRange<uint32_t>(0, 100000));
    exact_matrix *out = consume_output(fdp);
    const size_t capacity = out->capacity;
    std::vector<float> window = consume_window(fdp);
    if (!affordable(window.size(), frequency, config->frame_length, config->frame_stride)) {
        delete out;
        return;
    }
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(window.data(), window.size(), &signal);
    int ret = extract(&signal, &out->matrix, config, frequency);
    check_block_result(ret, *out, capacity);
    delete out;
}

void run_image_block(FuzzedDataProvider &fdp) {
    static const char *const channels[] = {"Grayscale", "RGB", ""};
    vz_dsp_config_image_t config;
    config.implementation_version = consume_version(fdp);
    config.axes = fdp.ConsumeBool() ? 1 : consume_int(fdp, 4);
    std::string other = fdp.ConsumeRandomLengthString(16);
    size_t pick = fdp.ConsumeIntegralInRange<size_t>(0, 3);
    config.channels = pick < 3 ? channels[pick] : other.c_str();
    const size_t pixels = fdp.ConsumeIntegralInRange<size_t>(0, MAX_OUTPUT / 3);

    exact_matrix *out = consume_output(fdp);
    const size_t capacity = out->capacity;
    std::vector<float> window = consume_window(fdp);
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(window.data(), window.size(), &signal);
    int ret = extract_image_features_of_size(&signal, &out->matrix, &config, pixels);
    check_block_result(ret, *out, capacity);
    delete out;
}

void run_cmvnw(FuzzedDataProvider &fdp) {
    exact_matrix *features = consume_output(fdp);
    for (size_t ix = 0; ix < features->capacity; ix++) {
        features->storage[ix] = consume_float(fdp, 100.0f);
    }
    const uint16_t win_size = static_cast<uint16_t>(consume_window_rows(fdp));
    const bool variance = fdp.ConsumeBool();
    const bool scale = fdp.ConsumeBool();
    // The padded copy holds rows + win_size - 1 rows: a wide input with the widest windows
    // takes gigabytes, bounded work that is skipped here.
    if ((static_cast<double>(features->matrix.rows) + win_size) * features->matrix.cols >
        MAX_SAMPLES_READ) {
        delete features;
        return;
    }
    check(
        is_dsp_code(vz::speechpy::processing::cmvnw(&features->matrix, win_size, variance, scale)));
    delete features;
}

// Shapes that mostly fit the kernel, sometimes off by one.
uint32_t near(FuzzedDataProvider &fdp, uint32_t fitting) {
    if (fdp.ConsumeIntegralInRange<int>(0, 7) != 0) {
        return fitting;
    }
    return fdp.ConsumeBool() ? fitting + 1 : (fitting > 0 ? fitting - 1 : 0);
}

void run_spectral_kernels(FuzzedDataProvider &fdp) {
    const uint16_t n_fft = fdp.ConsumeBool()
                               ? static_cast<uint16_t>(1u << fdp.ConsumeIntegralInRange<int>(0, 12))
                               : fdp.ConsumeIntegralInRange<uint16_t>(0, 5000);
    const float sampling_freq = consume_float(fdp, 16000.0f);
    const uint32_t bins = n_fft / 2u + 1u;
    const bool int16 = fdp.ConsumeBool();
    const uint32_t input_cols = fdp.ConsumeIntegralInRange<uint32_t>(0, 5000);
    const uint32_t fft_cols = near(fdp, bins);
    const uint32_t freq_cols = near(fdp, bins);
    const uint32_t edge_rows = fdp.ConsumeIntegralInRange<uint32_t>(0, 40);
    const uint32_t output_rows = near(fdp, edge_rows > 0 ? edge_rows - 1 : 0);

    if (int16) {
        std::vector<int16_t> input(input_cols), fft(fft_cols), freq(freq_cols), edges(edge_rows),
            output(output_rows);
        for (int16_t &value : input) {
            value = fdp.ConsumeIntegral<int16_t>();
        }
        for (int16_t &value : edges) {
            value = fdp.ConsumeIntegral<int16_t>();
        }
        vz::matrix_i16_t in_m(1, input_cols, input.data()), fft_m(1, fft_cols, fft.data()),
            freq_m(1, freq_cols, freq.data()), edges_m(edge_rows, 1, edges.data()),
            out_m(output_rows, 1, output.data());
        int ret =
            vz::spectral::processing::periodogram(&in_m, &fft_m, &freq_m, sampling_freq, n_fft);
        check(is_dsp_code(ret));
        ret = vz::spectral::processing::spectral_power_edges(&fft_m, &freq_m, &edges_m, &out_m,
                                                             sampling_freq);
        check(is_dsp_code(ret));
        return;
    }
    std::vector<float> input(input_cols), fft(fft_cols), freq(freq_cols), edges(edge_rows),
        output(output_rows);
    for (float &value : input) {
        value = consume_float(fdp, 1000.0f);
    }
    for (float &value : edges) {
        value = consume_float(fdp, 8000.0f);
    }
    vz::matrix_t in_m(1, input_cols, input.data()), fft_m(1, fft_cols, fft.data()),
        freq_m(1, freq_cols, freq.data()), edges_m(edge_rows, 1, edges.data()),
        out_m(output_rows, 1, output.data());
    int ret = vz::spectral::processing::periodogram(&in_m, &fft_m, &freq_m, sampling_freq, n_fft);
    check(is_dsp_code(ret));
    ret = vz::spectral::processing::spectral_power_edges(&fft_m, &freq_m, &edges_m, &out_m,
                                                         sampling_freq);
    check(is_dsp_code(ret));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    switch (fdp.ConsumeIntegralInRange<int>(0, 8)) {
        case 0: {
            vz_dsp_config_spectrogram_t config = consume_spectrogram_config(fdp);
            run_block(fdp, &extract_spectrogram_features, &config);
            break;
        }
        case 1: {
            vz_dsp_config_mfe_t config = consume_mfe_config(fdp);
            run_block(fdp, &extract_mfe_features, &config);
            break;
        }
        case 2: {
            vz_dsp_config_mfcc_t config = consume_mfcc_config(fdp);
            run_block(fdp, &extract_mfcc_features, &config);
            break;
        }
        case 3:
            run_image_block(fdp);
            break;
        case 4: {
            vz_dsp_config_spectrogram_t config = consume_spectrogram_config(fdp);
            run_block(fdp, &extract_spectrogram_per_slice_features, &config);
            break;
        }
        case 5: {
            vz_dsp_config_mfe_t config = consume_mfe_config(fdp);
            run_block(fdp, &extract_mfe_per_slice_features, &config);
            break;
        }
        case 6: {
            vz_dsp_config_mfcc_t config = consume_mfcc_config(fdp);
            run_block(fdp, &extract_mfcc_per_slice_features, &config);
            break;
        }
        case 7:
            run_cmvnw(fdp);
            break;
        default:
            run_spectral_kernels(fdp);
            break;
    }
    return 0;
}
