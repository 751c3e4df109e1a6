/*
 * Supplies the arithmetic that shapes the mel filters and prepares their output for a logarithm.
 * The two conversions are inverses, so edges spaced evenly in mels can be turned back into hertz,
 * and triangle converts positions between such edges into weights. No state is kept between calls.
 */
#include "dsp/speechpy/functions.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "dsp/numpy.h"

namespace vz {
namespace speechpy {

float functions::frequency_to_mel(float f) {
    return 1127.0f * numpy::log(1.0f + f / 700.0f);
}

float functions::mel_to_frequency(float mel) {
    return 700.0f * (expf(mel / 1127.0f) - 1.0f);
}

int functions::triangle(float *x, size_t x_size, int left, int middle, int right) {
    if (x_size == 0) {
        return VZDSP_OK;
    }
    // Zeroed, so positions on or outside the outer edges get weight 0.
    float *out = static_cast<float *>(vz_calloc(x_size, sizeof(float)));
    if (!out) {
        return VZDSP_OUT_OF_MEM;
    }
    const float left_f = static_cast<float>(left);
    const float middle_f = static_cast<float>(middle);
    const float right_f = static_cast<float>(right);
    for (size_t i = 0; i < x_size; i++) {
        // Edges 10, 14 and 20 give 0.25 at 11. If left equals middle, no position passes this
        // test, so the zero divisor is not reached.
        if (left_f < x[i] && x[i] <= middle_f) {
            out[i] = (x[i] - left_f) / static_cast<float>(middle - left);
        }
        // Wins at the middle, where both sides give 1.
        if (middle_f <= x[i] && x[i] < right_f) {
            out[i] = (right_f - x[i]) / static_cast<float>(right - middle);
        }
    }
    memcpy(x, out, x_size * sizeof(float));
    vz_free(out);
    return VZDSP_OK;
}

void functions::zero_handling(float *input, size_t input_size) {
    for (size_t ix = 0; ix < input_size; ix++) {
        if (input[ix] == 0.0f) {
            input[ix] = FLT_EPSILON;
        }
    }
}

matrix_t *functions::zero_handling(matrix_t *input) {
    zero_handling(input->buffer, static_cast<size_t>(input->rows) * input->cols);
    return input;
}

}  // namespace speechpy
}  // namespace vz
