/*
 * Works row by row on row-major matrices: mean reduces a row to one value, and subtract takes one
 * value per row away from that row in place. The two chain through a column matrix with one row
 * per input row, so the output of mean can go straight into subtract to centre the rows. A column
 * of the wrong shape is refused before anything is written. The saturating clamp stands apart from
 * both.
 */
#include "dsp/numpy.h"

namespace vz {

namespace {

template <typename M>
bool is_column_for(const M *input_matrix, const M *output_matrix) {
    return output_matrix->rows == input_matrix->rows && output_matrix->cols == 1;
}

}  // namespace

int numpy::mean(matrix_t *input_matrix, matrix_t *output_matrix) {
    if (!is_column_for(input_matrix, output_matrix)) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    for (uint32_t row = 0; row < input_matrix->rows; row++) {
        const float *values = input_matrix->buffer + static_cast<size_t>(row) * input_matrix->cols;
        float sum = 0.0f;
        for (uint32_t col = 0; col < input_matrix->cols; col++) {
            sum += values[col];
        }
        // With no columns this is 0 / 0, so the result is NaN, where the int16 overload gives 0.
        output_matrix->buffer[row] = sum / static_cast<float>(input_matrix->cols);
    }
    return VZDSP_OK;
}

int numpy::mean(matrix_i16_t *input_matrix, matrix_i16_t *output_matrix) {
    if (!is_column_for(input_matrix, output_matrix)) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    for (uint32_t row = 0; row < input_matrix->rows; row++) {
        const int16_t *values =
            input_matrix->buffer + static_cast<size_t>(row) * input_matrix->cols;
        // 32 bits are enough for 65535 values of -32768, which sum to -2147450880. The division
        // below truncates toward zero: -7 over 2 columns gives -3.
        int32_t sum = 0;
        for (uint32_t col = 0; col < input_matrix->cols; col++) {
            sum += values[col];
        }
        // A row without values has nothing to take the mean of; 0 leaves it as it is.
        int32_t cols = static_cast<int32_t>(input_matrix->cols);
        output_matrix->buffer[row] = cols == 0 ? 0 : static_cast<int16_t>(sum / cols);
    }
    return VZDSP_OK;
}

int numpy::subtract(matrix_t *matrix, matrix_t *subtract_matrix) {
    if (!is_column_for(matrix, subtract_matrix)) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    for (uint32_t row = 0; row < matrix->rows; row++) {
        // The view borrows the row's memory, so the scalar overload changes the matrix itself and
        // the view's destructor frees nothing.
        matrix_t row_view(1, matrix->cols,
                          matrix->buffer + static_cast<size_t>(row) * matrix->cols);
        int ret = subtract(&row_view, subtract_matrix->buffer[row]);
        if (ret != VZDSP_OK) {
            return ret;
        }
    }
    return VZDSP_OK;
}

int numpy::subtract(matrix_i16_t *matrix, matrix_i16_t *subtract_matrix) {
    if (!is_column_for(matrix, subtract_matrix)) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    for (uint32_t row = 0; row < matrix->rows; row++) {
        int16_t *values = matrix->buffer + static_cast<size_t>(row) * matrix->cols;
        int16_t subtraction = subtract_matrix->buffer[row];
        for (uint32_t col = 0; col < matrix->cols; col++) {
            // Wraps modulo 2^16.
            values[col] = static_cast<int16_t>(static_cast<uint16_t>(values[col] - subtraction));
        }
    }
    return VZDSP_OK;
}

int32_t numpy::saturate(int64_t val, uint32_t sat) {
    if (sat < 1) {
        sat = 1;
    } else if (sat > 32) {
        sat = 32;
    }
    // Shifting in 64 bits lets sat go up to 32. With sat 16 the range is -32768 to 32767, so 40000
    // returns 32767; with sat 1 it is -1 to 0.
    const int64_t max = (static_cast<int64_t>(1) << (sat - 1)) - 1;
    const int64_t min = -(static_cast<int64_t>(1) << (sat - 1));
    if (val > max) {
        return static_cast<int32_t>(max);
    }
    if (val < min) {
        return static_cast<int32_t>(min);
    }
    return static_cast<int32_t>(val);
}

}  // namespace vz
