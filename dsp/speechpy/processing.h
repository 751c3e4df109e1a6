// Time-domain building blocks of the audio feature blocks: frame arithmetic, frame
// offsets, the pre-emphasis reader, power spectra and sliding-window normalisation.
#ifndef VZ_DSP_SPEECHPY_PROCESSING_H
#define VZ_DSP_SPEECHPY_PROCESSING_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/numpy_types.h"
#include "dsp/returntypes.h"

namespace vz {
namespace speechpy {

// The frame list: start offsets of every frame and the common frame length.
struct vz_stack_frames_info {
    signal_t *signal;
    std::vector<uint32_t> *frame_ixs;
    int frame_length;

    ~vz_stack_frames_info();
};
typedef vz_stack_frames_info stack_frames_info_t;

class processing {
public:
    // Presents a signal pre-emphasised: y[n] = x[n] - cof * x[n - shift], the first
    // `shift` samples taken against the end of the signal.
    class preemphasis {
    public:
        preemphasis(signal_t *signal, int shift, float cof);
        ~preemphasis();
        preemphasis(const preemphasis &) = delete;
        preemphasis &operator=(const preemphasis &) = delete;

        int get_data(size_t offset, size_t length, float *out_buffer);

    private:
        signal_t *_signal;
        int _shift;
        float _cof;
        float *_prev_buffer;
        size_t _prev_start;  // _prev_buffer is a ring: its oldest sample sits here
        float *_end_of_signal_buffer;
        size_t _next_offset_should_be;
    };

    static int calculate_no_of_stack_frames(size_t signal_size, uint32_t sampling_frequency,
                                            float frame_length, float frame_stride,
                                            bool zero_padding, uint16_t version);

    static int stack_frames(stack_frames_info_t *info, uint32_t sampling_frequency,
                            float frame_length, float frame_stride, bool zero_padding,
                            uint16_t version);

    // |FFT(frame)|^2 / fft_points for bins 0 to fft_points / 2.
    static int power_spectrum(float *frame, size_t frame_size, float *out_buffer,
                              size_t out_buffer_size, uint16_t fft_points);

    static int cmvnw(matrix_t *features_matrix, uint16_t win_size, bool variance_normalization,
                     bool scale);
};

}  // namespace speechpy
}  // namespace vz

#endif  // VZ_DSP_SPEECHPY_PROCESSING_H
