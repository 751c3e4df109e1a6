// Feature computations over a framed signal: spectrogram, mel filterbank energies, MFCC.
#ifndef VZ_DSP_SPEECHPY_FEATURE_H
#define VZ_DSP_SPEECHPY_FEATURE_H

#include <cstddef>
#include <cstdint>

#include "dsp/numpy_types.h"
#include "dsp/returntypes.h"

namespace vz {
namespace speechpy {

// Static functions that write into matrices supplied by the caller. Ask for a buffer size with the
// same signal length, framing arguments and version as the computation it is meant for, because
// the row count depends on them all.
class feature {
public:
    // The output matrix stores one byte per element, so its values are read back through its
    // dequantization_fn.
    static int filterbanks(quantized_matrix_t *filterbanks, uint16_t num_filter, int coefficients,
                           uint32_t sampling_freq, uint32_t low_freq, uint32_t high_freq,
                           bool output_transposed);

    static int mfe(matrix_t *out_features, matrix_t *out_energies, signal_t *signal,
                   uint32_t sampling_frequency, float frame_length, float frame_stride,
                   uint16_t num_filters, uint16_t fft_length, uint32_t low_frequency,
                   uint32_t high_frequency, uint16_t version);

    // num_cepstral is 8 bits wide here but 16 in calculate_mfcc_buffer_size, so a count above 255
    // can be sized yet not passed.
    static int mfcc(matrix_t *out_features, signal_t *signal, uint32_t sampling_frequency,
                    float frame_length, float frame_stride, uint8_t num_cepstral,
                    uint16_t num_filters, uint16_t fft_length, uint32_t low_frequency,
                    uint32_t high_frequency, bool dc_elimination, uint16_t version);

    // One power spectrum per frame, one row per frame; `out_features` is frames x
    // (fft_length / 2 + 1).
    static int spectrogram(matrix_t *out_features, signal_t *signal, uint32_t sampling_frequency,
                           float frame_length, float frame_stride, uint16_t fft_length,
                           uint16_t version);

    // Returns frames x num_filters without allocating anything or touching a signal; only its
    // length is needed.
    static matrix_size_t calculate_mfe_buffer_size(size_t signal_length,
                                                   uint32_t sampling_frequency,
                                                   float frame_length, float frame_stride,
                                                   uint16_t num_filters, uint16_t version);

    // Returns frames x num_cepstral, with the row count that calculate_mfe_buffer_size gives for
    // the same framing.
    static matrix_size_t calculate_mfcc_buffer_size(size_t signal_length,
                                                    uint32_t sampling_frequency,
                                                    float frame_length, float frame_stride,
                                                    uint16_t num_cepstral, uint16_t version);
};

}  // namespace speechpy
}  // namespace vz

#endif  // VZ_DSP_SPEECHPY_FEATURE_H
