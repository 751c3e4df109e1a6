// Mel filterbank energies and the cepstral coefficients computed from them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/numpy.h"
#include "dsp/speechpy/feature.h"
#include "dsp/speechpy/functions.h"
#include "dsp/speechpy/processing.h"

namespace vz {
namespace speechpy {

namespace {

// Filter edges as spectrum bins: `num_filter` + 2 ascending indices, or
// VZDSP_PARAMETER_INVALID when a filter would fall outside the `coefficients` bins.
int filter_edges(int *freq_index, uint16_t num_filter, int coefficients, uint32_t sampling_freq,
                 uint32_t low_freq, uint32_t high_freq) {
    // Neighbouring filters share edges, so n filters need n + 2 points: 40 filters take 42.
    const uint32_t points = num_filter + 2u;
    float *mels = static_cast<float *>(vz_malloc(points * sizeof(float)));
    if (!mels) {
        return VZDSP_OUT_OF_MEM;
    }
    int ret =
        numpy::linspace(functions::frequency_to_mel(static_cast<float>(low_freq)),
                        functions::frequency_to_mel(static_cast<float>(high_freq)), points, mels);
    if (ret != VZDSP_OK) {
        vz_free(mels);
        return ret;
    }
    for (uint32_t i = 0; i < points; i++) {
        float hertz = functions::mel_to_frequency(mels[i]);
        // The trip to mels and back in single precision can land slightly outside the requested
        // band, so each edge is clamped to it.
        hertz =
            std::min(std::max(hertz, static_cast<float>(low_freq)), static_cast<float>(high_freq));
        // Pulls the top edge just under a bin boundary it would otherwise hit exactly. With 129
        // coefficients, 16000 Hz sampling and a high edge of 8000 Hz, 130 * 8000 / 16000 is 65,
        // and the lowered edge floors to 64.
        if (i == points - 1) {
            hertz = static_cast<float>(static_cast<double>(hertz) - 0.001);
        }
        freq_index[i] = static_cast<int>(floorf(static_cast<float>(coefficients + 1) * hertz /
                                                static_cast<float>(sampling_freq)));
    }
    vz_free(mels);

    // The caller uses these values as buffer indices and takes right - left + 1 as a size, so
    // range and order are both checked here. Equal neighbours pass; they occur when filters are
    // narrower than a bin.
    for (uint32_t i = 0; i < points; i++) {
        bool descends = i > 0 && freq_index[i] < freq_index[i - 1];
        if (freq_index[i] < 0 || freq_index[i] >= coefficients || descends) {
            return VZDSP_PARAMETER_INVALID;
        }
    }
    return VZDSP_OK;
}

// Reads frame `ix` into `frame` (zeroed first); a frame reaching past the end of the signal is
// read only up to that end.
int read_frame(signal_t *signal, const stack_frames_info_t &info, size_t ix, float *frame) {
    const size_t frame_size = static_cast<size_t>(info.frame_length);
    const size_t offset = (*info.frame_ixs)[ix];
    std::fill(frame, frame + frame_size, 0.0f);
    // Also keeps the unsigned subtraction below from wrapping. With 1000 samples and a frame of
    // 320 at offset 900, 100 samples are read and the other 220 stay zero.
    if (offset >= signal->total_length) {
        return VZDSP_OK;
    }
    return signal->get_data(offset, std::min(frame_size, signal->total_length - offset), frame);
}

}  // namespace

// Writes one triangular filter per index as byte codes. The matrix must come in as num_filter x
// coefficients even when output_transposed is set; its dimensions are swapped only on success, so
// after an error it still has its original shape.
int feature::filterbanks(quantized_matrix_t *filterbanks, uint16_t num_filter, int coefficients,
                         uint32_t sampling_freq, uint32_t low_freq, uint32_t high_freq,
                         bool output_transposed) {
    // The test for coefficients < 1 is needed besides the column comparison, because a negative
    // count cast to unsigned could still equal cols.
    if (filterbanks->rows != num_filter ||
        filterbanks->cols != static_cast<uint32_t>(coefficients) || coefficients < 1) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    if (!filterbanks->buffer) {
        return VZDSP_OUT_OF_MEM;
    }
    // Above half the sampling frequency the filters would leave the spectrum.
    if (sampling_freq == 0 || low_freq > high_freq ||
        2ull * high_freq > static_cast<uint64_t>(sampling_freq)) {
        return VZDSP_PARAMETER_INVALID;
    }
    // The loop below writes only the bins from left to right of each filter, and mfe finds a
    // filter's extent by looking for nonzero codes, so the rest must start at 0.
    memset(filterbanks->buffer, 0, static_cast<size_t>(num_filter) * coefficients);

    int *freq_index = static_cast<int *>(vz_malloc((num_filter + 2u) * sizeof(int)));
    if (!freq_index) {
        return VZDSP_OUT_OF_MEM;
    }
    int ret =
        filter_edges(freq_index, num_filter, coefficients, sampling_freq, low_freq, high_freq);
    if (ret != VZDSP_OK) {
        vz_free(freq_index);
        return ret;
    }

    for (uint16_t i = 0; i < num_filter; i++) {
        const int left = freq_index[i];
        const int middle = freq_index[i + 1];
        const int right = freq_index[i + 2];
        // Both end bins count, and ascending edges make this at least 1. Edges 10, 14 and 20 give
        // 11 points holding the bin numbers 10 to 20, which triangle then replaces in place by
        // their weights.
        const uint32_t width = static_cast<uint32_t>(right - left + 1);
        float *z = static_cast<float *>(vz_malloc(width * sizeof(float)));
        if (!z) {
            vz_free(freq_index);
            return VZDSP_OUT_OF_MEM;
        }
        ret = numpy::linspace(static_cast<float>(left), static_cast<float>(right), width, z);
        if (ret == VZDSP_OK) {
            ret = functions::triangle(z, width, left, middle, right);
        }
        if (ret != VZDSP_OK) {
            vz_free(z);
            vz_free(freq_index);
            return ret;
        }
        for (int b = left; b <= right; b++) {
            // Transposed, the codes of all filters for one bin lie side by side: with 40 filters,
            // bin 3 of filter 5 is at 3 * 40 + 5 = 125.
            size_t at = output_transposed ? static_cast<size_t>(b) * num_filter + i
                                          : static_cast<size_t>(i) * coefficients + b;
            filterbanks->buffer[at] = numpy::quantize_zero_one(z[b - left]);
        }
        vz_free(z);
    }

    if (output_transposed) {
        std::swap(filterbanks->rows, filterbanks->cols);
    }
    vz_free(freq_index);
    return VZDSP_OK;
}

// Splits the signal into frames, takes each frame's power spectrum and weights it with the
// filters. The outputs must already measure frames x num_filters and frames x 1. stack_frames may
// shorten signal->total_length, and that change stays visible to the caller, even when a later
// step fails.
int feature::mfe(matrix_t *out_features, matrix_t *out_energies, signal_t *signal,
                 uint32_t sampling_frequency, float frame_length, float frame_stride,
                 uint16_t num_filters, uint16_t fft_length, uint32_t low_frequency,
                 uint32_t high_frequency, uint16_t version) {
    // Zero selects a default for either limit. Below 600 Hz sampling the default pair is refused
    // by filterbanks: at 500 Hz it would be low 300 and high 250.
    if (high_frequency == 0) {
        high_frequency = sampling_frequency / 2;
    }
    if (low_frequency == 0) {
        low_frequency = 300;
    }

    // The destructor of info deletes the offset list, so no return below has to free it; the null
    // pointer makes that hold when stack_frames fails early.
    stack_frames_info_t info = {signal, nullptr, 0};
    int ret = processing::stack_frames(&info, sampling_frequency, frame_length, frame_stride, false,
                                       version);
    if (ret != VZDSP_OK) {
        return ret;
    }
    const size_t frames = info.frame_ixs->size();
    if (out_features->rows != frames || out_features->cols != num_filters ||
        out_energies->rows != frames || out_energies->cols != 1) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    std::fill(out_features->buffer, out_features->buffer + frames * num_filters, 0.0f);

    const int coefficients = fft_length / 2 + 1;
    quantized_matrix_t filterbank(num_filters, coefficients, numpy::dequantize_zero_one);
    if (!filterbank.buffer) {
        return VZDSP_OUT_OF_MEM;
    }
    ret = filterbanks(&filterbank, num_filters, coefficients, sampling_frequency, low_frequency,
                      high_frequency, true);
    if (ret != VZDSP_OK) {
        return ret;
    }

    // Each filter covers one stretch of bins; outside it every code is 0. Row 0 holds the
    // first bin of each filter's stretch, row 1 one past its last.
    matrix_i32_t stretch(2, num_filters);
    matrix_t power(1, coefficients);
    matrix_t frame(1, static_cast<uint32_t>(info.frame_length));
    if (!stretch.buffer || !power.buffer || !frame.buffer) {
        return VZDSP_OUT_OF_MEM;
    }
    // Nonzero codes at bins 11 to 19 give first = 11 and end = 20. A filter without any keeps
    // first = coefficients and end = 0, so the summing loop further down does not run for it.
    for (uint16_t j = 0; j < num_filters; j++) {
        int32_t first = coefficients;
        int32_t end = 0;
        for (int k = 0; k < coefficients; k++) {
            if (filterbank.buffer[static_cast<size_t>(k) * num_filters + j] != 0) {
                first = std::min(first, static_cast<int32_t>(k));
                end = k + 1;
            }
        }
        stretch.buffer[j] = first;
        stretch.buffer[num_filters + j] = end;
    }
    for (size_t ix = 0; ix < frames; ix++) {
        // One frame buffer serves all passes; read_frame clears it first, so a short last frame
        // holds no samples of the one before.
        ret = read_frame(signal, info, ix, frame.buffer);
        if (ret != VZDSP_OK) {
            return ret;
        }
        ret = processing::power_spectrum(frame.buffer, frame.cols, power.buffer, coefficients,
                                         fft_length);
        if (ret != VZDSP_OK) {
            return ret;
        }

        // The energy sums every bin of the spectrum, including those no filter covers. An exact
        // zero is replaced because mfcc may take the logarithm of this value.
        float energy = 0.0f;
        for (int k = 0; k < coefficients; k++) {
            energy += power.buffer[k];
        }
        functions::zero_handling(&energy, 1);
        out_energies->buffer[ix] = energy;

        float *features = out_features->buffer + ix * num_filters;
        for (uint16_t j = 0; j < num_filters; j++) {
            float sum = 0.0f;
            for (int32_t k = stretch.buffer[j]; k < stretch.buffer[num_filters + j]; k++) {
                // Bins outside the filter contribute nothing, even when not finite.
                uint8_t code = filterbank.buffer[static_cast<size_t>(k) * num_filters + j];
                if (code != 0) {
                    sum += power.buffer[k] * filterbank.dequantization_fn(code);
                }
            }
            features[j] = sum;
        }
    }

    // Silent frames and filters without nonzero codes leave sums of 0, which would become minus
    // infinity in the logarithm mfcc applies.
    functions::zero_handling(out_features);
    return VZDSP_OK;
}

// Runs mfe, takes the logarithm of the filter energies, applies a DCT to each row and keeps the
// first num_cepstral values. The intermediate matrix is reused in place at each stage, so the
// order of the steps matters.
int feature::mfcc(matrix_t *out_features, signal_t *signal, uint32_t sampling_frequency,
                  float frame_length, float frame_stride, uint8_t num_cepstral,
                  uint16_t num_filters, uint16_t fft_length, uint32_t low_frequency,
                  uint32_t high_frequency, bool dc_elimination, uint16_t version) {
    if (out_features->cols != num_cepstral) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    // Must be computed before mfe, which can shorten total_length. It uses the same frame
    // arithmetic as stack_frames, so the matrices sized from it fit what mfe expects. A count
    // above 65535 does not survive the cast, and mfe then reports a size mismatch.
    const uint16_t rows = static_cast<uint16_t>(processing::calculate_no_of_stack_frames(
        signal->total_length, sampling_frequency, frame_length, frame_stride, false, version));
    if (out_features->rows != rows) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    // Coefficients are taken from the filters' DCT row, which is only `num_filters` long.
    if (num_cepstral > num_filters) {
        return VZDSP_PARAMETER_INVALID;
    }

    matrix_t features_matrix(rows, num_filters);
    matrix_t energy_matrix(rows, 1);
    if (!features_matrix.buffer || !energy_matrix.buffer) {
        return VZDSP_OUT_OF_MEM;
    }
    int ret = mfe(&features_matrix, &energy_matrix, signal, sampling_frequency, frame_length,
                  frame_stride, num_filters, fft_length, low_frequency, high_frequency, version);
    if (ret != VZDSP_OK) {
        return ret;
    }
    ret = numpy::log(&features_matrix);
    if (ret != VZDSP_OK) {
        return ret;
    }
    ret = numpy::dct2(&features_matrix, DCT_NORMALIZATION_ORTHO);
    if (ret != VZDSP_OK) {
        return ret;
    }

    for (uint16_t row = 0; row < rows; row++) {
        float *coefficients = features_matrix.buffer + static_cast<size_t>(row) * num_filters;
        // Coefficient 0 reflects only the overall level of the log filter energies, so it can give
        // way to the log of the whole frame's energy. With no filters the row is empty and has no
        // element to write.
        if (dc_elimination && num_filters > 0) {
            coefficients[0] = numpy::log(energy_matrix.buffer[row]);
        }
        // Source and destination rows differ in width: with 40 filters and 13 cepstra, row 2 is
        // copied from index 80 to index 26.
        memcpy(out_features->buffer + static_cast<size_t>(row) * num_cepstral, coefficients,
               num_cepstral * sizeof(float));
    }
    return VZDSP_OK;
}

}  // namespace speechpy
}  // namespace vz
