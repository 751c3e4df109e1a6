/*
 * Normalizes each feature column against a sliding window of rows centred on the current row,
 * writing the results over the input. A symmetrically padded copy supplies the windows, while the
 * matrix itself supplies the value being normalized. The window mean is always subtracted,
 * division by the deviation is optional, and a final pass over the whole matrix runs on request.
 */
#include <cfloat>
#include <cmath>

#include "dsp/numpy.h"
#include "dsp/speechpy/processing.h"

namespace vz {
namespace speechpy {

int processing::cmvnw(matrix_t *features_matrix, uint16_t win_size, bool variance_normalization,
                      bool scale) {
    // The window is centred on its row: an even or empty one would reach past the padding.
    if (win_size == 0 || win_size % 2 == 0) {
        return VZDSP_PARAMETER_INVALID;
    }
    // Rows on either side of the centre: a window of 5 gives 2, so 10 input rows become 14 padded
    // ones.
    const uint16_t pad_size = static_cast<uint16_t>((win_size - 1) / 2);
    const uint32_t rows = features_matrix->rows;
    const uint32_t cols = features_matrix->cols;

    matrix_t vec_pad(rows + 2u * pad_size, cols);
    if (!vec_pad.buffer) {
        return VZDSP_OUT_OF_MEM;
    }
    int ret = numpy::pad_1d_symmetric(features_matrix, &vec_pad, pad_size, pad_size);
    if (ret != VZDSP_OK) {
        return ret;
    }
    matrix_t mean_matrix(cols, 1);
    matrix_t window_variance(cols, 1);
    if (!mean_matrix.buffer || !window_variance.buffer) {
        return VZDSP_OUT_OF_MEM;
    }

    const float window_rows = static_cast<float>(win_size);
    for (uint32_t ix = 0; ix < rows; ix++) {
        // Rows ix - pad_size to ix + pad_size of the input, mirrored beyond its edges; taken
        // from the padded copy, so earlier rows' results never feed later windows.
        const float *window = vec_pad.buffer + static_cast<size_t>(ix) * cols;
        float *row = features_matrix->buffer + static_cast<size_t>(ix) * cols;
        for (uint32_t col = 0; col < cols; col++) {
            float sum = 0.0f;
            for (uint16_t w = 0; w < win_size; w++) {
                sum += window[static_cast<size_t>(w) * cols + col];
            }
            // Sums are rebuilt for every row rather than updated, so rounding errors do not carry
            // from one window to the next, at a cost of rows * cols * win_size additions.
            mean_matrix.buffer[col] = sum / window_rows;
        }
        if (!variance_normalization) {
            for (uint32_t col = 0; col < cols; col++) {
                row[col] = row[col] - mean_matrix.buffer[col];
            }
            continue;
        }
        for (uint32_t col = 0; col < cols; col++) {
            float squares = 0.0f;
            for (uint16_t w = 0; w < win_size; w++) {
                float d = window[static_cast<size_t>(w) * cols + col] - mean_matrix.buffer[col];
                squares += d * d;
            }
            // Holds the standard deviation, not the variance, dividing by win_size. For a window
            // of 1, 2, 6 the mean is 3 and this is sqrt(14 / 3), about 2.16, so the centre value 2
            // becomes about -0.46.
            window_variance.buffer[col] = sqrtf(squares / window_rows);
        }
        for (uint32_t col = 0; col < cols; col++) {
            // FLT_EPSILON keeps the divisor above zero when a column is constant across the
            // window, as 0 / 0 would put NaN in the features.
            row[col] =
                (row[col] - mean_matrix.buffer[col]) / (window_variance.buffer[col] + FLT_EPSILON);
        }
    }

    if (scale) {
        return numpy::normalize(features_matrix);
    }
    return VZDSP_OK;
}

}  // namespace speechpy
}  // namespace vz
