// Float real FFTs through the FFT library, its memory taken from the porting layer.
#include "dsp/numpy.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vz {

static_assert(sizeof(fft_complex_t) == sizeof(kiss_fft_cpx), "bins are written in place");

namespace {

// A forward real FFT configuration and room for its n_fft / 2 + 1 bins, in one vz_malloc
// block that starts with the configuration.
struct fftr_plan_t {
    kiss_fftr_cfg cfg;
    fft_complex_t *bins;
    size_t n_fft;
};

bool fftr_plan_alloc(size_t n_fft, fftr_plan_t *plan) {
    size_t len = 0;
    kiss_fftr_alloc(static_cast<int>(n_fft), 0, nullptr, &len);
    if (len == 0) {
        return false;
    }
    const size_t bins_at =
        (len + alignof(fft_complex_t) - 1) / alignof(fft_complex_t) * alignof(fft_complex_t);
    char *mem = static_cast<char *>(vz_malloc(bins_at + (n_fft / 2 + 1) * sizeof(fft_complex_t)));
    if (!mem) {
        return false;
    }
    plan->cfg = kiss_fftr_alloc(static_cast<int>(n_fft), 0, mem, &len);
    if (!plan->cfg) {
        vz_free(mem);
        return false;
    }
    plan->bins = reinterpret_cast<fft_complex_t *>(mem + bins_at);
    plan->n_fft = n_fft;
    return true;
}

// The plan for `n_fft`, made on first use and kept: the configuration depends only on the
// length, so every transform of that length gives the same bits through it. One length is
// kept at a time (a block uses one length throughout); null when it cannot be allocated.
const fftr_plan_t *fftr_plan_for(size_t n_fft) {
    static fftr_plan_t plan = {nullptr, nullptr, 0};
    if (plan.cfg && plan.n_fft == n_fft) {
        return &plan;
    }
    vz_free(plan.cfg);
    plan.cfg = nullptr;
    return fftr_plan_alloc(n_fft, &plan) ? &plan : nullptr;
}

// The kept plan for `n_fft` into *plan, or the code of a length the library refuses.
int plan_for_length(size_t n_fft, const fftr_plan_t **plan) {
    if (n_fft % 2 != 0) {
        // Refused before the library sees it, so this is the only line on standard error.
        fputs("Real FFT optimization must be even.\n", stderr);
        return VZDSP_OUT_OF_MEM;
    }
    if (n_fft == 0 || n_fft > INT_MAX) {
        return VZDSP_PARAMETER_INVALID;
    }
    *plan = fftr_plan_for(n_fft);
    return *plan ? VZDSP_OK : VZDSP_OUT_OF_MEM;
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

// Either form: the first n_fft samples of `src` where they lie when there are enough of
// them (the transform only reads its input), otherwise a zero-padded copy.
template <typename Out>
int rfft_of(const float *src, size_t src_size, Out *output, size_t output_size, size_t n_fft) {
    int ret = check_rfft_sizes(output_size, n_fft);
    if (ret != VZDSP_OK) {
        return ret;
    }
    if (src_size >= n_fft) {
        return numpy::software_rfft(const_cast<float *>(src), output, n_fft, output_size);
    }
    return rfft_of_padded_copy(src, src_size, output, n_fft);
}

}  // namespace

int numpy::software_rfft(float *fft_input, float *output, size_t n_fft, size_t n_fft_out_features) {
    const fftr_plan_t *plan;
    int ret = plan_for_length(n_fft, &plan);
    if (ret != VZDSP_OK) {
        return ret;
    }
    kiss_fftr(plan->cfg, fft_input, reinterpret_cast<kiss_fft_cpx *>(plan->bins));
    const size_t bins = std::min(n_fft_out_features, n_fft / 2 + 1);
    for (size_t k = 0; k < bins; k++) {
        double r = plan->bins[k].r;
        double i = plan->bins[k].i;
        output[k] = static_cast<float>(std::sqrt(i * i + r * r));
    }
    return VZDSP_OK;
}

int numpy::software_rfft(float *fft_input, fft_complex_t *output, size_t n_fft,
                         size_t n_fft_out_features) {
    (void)n_fft_out_features;  // the library writes exactly n_fft / 2 + 1 bins
    const fftr_plan_t *plan;
    int ret = plan_for_length(n_fft, &plan);
    if (ret != VZDSP_OK) {
        return ret;
    }
    kiss_fftr(plan->cfg, fft_input, reinterpret_cast<kiss_fft_cpx *>(output));
    return VZDSP_OK;
}

int numpy::rfft(const float *src, size_t src_size, float *output, size_t output_size,
                size_t n_fft) {
    return rfft_of(src, src_size, output, output_size, n_fft);
}

int numpy::rfft(const float *src, size_t src_size, fft_complex_t *output, size_t output_size,
                size_t n_fft) {
    return rfft_of(src, src_size, output, output_size, n_fft);
}

}  // namespace vz
