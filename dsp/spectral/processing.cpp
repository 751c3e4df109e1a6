/*
 * Estimates the power spectrum of one row of samples and averages such a spectrum over frequency
 * intervals, in float and in Q15 int16. A periodogram checks shapes, removes the mean from the
 * caller's samples in place, transforms them, and writes scaled bin powers next to a row of bin
 * frequencies. Those two rows have the shape that spectral_power_edges takes as input, together
 * with a column of edges. Nothing is kept between calls; temporary buffers are released before
 * returning.
 */
#include "dsp/spectral/processing.h"

#include <cmath>

#include "dsp/numpy.h"

namespace vz {
namespace spectral {

namespace {

// Bins and intervals are counted in 16 bits.
const uint32_t max_bins = 65535;
// One more than the intervals, since n edges bound n - 1 of them: 65536 edges give 65535
// intervals.
const uint32_t max_edges = 65536;

// Q15 of `fraction`, truncated toward zero and held to the int16 range.
int16_t q15_truncated(float fraction) {
    // 0.5 becomes 16384, while 1.0 becomes 32768, one above the int16 range, and is held at 32767.
    float scaled = fraction * 32768.0f;
    // NaN fails both range comparisons below and would reach the integer cast, whose result is
    // then undefined.
    if (std::isnan(scaled)) {
        return 0;
    }
    if (scaled >= 32767.0f) {
        return 32767;
    }
    if (scaled <= -32768.0f) {
        return -32768;
    }
    return static_cast<int16_t>(static_cast<int32_t>(scaled));
}

// Both outputs need one column per bin from 0 to n_fft / 2: an n_fft of 256 needs 129. The input
// may have any number of columns, as it is cut or padded later.
template <typename M>
bool periodogram_shapes_fit(M *input_matrix, M *out_fft_matrix, M *out_freq_matrix,
                            uint16_t n_fft) {
    const uint32_t bins = n_fft / 2 + 1;
    return input_matrix->rows == 1 && out_fft_matrix->rows == 1 && out_fft_matrix->cols == bins &&
           out_freq_matrix->rows == 1 && out_freq_matrix->cols == bins;
}

template <typename M>
bool edges_shapes_fit(M *fft_matrix, M *freq_matrix, M *edges_matrix, M *output_matrix) {
    // The test for at least one edge comes before rows - 1 is computed, because 0 - 1 would wrap
    // to the largest uint32_t.
    return fft_matrix->rows == 1 && freq_matrix->rows == 1 &&
           fft_matrix->cols == freq_matrix->cols && fft_matrix->cols <= max_bins &&
           edges_matrix->cols == 1 && edges_matrix->rows >= 1 && edges_matrix->rows <= max_edges &&
           output_matrix->rows == edges_matrix->rows - 1 && output_matrix->cols == 1;
}

// The first interval [edges[ex], edges[ex + 1]) that holds `t`, or -1.
template <typename T>
int find_interval(const T *edges, uint32_t edge_count, T t) {
    // Intervals are half open, so a shared edge belongs to the upper one: with edges 0, 10 and 20,
    // a value of 10 falls in interval 1 and 20 in none. Writing ex + 1 < edge_count also avoids
    // the wrap of edge_count - 1 at zero.
    for (uint32_t ex = 0; ex + 1 < edge_count; ex++) {
        if (edges[ex] <= t && t < edges[ex + 1]) {
            return static_cast<int>(ex);
        }
    }
    return -1;
}

// Removes the row's mean in place and transforms it. On success `*spectrum` holds the
// n_fft / 2 + 1 bins, allocated here and released by the caller.
template <typename M, typename Bin>
int detrended_spectrum(M *welch_matrix, uint16_t n_fft, Bin **spectrum) {
    // One element is enough because the periodograms pass a single row.
    M mean_matrix(1, 1);
    if (!mean_matrix.buffer) {
        return VZDSP_OUT_OF_MEM;
    }
    int ret = numpy::mean(welch_matrix, &mean_matrix);
    if (ret != VZDSP_OK) {
        return ret;
    }
    // The mean goes before the transform pads a short row, so it is taken over real samples alone
    // and the zeros added later sit at the level of the centred signal.
    ret = numpy::subtract(welch_matrix, &mean_matrix);
    if (ret != VZDSP_OK) {
        return ret;
    }

    const size_t bins = n_fft / 2 + 1;
    Bin *fft_output = static_cast<Bin *>(vz_calloc(bins, sizeof(Bin)));
    if (!fft_output) {
        return VZDSP_OUT_OF_MEM;
    }
    // In the float form, 100 samples with an n_fft of 128 are followed by 28 zeros; samples past
    // n_fft are not read.
    ret = numpy::rfft(welch_matrix->buffer, welch_matrix->cols, fft_output, bins, n_fft);
    if (ret != VZDSP_OK) {
        vz_free(fft_output);
        return ret;
    }
    *spectrum = fft_output;
    return VZDSP_OK;
}

}  // namespace

// One-sided power per bin, |X|^2 / (nperseg * sampling_freq), doubled below the last bin. The
// input's first min(cols, n_fft) samples are left with their mean removed, so a caller that needs
// the original values must copy them first. Frequencies are written before the transform, so they
// are already filled if it fails.
int processing::periodogram(matrix_t *input_matrix, matrix_t *out_fft_matrix,
                            matrix_t *out_freq_matrix, float sampling_freq, uint16_t n_fft) {
    if (!periodogram_shapes_fit(input_matrix, out_fft_matrix, out_freq_matrix, n_fft)) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    if (!input_matrix->buffer || !out_fft_matrix->buffer || !out_freq_matrix->buffer) {
        return VZDSP_OUT_OF_MEM;
    }

    // Borrows the caller's buffer. Lowering cols afterwards is enough to shorten the view, since a
    // single row starts at the same address whatever its width.
    matrix_t welch_matrix(1, input_matrix->cols, input_matrix->buffer);
    uint16_t nperseg = n_fft;
    if (n_fft < input_matrix->cols) {
        welch_matrix.cols = n_fft;
    } else {
        // The cast loses nothing: in this branch cols is at most n_fft, which is itself 16 bits.
        nperseg = static_cast<uint16_t>(input_matrix->cols);
    }

    // Spacing between bins, sampling_freq / n_fft: at 100 Hz with n_fft 128 it is 0.78125 Hz, and
    // bin 64 lands on 50 Hz.
    const float freq_in_fft = 1.0f / (static_cast<float>(n_fft) * (1.0f / sampling_freq));
    for (uint32_t ix = 0; ix <= n_fft / 2u; ix++) {
        out_freq_matrix->buffer[ix] = static_cast<float>(ix) * freq_in_fft;
    }

    fft_complex_t *fft_output = nullptr;
    int ret = detrended_spectrum(&welch_matrix, n_fft, &fft_output);
    if (ret != VZDSP_OK) {
        return ret;
    }

    const size_t bins = n_fft / 2 + 1;
    // Divides by the samples actually used, not by n_fft, so zero padding does not lower the
    // scale.
    const float scale = 1.0f / (static_cast<float>(nperseg) * sampling_freq);
    for (size_t ix = 0; ix < bins; ix++) {
        float p = fft_output[ix].r * fft_output[ix].r + fft_output[ix].i * fft_output[ix].i;
        p = p * scale;
        // Doubling accounts for the mirrored negative frequencies that a real transform leaves
        // out. The bin at n_fft / 2 has no separate mirror. Bin 0 is doubled too, but is close to
        // zero once the mean is gone.
        if (ix != n_fft / 2u) {
            p *= 2.0f;
        }
        out_fft_matrix->buffer[ix] = p;
    }
    vz_free(fft_output);
    return VZDSP_OK;
}

// Fixed-point form with the same in-place mean removal. Powers are scaled by 1 / sampling_freq
// alone, without the segment length, and frequencies are fractions rather than hertz, so the
// results are not in the float overload's units.
int processing::periodogram(matrix_i16_t *input_matrix, matrix_i16_t *out_fft_matrix,
                            matrix_i16_t *out_freq_matrix, float sampling_freq, uint16_t n_fft) {
    if (!periodogram_shapes_fit(input_matrix, out_fft_matrix, out_freq_matrix, n_fft)) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    if (!input_matrix->buffer || !out_fft_matrix->buffer || !out_freq_matrix->buffer) {
        return VZDSP_OUT_OF_MEM;
    }

    matrix_i16_t welch_matrix(1, input_matrix->cols, input_matrix->buffer);
    if (n_fft < input_matrix->cols) {
        welch_matrix.cols = n_fft;
    }

    // Frequencies as Q15 fractions of the Nyquist frequency; the Nyquist bin itself, 1.0,
    // is held at the largest Q15 value.
    const float freq_in_fft = 1.0f / (static_cast<float>(n_fft) * (1.0f / sampling_freq));
    // Works out to 2 / n_fft whatever the sampling rate: with n_fft 128, bin 32 is 0.5 and is
    // stored as 16384.
    const float nyquist_fraction = freq_in_fft / (sampling_freq * 0.5f);
    for (uint32_t ix = 0; ix <= n_fft / 2u; ix++) {
        out_freq_matrix->buffer[ix] = q15_truncated(nyquist_fraction * static_cast<float>(ix));
    }

    fft_complex_i16_t *fft_output = nullptr;
    int ret = detrended_spectrum(&welch_matrix, n_fft, &fft_output);
    if (ret != VZDSP_OK) {
        return ret;
    }

    const size_t bins = n_fft / 2 + 1;
    // At 100 Hz this is 327, from 327.68. A rate above 32768 truncates to 0, and rates of 1 or
    // less are held at 32767.
    const int16_t scale = q15_truncated(1.0f / sampling_freq);
    for (size_t ix = 0; ix < bins; ix++) {
        int32_t i = fft_output[ix].i;
        int32_t r = fft_output[ix].r;
        int32_t i_squared = (i * i) >> 15;
        int32_t r_squared = (r * r) >> 15;
        // Only -32768 gets here: its square is 2^30, which shifts down to 32768, one above the Q15
        // maximum.
        if (i_squared > 32767) {
            i_squared = 32767;
        }
        if (r_squared > 32767) {
            r_squared = 32767;
        }
        // The sum is held in 16 bits and wraps above 32767.
        int16_t sum = static_cast<int16_t>(static_cast<uint16_t>(i_squared + r_squared));
        // For a sum of 16384 and a scale of 327 the product 5357568 shifts down to 163, which the
        // doubling below makes 326.
        int32_t p = numpy::saturate((static_cast<int32_t>(sum) * scale) >> 15, 16);
        if (ix != n_fft / 2u) {
            p = numpy::saturate(static_cast<int64_t>(p) * 2, 16);
        }
        out_fft_matrix->buffer[ix] = static_cast<int16_t>(p);
    }
    vz_free(fft_output);
    return VZDSP_OK;
}

// Writes the mean power of the bins whose frequency lies in each interval. With edges 1, 2 and 5,
// bins at 0, 1, 2 and 3 go nowhere, to interval 0, and twice to interval 1.
int processing::spectral_power_edges(matrix_t *fft_matrix, matrix_t *freq_matrix,
                                     matrix_t *edges_matrix, matrix_t *output_matrix,
                                     float sampling_freq) {
    (void)sampling_freq;
    if (!edges_shapes_fit(fft_matrix, freq_matrix, edges_matrix, output_matrix)) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    const uint32_t intervals = edges_matrix->rows - 1;
    matrix_t buckets(1, intervals);
    // A float counts exactly up to 2^24, well above the 65535 bins admitted by the shape check.
    matrix_t bucket_count(1, intervals);
    if (!buckets.buffer || !bucket_count.buffer) {
        return VZDSP_OUT_OF_MEM;
    }
    for (uint32_t ix = 0; ix < fft_matrix->cols; ix++) {
        int ex = find_interval(edges_matrix->buffer, edges_matrix->rows, freq_matrix->buffer[ix]);
        if (ex >= 0) {
            buckets.buffer[ex] += fft_matrix->buffer[ix];
            bucket_count.buffer[ex] += 1.0f;
        }
    }
    for (uint32_t ex = 0; ex < intervals; ex++) {
        // An interval that caught no bin yields 0 instead of the NaN of 0 / 0.
        output_matrix->buffer[ex] =
            bucket_count.buffer[ex] != 0.0f ? buckets.buffer[ex] / bucket_count.buffer[ex] : 0.0f;
    }
    return VZDSP_OK;
}

// Edges must be in the same unit as freq_matrix, which is Q15 fractions of the Nyquist frequency
// when the row comes from the int16 periodogram.
int processing::spectral_power_edges(matrix_i16_t *fft_matrix, matrix_i16_t *freq_matrix,
                                     matrix_i16_t *edges_matrix, matrix_i16_t *output_matrix,
                                     float sampling_freq) {
    (void)sampling_freq;
    if (!edges_shapes_fit(fft_matrix, freq_matrix, edges_matrix, output_matrix)) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    const uint32_t intervals = edges_matrix->rows - 1;
    matrix_i16_t buckets(1, intervals);
    matrix_i16_t bucket_count(1, intervals);
    if (!buckets.buffer || !bucket_count.buffer) {
        return VZDSP_OUT_OF_MEM;
    }
    for (uint32_t ix = 0; ix < fft_matrix->cols; ix++) {
        int ex = find_interval(edges_matrix->buffer, edges_matrix->rows, freq_matrix->buffer[ix]);
        if (ex >= 0) {
            // Both wrap modulo 2^16.
            buckets.buffer[ex] = static_cast<int16_t>(
                static_cast<uint16_t>(buckets.buffer[ex] + fft_matrix->buffer[ix]));
            bucket_count.buffer[ex] =
                static_cast<int16_t>(static_cast<uint16_t>(bucket_count.buffer[ex] + 1));
        }
    }
    for (uint32_t ex = 0; ex < intervals; ex++) {
        // The zero test guards an integer division, which has no NaN to fall back on. The quotient
        // truncates toward zero: a sum of 7 over 2 bins gives 3.
        int32_t count = bucket_count.buffer[ex];
        output_matrix->buffer[ex] =
            count != 0 ? static_cast<int16_t>(buckets.buffer[ex] / count) : 0;
    }
    return VZDSP_OK;
}

}  // namespace spectral
}  // namespace vz
