// Type-II DCT of every row, through the fast FFT-based transform.
#include "dsp/numpy.h"

#include <cmath>

#include "dsp/dct/fast-dct-fft.h"

namespace vz {

// Doubling the plain cosine sums gives the unnormalised result; the orthonormal mode then scales
// it so that the transform preserves the sum of squares. Four ones sum to 4, double to 8 and,
// times sqrt(1/16), give 2 in bin 0.
int numpy::dct2(float *input, size_t N, DCT_NORMALIZATION_MODE normalization) {
    if (N == 0) {
        return VZDSP_OK;
    }
    int ret = dct::transform(input, N);
    if (ret != VZDSP_OK) {
        return ret;
    }
    for (size_t ix = 0; ix < N; ix++) {
        input[ix] *= 2.0f;
    }
    if (normalization == DCT_NORMALIZATION_ORTHO) {
        input[0] *= sqrtf(1.0f / static_cast<float>(4 * N));
        float rest = sqrtf(1.0f / static_cast<float>(2 * N));
        for (size_t ix = 1; ix < N; ix++) {
            input[ix] *= rest;
        }
    }
    return VZDSP_OK;
}

int numpy::dct2(matrix_t *matrix, DCT_NORMALIZATION_MODE normalization) {
    for (uint32_t row = 0; row < matrix->rows; row++) {
        int ret = dct2(matrix->buffer + static_cast<size_t>(row) * matrix->cols, matrix->cols,
                       normalization);
        // Stops at the first failure, leaving earlier rows already transformed.
        if (ret != VZDSP_OK) {
            return ret;
        }
    }
    return VZDSP_OK;
}

}  // namespace vz
