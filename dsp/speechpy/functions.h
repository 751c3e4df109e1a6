// Mel-scale conversions, the triangle filter shape and zero handling.
#ifndef VZ_DSP_SPEECHPY_FUNCTIONS_H
#define VZ_DSP_SPEECHPY_FUNCTIONS_H

#include <cstddef>

#include "dsp/numpy_types.h"
#include "dsp/returntypes.h"

namespace vz {
namespace speechpy {

class functions {
public:
    static float frequency_to_mel(float f);
    static float mel_to_frequency(float mel);
    static int triangle(float *x, size_t x_size, int left, int middle, int right);
    // Replaces exact zeros by the single-precision epsilon, so a logarithm stays finite.
    static void zero_handling(float *input, size_t input_size);
    static matrix_t *zero_handling(matrix_t *input);
};

}  // namespace speechpy
}  // namespace vz

#endif  // VZ_DSP_SPEECHPY_FUNCTIONS_H
