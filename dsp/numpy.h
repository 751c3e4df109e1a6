// Numeric helpers shared by the feature blocks: real FFTs, spacing, the fast logarithm,
// row statistics, scaling, padding, the DCT-II and the zero-to-one codebook.
#ifndef VZ_DSP_NUMPY_H
#define VZ_DSP_NUMPY_H

#include <cstddef>
#include <cstdint>

#include "dsp/numpy_types.h"
#include "dsp/returntypes.h"

namespace vz {

// 239 ascending codebook entries for weights in 0..1 (the last eight repeat 1.0).
extern const float quantized_values_one_zero[239];

class numpy {
public:
    // A signal that copies from `data` (neither copied nor owned).
    static int signal_from_buffer(float *data, size_t data_size, signal_t *signal);

    // Real FFT of the first n_fft samples of `src` (shorter input is zero-padded).
    // `output_size` must be n_fft / 2 + 1: bins 0 (DC) to n_fft / 2 (Nyquist).
    static int rfft(const float *src, size_t src_size, float *output, size_t output_size,
                    size_t n_fft);
    static int rfft(const float *src, size_t src_size, fft_complex_t *output, size_t output_size,
                    size_t n_fft);
    // Q15 input; every bin is scaled by 1 / n_fft. n_fft is a power of two from 32 to 4096.
    static int rfft(const int16_t *src, size_t src_size, fft_complex_i16_t *output,
                    size_t output_size, size_t n_fft);

    // Float back ends: `fft_input` holds exactly n_fft samples.
    static int software_rfft(float *fft_input, float *output, size_t n_fft,
                             size_t n_fft_out_features);
    static int software_rfft(float *fft_input, fft_complex_t *output, size_t n_fft,
                             size_t n_fft_out_features);

    static int linspace(float start, float stop, uint32_t number, float *out);

    // Fast single-precision natural logarithm.
    static float log(float a);
    static int log(matrix_t *matrix);

    static int subtract(matrix_t *matrix, float subtraction);
    // Subtracts element r of `subtract_matrix` (rows x 1) from every element of row r.
    static int subtract(matrix_t *matrix, matrix_t *subtract_matrix);
    static int subtract(matrix_i16_t *matrix, matrix_i16_t *subtract_matrix);

    static int pad_1d_symmetric(matrix_t *input, matrix_t *output, uint16_t pad_before,
                                uint16_t pad_after);

    // Per-row results into `output_matrix` (rows x 1).
    static int min(matrix_t *input_matrix, matrix_t *output_matrix);
    static int max(matrix_t *input_matrix, matrix_t *output_matrix);
    static int mean(matrix_t *input_matrix, matrix_t *output_matrix);
    static int mean(matrix_i16_t *input_matrix, matrix_i16_t *output_matrix);

    static int scale(matrix_t *matrix, float scale);
    // Scales all elements together to 0..1 by their minimum and maximum.
    static int normalize(matrix_t *matrix);

    static int dct2(matrix_t *matrix, DCT_NORMALIZATION_MODE normalization);
    static int dct2(float *input, size_t N, DCT_NORMALIZATION_MODE normalization);

    // Rotates the array by `shift` places (negative: towards the front).
    static int roll(float *input_array, size_t input_array_size, int shift);
    static int roll(int *input_array, size_t input_array_size, int shift);

    static uint8_t quantize_zero_one(float value);
    static float dequantize_zero_one(uint8_t value);

    // Clamps `val` to the signed `sat`-bit range.
    static int32_t saturate(int64_t val, uint32_t sat);
};

}  // namespace vz

#endif  // VZ_DSP_NUMPY_H
