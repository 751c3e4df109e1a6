/*
 * Works on float matrices stored row after row in one buffer, and on plain arrays. Elementwise
 * operations overwrite their input, while row statistics and padding write to a matrix the caller
 * has already sized and reject a wrong shape before writing anything. Normalising chains the
 * shared minimum and maximum scan with the in-place subtraction and scaling. The public functions
 * return status codes, except for the scalar logarithm, and keep no state between calls.
 */
#include "dsp/numpy.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace vz {

namespace {

size_t element_count(const matrix_t *matrix) {
    return static_cast<size_t>(matrix->rows) * matrix->cols;
}

// The first smallest and the first largest of `count` values in order, NaNs never chosen;
// FLT_MAX and -FLT_MAX when there is no other. Both in one pass.
void min_and_max(const float *values, size_t count, float *smallest, float *largest) {
    float lo = FLT_MAX;
    float hi = -FLT_MAX;
    for (size_t ix = 0; ix < count; ix++) {
        if (values[ix] < lo) {
            lo = values[ix];
        }
        // Not an else: a single value of 5 must become both the smallest and the largest.
        if (values[ix] > hi) {
            hi = values[ix];
        }
    }
    *smallest = lo;
    *largest = hi;
}

// Rotates by `shift` places (positive: towards the end) through a temporary of size - 1
// elements. Returns VZDSP_OUT_OF_MEM, with the array left as it was, when the temporary
// cannot be allocated.
template <typename T>
int roll_array(T *input_array, size_t input_array_size, int shift) {
    if (input_array_size < 2) {
        return VZDSP_OK;
    }
    // Signed arithmetic keeps a negative shift meaningful: for 5 elements, -1 becomes 4 and 7
    // becomes 2.
    long long n = static_cast<long long>(input_array_size);
    size_t k = static_cast<size_t>(((shift % n) + n) % n);
    if (k == 0) {
        return VZDSP_OK;
    }
    T *temp = static_cast<T *>(vz_malloc((input_array_size - 1) * sizeof(T)));
    if (!temp) {
        return VZDSP_OUT_OF_MEM;
    }
    // The first size - k elements end up after the last k ones.
    size_t head = input_array_size - k;
    // For 1 2 3 4 5 and k = 2, 1 2 3 is saved, 4 5 moves to the front and 1 2 3 follows. Source
    // and destination of the move overlap when k exceeds `head`, hence memmove.
    memcpy(temp, input_array, head * sizeof(T));
    memmove(input_array, input_array + head, k * sizeof(T));
    memcpy(input_array + k, temp, head * sizeof(T));
    vz_free(temp);
    return VZDSP_OK;
}

// Row of `input` that output row `q` mirrors: the edge row repeats at each boundary.
uint32_t symmetric_source_row(long long q, uint16_t pad_before, uint32_t rows) {
    // The mirrored pattern repeats every 2 * rows, so the padding may be longer than the input.
    // With 3 rows and pad_before 2, output rows 0 to 7 take 1, 0, 0, 1, 2, 2, 1, 0. `rows` must
    // not be 0.
    long long period = 2LL * rows;
    long long m = (q - pad_before) % period;
    if (m < 0) {
        m += period;
    }
    return static_cast<uint32_t>(m < rows ? m : period - 1 - m);
}

}  // namespace

int numpy::signal_from_buffer(float *data, size_t data_size, signal_t *signal) {
    signal->total_length = data_size;
    // Framing may shorten `total_length`; reads are held to the buffer itself.
    signal->get_data = [data, data_size](size_t offset, size_t length, float *out_ptr) {
        // Compared by subtraction because offset + length could wrap round. With 10 values, a read
        // of 4 may start at 6 but not at 7.
        if (length > data_size || offset > data_size - length) {
            return static_cast<int>(VZDSP_OUT_OF_BOUNDS);
        }
        memcpy(out_ptr, data + offset, length * sizeof(float));
        return static_cast<int>(VZDSP_OK);
    };
    return VZDSP_OK;
}

int numpy::linspace(float start, float stop, uint32_t number, float *out) {
    if (number == 0 || !out) {
        return VZDSP_PARAMETER_INVALID;
    }
    // Avoids dividing by number - 1 = 0.
    if (number == 1) {
        out[0] = start;
        return VZDSP_OK;
    }
    float step = (stop - start) / static_cast<float>(number - 1);
    for (uint32_t ix = 0; ix < number - 1; ix++) {
        out[ix] = start + static_cast<float>(ix) * step;
    }
    // Set directly so that rounding in the steps cannot shift the end point.
    out[number - 1] = stop;
    return VZDSP_OK;
}

// Splits `a` into m * 2^n and returns n * ln 2 plus a polynomial in m - 1. For 8, m is 1 and n is
// 3, giving about 2.0794. Special values have no branch: 0 comes out near -88.03, not minus
// infinity.
float numpy::log(float a) {
    uint32_t i;
    memcpy(&i, &a, sizeof(i));
    // Exponent that brings the mantissa into [2/3, 4/3), already in place.
    uint32_t e = (i - 0x3f2aaaabu) & 0xff800000u;
    uint32_t m_bits = i - e;
    float m;
    memcpy(&m, &m_bits, sizeof(m));
    // `e` still sits in the exponent field, so multiplying by 2^-23 brings it down to a plain
    // integer; the signed cast keeps it negative for inputs below 2/3.
    float n = static_cast<float>(static_cast<int32_t>(e)) * 1.19209290e-7f;
    float f = m - 1.0f;
    float s = f * f;
    float r = std::fmaf(0.230836749f, f, -0.279208571f);
    float t = std::fmaf(0.331826031f, f, -0.498910338f);
    r = std::fmaf(r, s, t);
    r = std::fmaf(r, s, f);
    return std::fmaf(n, 0.693147182f, r);
}

int numpy::log(matrix_t *matrix) {
    size_t count = element_count(matrix);
    for (size_t ix = 0; ix < count; ix++) {
        matrix->buffer[ix] = log(matrix->buffer[ix]);
    }
    return VZDSP_OK;
}

int numpy::subtract(matrix_t *matrix, float subtraction) {
    size_t count = element_count(matrix);
    for (size_t ix = 0; ix < count; ix++) {
        matrix->buffer[ix] -= subtraction;
    }
    return VZDSP_OK;
}

int numpy::scale(matrix_t *matrix, float scale) {
    if (scale == 1.0f) {
        return VZDSP_OK;
    }
    size_t count = element_count(matrix);
    for (size_t ix = 0; ix < count; ix++) {
        matrix->buffer[ix] *= scale;
    }
    return VZDSP_OK;
}

int numpy::min(matrix_t *input_matrix, matrix_t *output_matrix) {
    if (output_matrix->rows != input_matrix->rows || output_matrix->cols != 1) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    for (uint32_t row = 0; row < input_matrix->rows; row++) {
        float largest;
        // The scan writes the minimum straight into the output and the maximum is discarded. A row
        // without columns gives FLT_MAX.
        min_and_max(input_matrix->buffer + static_cast<size_t>(row) * input_matrix->cols,
                    input_matrix->cols, &output_matrix->buffer[row], &largest);
    }
    return VZDSP_OK;
}

int numpy::max(matrix_t *input_matrix, matrix_t *output_matrix) {
    if (output_matrix->rows != input_matrix->rows || output_matrix->cols != 1) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    for (uint32_t row = 0; row < input_matrix->rows; row++) {
        float smallest;
        min_and_max(input_matrix->buffer + static_cast<size_t>(row) * input_matrix->cols,
                    input_matrix->cols, &smallest, &output_matrix->buffer[row]);
    }
    return VZDSP_OK;
}

int numpy::normalize(matrix_t *matrix) {
    matrix_t min_matrix(1, 1);
    if (!min_matrix.buffer) {
        return VZDSP_OUT_OF_MEM;
    }
    matrix_t max_matrix(1, 1);
    if (!max_matrix.buffer) {
        return VZDSP_OUT_OF_MEM;
    }
    // Minimum and maximum over all elements, in one pass.
    min_and_max(matrix->buffer, element_count(matrix), min_matrix.buffer, max_matrix.buffer);

    // Both extremes are found before the matrix changes. Values 2, 4, 6 become 0, 2, 4 and then,
    // with row_scale 0.25, 0, 0.5, 1.
    float min_value = min_matrix.buffer[0];
    float range = max_matrix.buffer[0] - min_value;
    float row_scale = 1.0f / range;
    subtract(matrix, min_value);
    return scale(matrix, row_scale);
}

int numpy::pad_1d_symmetric(matrix_t *input, matrix_t *output, uint16_t pad_before,
                            uint16_t pad_after) {
    // The row sum is formed in 64 bits so that a large count cannot wrap into a match.
    if (output->cols != input->cols ||
        static_cast<uint64_t>(output->rows) !=
            static_cast<uint64_t>(input->rows) + pad_before + pad_after) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    // symmetric_source_row takes a remainder by twice the row count.
    if (input->rows == 0) {
        return VZDSP_INPUT_MATRIX_EMPTY;
    }
    size_t row_bytes = static_cast<size_t>(input->cols) * sizeof(float);
    // Padding rows are copied from `input`, not from rows already padded, so the fill order does
    // not matter.
    auto copy_row = [&](long long q) {
        uint32_t source = symmetric_source_row(q, pad_before, input->rows);
        memcpy(output->buffer + static_cast<size_t>(q) * input->cols,
               input->buffer + static_cast<size_t>(source) * input->cols, row_bytes);
    };
    for (long long q = pad_before - 1; q >= 0; q--) {
        copy_row(q);
    }
    memcpy(output->buffer + static_cast<size_t>(pad_before) * input->cols, input->buffer,
           row_bytes * input->rows);
    long long first_after = static_cast<long long>(pad_before) + input->rows;
    for (long long q = first_after; q < first_after + pad_after; q++) {
        copy_row(q);
    }
    return VZDSP_OK;
}

int numpy::roll(float *input_array, size_t input_array_size, int shift) {
    return roll_array(input_array, input_array_size, shift);
}

int numpy::roll(int *input_array, size_t input_array_size, int shift) {
    return roll_array(input_array, input_array_size, shift);
}

}  // namespace vz
