// The int16 real FFT: Q15 input, every bin scaled by 1 / n_fft so that it fits Q15.
//
// The n-point real transform runs as an n/2-point complex transform of the even and odd
// samples followed by a split step. The work is done in 32-bit fixed point with 30
// fractional bits, halving after every butterfly stage and once more in the split step, so
// nothing can overflow and the only loss is the final rounding to Q15.
#include <cmath>
#include <cstring>

#include "dsp/numpy.h"

namespace vz {

namespace {

const int fraction_bits = 30;
const int64_t one = static_cast<int64_t>(1) << fraction_bits;

struct q30_complex {
    int32_t r;
    int32_t i;
};

bool is_supported_length(size_t n_fft) {
    for (size_t n = 32; n <= 4096; n *= 2) {
        if (n == n_fft) {
            return true;
        }
    }
    return false;
}

// e^(-2 pi i k / n) with 30 fractional bits.
q30_complex twiddle(size_t k, size_t n) {
    double angle = -2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n);
    return {static_cast<int32_t>(std::llround(std::cos(angle) * one)),
            static_cast<int32_t>(std::llround(std::sin(angle) * one))};
}

int32_t round_shift(int64_t value, int shift) {
    return static_cast<int32_t>((value + (static_cast<int64_t>(1) << (shift - 1))) >> shift);
}

q30_complex multiply(q30_complex a, q30_complex w) {
    int64_t r = static_cast<int64_t>(a.r) * w.r - static_cast<int64_t>(a.i) * w.i;
    int64_t i = static_cast<int64_t>(a.r) * w.i + static_cast<int64_t>(a.i) * w.r;
    return {round_shift(r, fraction_bits), round_shift(i, fraction_bits)};
}

int16_t to_q15(int64_t q30_value) {
    int64_t v = (q30_value + (static_cast<int64_t>(1) << 14)) >> 15;
    return static_cast<int16_t>(numpy::saturate(v, 16));
}

// In-place radix-2 transform of m points, each butterfly stage halved: z[k] / m.
void complex_fft_scaled(q30_complex *z, size_t m) {
    for (size_t i = 1, j = 0; i < m; i++) {
        size_t bit = m >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            q30_complex t = z[i];
            z[i] = z[j];
            z[j] = t;
        }
    }
    for (size_t span = 1; span < m; span *= 2) {
        for (size_t k = 0; k < span; k++) {
            q30_complex w = twiddle(k, 2 * span);
            for (size_t start = k; start < m; start += 2 * span) {
                q30_complex a = z[start];
                q30_complex b = multiply(z[start + span], w);
                z[start] = {round_shift(static_cast<int64_t>(a.r) + b.r, 1),
                            round_shift(static_cast<int64_t>(a.i) + b.i, 1)};
                z[start + span] = {round_shift(static_cast<int64_t>(a.r) - b.r, 1),
                                   round_shift(static_cast<int64_t>(a.i) - b.i, 1)};
            }
        }
    }
}

// X[k] / n for the n real samples of `src`, packed: bin 0, bin n / 2, then the real and
// imaginary parts of bins 1 to n / 2 - 1. `work` holds n / 2 values.
void q15_rfft_packed(const int16_t *src, size_t n, q30_complex *work, int16_t *packed) {
    const size_t m = n / 2;
    for (size_t k = 0; k < m; k++) {
        work[k] = {static_cast<int32_t>(src[2 * k]) * 32768,
                   static_cast<int32_t>(src[2 * k + 1]) * 32768};
    }
    complex_fft_scaled(work, m);

    // Z = E + iO, E and O the transforms of the even and odd samples:
    // X[k] = (E[k] + W^k O[k]), halved once more here.
    packed[0] = to_q15((static_cast<int64_t>(work[0].r) + work[0].i) / 2);
    packed[1] = to_q15((static_cast<int64_t>(work[0].r) - work[0].i) / 2);
    for (size_t k = 1; k < m; k++) {
        q30_complex a = work[k];
        q30_complex b = {work[m - k].r, -work[m - k].i};
        // E[k] = (a + b) / 2 and O[k] = -i (a - b) / 2.
        q30_complex even = {round_shift(static_cast<int64_t>(a.r) + b.r, 1),
                            round_shift(static_cast<int64_t>(a.i) + b.i, 1)};
        q30_complex odd = {round_shift(static_cast<int64_t>(a.i) - b.i, 1),
                           round_shift(static_cast<int64_t>(b.r) - a.r, 1)};
        q30_complex rotated = multiply(odd, twiddle(k, n));
        packed[2 * k] = to_q15((static_cast<int64_t>(even.r) + rotated.r) / 2);
        packed[2 * k + 1] = to_q15((static_cast<int64_t>(even.i) + rotated.i) / 2);
    }
}

}  // namespace

int numpy::rfft(const int16_t *src, size_t src_size, fft_complex_i16_t *output, size_t output_size,
                size_t n_fft) {
    if (output_size != n_fft / 2 + 1) {
        return VZDSP_BUFFER_SIZE_MISMATCH;
    }
    if (!is_supported_length(n_fft)) {
        return VZDSP_PARAMETER_INVALID;
    }

    // A shorter input is zero-padded in a copy; the caller's input is never written.
    matrix_i16_t padded(1, src_size < n_fft ? n_fft : 0);
    const int16_t *input = src;
    if (src_size < n_fft) {
        if (!padded.buffer) {
            return VZDSP_OUT_OF_MEM;
        }
        memcpy(padded.buffer, src, src_size * sizeof(int16_t));
        input = padded.buffer;
    }

    matrix_i16_t packed(1, n_fft);
    q30_complex *work = static_cast<q30_complex *>(vz_malloc(n_fft / 2 * sizeof(q30_complex)));
    if (!work || !packed.buffer) {
        vz_free(work);
        return VZDSP_OUT_OF_MEM;
    }
    q15_rfft_packed(input, n_fft, work, packed.buffer);
    vz_free(work);

    const size_t n = n_fft;
    output[0] = {packed.buffer[0], 0};
    output[n / 2] = {packed.buffer[1], 0};
    for (size_t k = 1; k < n / 2; k++) {
        output[k] = {packed.buffer[2 * k], packed.buffer[2 * k + 1]};
    }
    return VZDSP_OK;
}

}  // namespace vz
