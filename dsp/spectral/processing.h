// Spectral-analysis kernels: periodogram and average power between frequency edges.
#ifndef VZ_DSP_SPECTRAL_PROCESSING_H
#define VZ_DSP_SPECTRAL_PROCESSING_H

#include <cstdint>

#include "dsp/numpy_types.h"
#include "dsp/returntypes.h"

namespace vz {
namespace spectral {

// Stateless functions over matrices the caller owns. Shapes are checked first, and a mismatch
// returns an error before any output is written.
class processing {
public:
    // Overwrites the samples it uses in input_matrix with their mean-free values; both outputs are
    // 1 x (n_fft / 2 + 1).
    static int periodogram(matrix_t *input_matrix, matrix_t *out_fft_matrix,
                           matrix_t *out_freq_matrix, float sampling_freq, uint16_t n_fft);
    static int periodogram(matrix_i16_t *input_matrix, matrix_i16_t *out_fft_matrix,
                           matrix_i16_t *out_freq_matrix, float sampling_freq, uint16_t n_fft);

    // Takes n edges as a column, in ascending order, and fills a column of n - 1 averages.
    static int spectral_power_edges(matrix_t *fft_matrix, matrix_t *freq_matrix,
                                    matrix_t *edges_matrix, matrix_t *output_matrix,
                                    float sampling_freq);
    static int spectral_power_edges(matrix_i16_t *fft_matrix, matrix_i16_t *freq_matrix,
                                    matrix_i16_t *edges_matrix, matrix_i16_t *output_matrix,
                                    float sampling_freq);
};

}  // namespace spectral
}  // namespace vz

#endif  // VZ_DSP_SPECTRAL_PROCESSING_H
