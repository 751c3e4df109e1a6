// The MFE and MFCC blocks, and the per-slice variants of the audio blocks that continuous
// classification runs on one slice of a window at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "classifier/vz_run_dsp.h"
#include "classifier/vz_run_dsp_output.h"
#include "dsp/numpy.h"
#include "dsp/speechpy/feature.h"
#include "dsp/speechpy/processing.h"
#include "model-parameters/model_metadata.h"

namespace {

// The reader of the MFCC extraction that is running; the pre-emphasised signals read
// through it.
vz::speechpy::processing::preemphasis *preemphasis = nullptr;

// Pre-emphasised samples at the end of the previous MFCC slice that no frame read; they open
// the next slice.
float *cache_sample_buffer = nullptr;
size_t cache_sample_size = 0;
// Position in the current MFCC slice just after the last sample a frame read from it.
size_t last_read_sample = 0;

// Set at the first per-slice call whose version shifts frames across slices.
bool spectrogram_first_run = false;
bool mfe_first_run = false;
bool mfcc_first_run = false;

int preemphasized_audio_signal_get_data(size_t offset, size_t length, float *out_ptr) {
    return preemphasis->get_data(offset, length, out_ptr);
}

// The cached tail followed by the pre-emphasised slice.
int preemphasized_audio_signal_get_and_align_data(size_t offset, size_t length, float *out_ptr) {
    size_t from_cache = 0;
    if (offset < cache_sample_size) {
        from_cache = std::min(cache_sample_size - offset, length);
        memcpy(out_ptr, cache_sample_buffer + offset, from_cache * sizeof(float));
    }
    const size_t count = length - from_cache;
    if (count == 0) {
        // Served from the cache alone: nothing of the slice was read.
        return VZDSP_OK;
    }
    const size_t start = offset + from_cache - cache_sample_size;
    last_read_sample = start + count;
    return preemphasis->get_data(start, count, out_ptr + from_cache);
}

// The frame length truncated to whole samples.
size_t frame_overlap(uint32_t frequency, float frame_length) {
    float samples = static_cast<float>(frequency) * frame_length;
    if (!(samples > 0.0f)) {
        return 0;
    }
    return samples >= 4294967296.0f ? UINT32_MAX : static_cast<size_t>(samples);
}

// Versions 0 and 1 frame every slice after the first this much longer, so that the slices
// together yield the frames of a whole window.
void extend_slice(bool *first_run, vz::signal_t *slice, size_t overlap) {
    if (*first_run) {
        slice->total_length += overlap;
    }
    *first_run = true;
}

// Filter counts, FFT lengths and normalisation windows are 16-bit counts: a value that does
// not fit one is refused instead of wrapping into gigabytes of filterbank or padding.
bool fits_count(int value) {
    return value >= 1 && value <= UINT16_MAX;
}

// Mel band energies, frames x filters, into the output.
int compute_mfe(vz::signal_t *signal, vz::matrix_t *output_matrix,
                const vz_dsp_config_mfe_t &config, uint32_t frequency) {
    if (!fits_count(config.num_filters) || !fits_count(config.fft_length)) {
        return VZDSP_PARAMETER_INVALID;
    }
    vz::matrix_size_t size = vz::speechpy::feature::calculate_mfe_buffer_size(
        signal->total_length, frequency, config.frame_length, config.frame_stride,
        static_cast<uint16_t>(config.num_filters), config.implementation_version);
    if (!shape_output(output_matrix, size)) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    vz::matrix_t energies(size.rows, 1);
    if (!energies.buffer) {
        return VZDSP_OUT_OF_MEM;
    }
    int ret = vz::speechpy::feature::mfe(
        output_matrix, &energies, signal, frequency, config.frame_length, config.frame_stride,
        static_cast<uint16_t>(config.num_filters), static_cast<uint16_t>(config.fft_length),
        config.low_frequency, config.high_frequency, config.implementation_version);
    if (ret != VZDSP_OK) {
        vz_printf("ERR: MFE failed (%d)\n", ret);
    }
    return ret;
}

// Cepstral coefficients, frames x num_cepstral, of an already pre-emphasised signal.
int compute_mfcc(vz::signal_t *signal, vz::matrix_t *output_matrix,
                 const vz_dsp_config_mfcc_t &config, uint32_t frequency) {
    if (!fits_count(config.num_filters) || !fits_count(config.fft_length)) {
        return VZDSP_PARAMETER_INVALID;
    }
    vz::matrix_size_t size = vz::speechpy::feature::calculate_mfcc_buffer_size(
        signal->total_length, frequency, config.frame_length, config.frame_stride,
        static_cast<uint16_t>(config.num_cepstral), config.implementation_version);
    if (!shape_output(output_matrix, size)) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    int ret = vz::speechpy::feature::mfcc(
        output_matrix, signal, frequency, config.frame_length, config.frame_stride,
        static_cast<uint8_t>(config.num_cepstral), static_cast<uint16_t>(config.num_filters),
        static_cast<uint16_t>(config.fft_length), config.low_frequency, config.high_frequency, true,
        config.implementation_version);
    if (ret != VZDSP_OK) {
        vz_printf("ERR: MFCC failed (%d)\n", ret);
    }
    return ret;
}

int check_mfcc_config(const vz_dsp_config_mfcc_t &config) {
    if (config.axes != 1) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    if (config.implementation_version == 0 || config.implementation_version > 2) {
        return VZDSP_BLOCK_VERSION_INCORRECT;
    }
    return VZDSP_OK;
}

int normalize_window(vz::matrix_t *output_matrix, int win_size, bool variance_normalization,
                     bool scale) {
    int ret = fits_count(win_size)
                  ? vz::speechpy::processing::cmvnw(output_matrix, static_cast<uint16_t>(win_size),
                                                    variance_normalization, scale)
                  : static_cast<int>(VZDSP_PARAMETER_INVALID);
    if (ret != VZDSP_OK) {
        vz_printf("ERR: cmvnw failed (%d)\n", ret);
    }
    return ret;
}

}  // namespace

int extract_mfe_features(vz::signal_t *signal, vz::matrix_t *output_matrix, void *config_ptr,
                         float sampling_frequency) {
    const vz_dsp_config_mfe_t config = *static_cast<vz_dsp_config_mfe_t *>(config_ptr);
    if (config.axes != 1) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    const uint32_t frequency = static_cast<uint32_t>(sampling_frequency);
    int ret = compute_mfe(signal, output_matrix, config, frequency);
    if (ret != VZDSP_OK) {
        return ret;
    }
    ret = normalize_window(output_matrix, config.win_size, false, true);
    if (ret != VZDSP_OK) {
        return ret;
    }
    flatten(output_matrix);
    return VZDSP_OK;
}

int extract_mfcc_features(vz::signal_t *signal, vz::matrix_t *output_matrix, void *config_ptr,
                          float sampling_frequency) {
    const vz_dsp_config_mfcc_t config = *static_cast<vz_dsp_config_mfcc_t *>(config_ptr);
    int ret = check_mfcc_config(config);
    if (ret != VZDSP_OK) {
        return ret;
    }
    const uint32_t frequency = static_cast<uint32_t>(sampling_frequency);

    vz::speechpy::processing::preemphasis reader(signal, config.pre_shift, config.pre_cof);
    preemphasis = &reader;
    vz::signal_t preemphasized_signal;
    preemphasized_signal.total_length = signal->total_length;
    preemphasized_signal.get_data = preemphasized_audio_signal_get_data;

    ret = compute_mfcc(&preemphasized_signal, output_matrix, config, frequency);
    if (ret == VZDSP_OK) {
        ret = normalize_window(output_matrix, config.win_size, true, false);
    }
    if (ret == VZDSP_OK) {
        flatten(output_matrix);
    }
    preemphasis = nullptr;
    return ret;
}

int extract_spectrogram_per_slice_features(vz::signal_t *signal, vz::matrix_t *output_matrix,
                                           void *config_ptr, float sampling_frequency) {
    const vz_dsp_config_spectrogram_t config =
        *static_cast<vz_dsp_config_spectrogram_t *>(config_ptr);
    if (config.axes != 1) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    const uint32_t frequency = static_cast<uint32_t>(sampling_frequency);
    // Framed as a copy, so its enlarged or shortened length never reaches the caller; reads
    // go to the caller's source, which refuses what it cannot serve.
    vz::signal_t slice = *signal;
    if (config.implementation_version <= 1) {
        extend_slice(&spectrogram_first_run, &slice, frame_overlap(frequency, config.frame_length));
    }

    int ret = compute_spectrogram(&slice, output_matrix, config, frequency);
    if (ret != VZDSP_OK) {
        return ret;
    }
    flatten(output_matrix);
    return VZDSP_OK;
}

int extract_mfe_per_slice_features(vz::signal_t *signal, vz::matrix_t *output_matrix,
                                   void *config_ptr, float sampling_frequency) {
    const vz_dsp_config_mfe_t config = *static_cast<vz_dsp_config_mfe_t *>(config_ptr);
    if (config.axes != 1) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    const uint32_t frequency = static_cast<uint32_t>(sampling_frequency);
    // Framed as a copy, so its enlarged or shortened length never reaches the caller; reads
    // go to the caller's source, which refuses what it cannot serve.
    vz::signal_t slice = *signal;
    if (config.implementation_version <= 1) {
        extend_slice(&mfe_first_run, &slice, frame_overlap(frequency, config.frame_length));
    }

    int ret = compute_mfe(&slice, output_matrix, config, frequency);
    if (ret != VZDSP_OK) {
        return ret;
    }
    flatten(output_matrix);
    return VZDSP_OK;
}

int extract_mfcc_per_slice_features(vz::signal_t *signal, vz::matrix_t *output_matrix,
                                    void *config_ptr, float sampling_frequency) {
    const vz_dsp_config_mfcc_t config = *static_cast<vz_dsp_config_mfcc_t *>(config_ptr);
    int ret = check_mfcc_config(config);
    if (ret != VZDSP_OK) {
        return ret;
    }
    const uint32_t frequency = static_cast<uint32_t>(sampling_frequency);
    // Framed as a copy, so its enlarged or shortened length never reaches the caller; reads
    // go to the caller's source, which refuses what it cannot serve.
    vz::signal_t slice = *signal;

    // Built while the slice has its own length, so that its first samples are emphasised
    // against its own last ones.
    vz::speechpy::processing::preemphasis reader(&slice, config.pre_shift, config.pre_cof);
    preemphasis = &reader;

    slice.total_length += cache_sample_size;
    if (config.implementation_version <= 1) {
        extend_slice(&mfcc_first_run, &slice, frame_overlap(frequency, config.frame_length));
    }
    vz::signal_t joined_signal;
    joined_signal.total_length = slice.total_length;
    joined_signal.get_data = preemphasized_audio_signal_get_and_align_data;
    last_read_sample = 0;

    ret = compute_mfcc(&joined_signal, output_matrix, config, frequency);
    if (ret != VZDSP_OK) {
        preemphasis = nullptr;
        return ret;
    }
    flatten(output_matrix);

    vz_free(cache_sample_buffer);
    cache_sample_buffer = nullptr;
    cache_sample_size = 0;
    const size_t slice_length = signal->total_length;
    if (slice_length > last_read_sample) {
        const size_t missing_samples = slice_length - last_read_sample;
        float *tail = static_cast<float *>(vz_malloc(missing_samples * sizeof(float)));
        if (!tail) {
            preemphasis = nullptr;
            return VZDSP_OUT_OF_MEM;
        }
        (void)reader.get_data(last_read_sample, missing_samples, tail);
        cache_sample_buffer = tail;
        cache_sample_size = missing_samples;
    }
    preemphasis = nullptr;
    return VZDSP_OK;
}
