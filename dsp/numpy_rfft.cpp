// Float real FFTs through the FFT library, its memory taken from the porting layer.
#include "dsp/numpy.h"

#include <kiss_fftr.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vz {

static_assert(sizeof(fft_complex_t) == sizeof(kiss_fft_cpx), "bins are written in place");

namespace {

// Forward real FFT configuration in one vz_malloc block; null on failure.
kiss_fftr_cfg fftr_config_alloc(size_t n_fft) {
    size_t len = 0;
    kiss_fftr_alloc(static_cast<int>(n_fft), 0, nullptr, &len);
    if (len == 0) {
        return nullptr;
    }
    void *mem = vz_malloc(len);
    if (!mem) {
        return nullptr;
    }
    kiss_fftr_cfg cfg = kiss_fftr_alloc(static_cast<int>(n_fft), 0, mem, &len);
    if (!cfg) {
        vz_free(mem);
    }
    return cfg;
}

int run_fftr(const float *fft_input, fft_complex_t *output, size_t n_fft) {
    if (n_fft % 2 != 0) {
        // Refused before the library sees it, so this is the only line on standard error.
        fputs("Real FFT optimization must be even.\n", stderr);
        return VZDSP_OUT_OF_MEM;
    }
    if (n_fft == 0 || n_fft > INT_MAX) {
        return VZDSP_PARAMETER_INVALID;
    }
    kiss_fftr_cfg cfg = fftr_config_alloc(n_fft);
    if (!cfg) {
        return VZDSP_OUT_OF_MEM;
    }
    kiss_fftr(cfg, fft_input, reinterpret_cast<kiss_fft_cpx *>(output));
    vz_free(cfg);
    return VZDSP_OK;
}

// Checks common to the float overloads: the bin count, and a length the frame copy can hold.
int check_rfft_sizes(size_t output_size, size_t n_fft) {
    if (output_size != n_fft / 2 + 1) {
        return VZDSP_BUFFER_SIZE_MISMATCH;
    }
    return n_fft > INT_MAX ? VZDSP_PARAMETER_INVALID : VZDSP_OK;
}

// Transforms the first min(src_size, n_fft) samples of `src` followed by zeros, copied into
// a fresh frame.
template <typename Out>
int rfft_of_padded_copy(const float *src, size_t src_size, Out *output, size_t n_fft) {
    matrix_t frame(1, static_cast<uint32_t>(n_fft));
    if (!frame.buffer) {
        return VZDSP_OUT_OF_MEM;
    }
    size_t used = src_size < n_fft ? src_size : n_fft;
    memcpy(frame.buffer, src, used * sizeof(float));
    return numpy::software_rfft(frame.buffer, output, n_fft, n_fft / 2 + 1);
}

}  // namespace

int numpy::software_rfft(float *fft_input, float *output, size_t n_fft, size_t n_fft_out_features) {
    fft_complex_t *bins =
        static_cast<fft_complex_t *>(vz_malloc(n_fft_out_features * sizeof(fft_complex_t)));
    if (!bins) {
        return VZDSP_OUT_OF_MEM;
    }
    int ret = run_fftr(fft_input, bins, n_fft);
    if (ret == VZDSP_OK) {
        for (size_t k = 0; k < n_fft_out_features; k++) {
            double r = bins[k].r;
            double i = bins[k].i;
            output[k] = static_cast<float>(std::sqrt(i * i + r * r));
        }
    }
    vz_free(bins);
    return ret;
}

int numpy::software_rfft(float *fft_input, fft_complex_t *output, size_t n_fft,
                         size_t n_fft_out_features) {
    (void)n_fft_out_features;  // the library writes exactly n_fft / 2 + 1 bins
    return run_fftr(fft_input, output, n_fft);
}

int numpy::rfft(const float *src, size_t src_size, float *output, size_t output_size,
                size_t n_fft) {
    int ret = check_rfft_sizes(output_size, n_fft);
    if (ret != VZDSP_OK) {
        return ret;
    }
    return rfft_of_padded_copy(src, src_size, output, n_fft);
}

int numpy::rfft(const float *src, size_t src_size, fft_complex_t *output, size_t output_size,
                size_t n_fft) {
    int ret = check_rfft_sizes(output_size, n_fft);
    if (ret != VZDSP_OK) {
        return ret;
    }
    if (src_size >= n_fft) {
        // The transform only reads its input, so `src` is used where it lies.
        return software_rfft(const_cast<float *>(src), output, n_fft, output_size);
    }
    return rfft_of_padded_copy(src, src_size, output, n_fft);
}

}  // namespace vz
