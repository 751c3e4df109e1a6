/*
 * Computes cosine transforms by reordering the samples or rotating the coefficients so that one
 * FFT of the same length does the work. The forward direction goes through the real FFT in numpy,
 * the inverse through a complex kiss_fft. Both overwrite the caller's vector only after the steps
 * that can fail, so a failed call leaves it unchanged. Running one after the other gives the input
 * times len / 2.
 */
#include "dsp/dct/fast-dct-fft.h"

#include <kiss_fft.h>

#include <climits>
#include <cmath>

#include "dsp/numpy.h"
#include "dsp/returntypes.h"

namespace vz {
namespace dct {

namespace {

// Angle k * pi / (2 len): formed in double, used in single precision.
float twiddle_angle(size_t k, size_t len) {
    return static_cast<float>(static_cast<double>(k) * 3.141592653589793 /
                              static_cast<double>(2 * len));
}

// Forward complex FFT configuration in one vz_malloc block; null on failure.
kiss_fft_cfg fft_config_alloc(size_t nfft) {
    size_t len = 0;
    // Given no memory, kiss_fft_alloc only reports in `len` the bytes it needs; the second call
    // builds the configuration inside the block, so one vz_free releases it whole.
    kiss_fft_alloc(static_cast<int>(nfft), 0, nullptr, &len);
    if (len == 0) {
        return nullptr;
    }
    void *mem = vz_malloc(len);
    if (!mem) {
        return nullptr;
    }
    kiss_fft_cfg cfg = kiss_fft_alloc(static_cast<int>(nfft), 0, mem, &len);
    if (!cfg) {
        vz_free(mem);
    }
    return cfg;
}

}  // namespace

int transform(float *vector, size_t len) {
    if (len == 0) {
        return VZDSP_OK;
    }
    fft_complex_t *spectrum =
        static_cast<fft_complex_t *>(vz_calloc(len / 2 + 1, sizeof(fft_complex_t)));
    float *reordered = static_cast<float *>(vz_calloc(len, sizeof(float)));
    if (!spectrum || !reordered) {
        vz_free(spectrum);
        vz_free(reordered);
        return VZDSP_OUT_OF_MEM;
    }

    // Even-indexed samples in order, then odd-indexed ones in reverse.
    for (size_t i = 0; i < len / 2; i++) {
        // For len 6 the order becomes 0, 2, 4, 5, 3, 1.
        reordered[i] = vector[2 * i];
        reordered[len - 1 - i] = vector[2 * i + 1];
    }
    if (len % 2 == 1) {
        reordered[len / 2] = vector[len - 1];
    }

    int ret = numpy::rfft(reordered, len, spectrum, len / 2 + 1, len);
    if (ret == VZDSP_OK) {
        for (size_t k = 0; k < len; k++) {
            // Bins above the middle are the conjugates of those below it.
            float re = k <= len / 2 ? spectrum[k].r : spectrum[len - k].r;
            float im = k <= len / 2 ? spectrum[k].i : -spectrum[len - k].i;
            float theta = twiddle_angle(k, len);
            // Real part of the bin times e^(-i theta); this rotation accounts for the half-sample
            // offset in the cosine terms.
            float real_part = cosf(theta) * re;
            float imaginary_part = sinf(theta) * im;
            vector[k] = real_part + imaginary_part;
        }
    }
    vz_free(spectrum);
    vz_free(reordered);
    return ret;
}

int inverse_transform(float *vector, size_t len) {
    if (len == 0) {
        return VZDSP_OK;
    }
    // kiss_fft takes its length as an int.
    if (len > INT_MAX) {
        return VZDSP_PARAMETER_INVALID;
    }
    kiss_fft_cpx *result = static_cast<kiss_fft_cpx *>(vz_calloc(len, sizeof(kiss_fft_cpx)));
    kiss_fft_cpx *input = static_cast<kiss_fft_cpx *>(vz_calloc(len, sizeof(kiss_fft_cpx)));
    kiss_fft_cfg cfg = result && input ? fft_config_alloc(len) : nullptr;
    if (!cfg) {
        vz_free(result);
        vz_free(input);
        return VZDSP_OUT_OF_MEM;
    }

    vector[0] /= 2.0f;
    for (size_t i = 0; i < len; i++) {
        float theta = twiddle_angle(i, len);
        input[i].r = vector[i] * cosf(theta);
        input[i].i = -(vector[i] * sinf(theta));
    }
    kiss_fft(cfg, input, result);
    // The real part of result n is output 2n. Reading from the far end gives the odd outputs,
    // since cosine is even and periodic: for len 4, results 0, 3, 1, 2 become vector elements 0 to
    // 3.
    for (size_t i = 0; i < len / 2; i++) {
        vector[2 * i] = result[i].r;
        vector[2 * i + 1] = result[len - 1 - i].r;
    }
    if (len % 2 == 1) {
        vector[len - 1] = result[len / 2].r;
    }

    vz_free(cfg);
    vz_free(result);
    vz_free(input);
    return VZDSP_OK;
}

}  // namespace dct
}  // namespace vz
