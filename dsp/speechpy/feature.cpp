// The spectrogram and the output sizes of the framed feature blocks.
#include "dsp/speechpy/feature.h"

#include <algorithm>

#include "dsp/speechpy/functions.h"
#include "dsp/speechpy/processing.h"

namespace vz {
namespace speechpy {

// Lets stack_frames decide where frames start, then turns them into rows of power spectrum one
// after another, so only a single frame of samples is held in memory. The caller must have sized
// out_features to the exact frame count; any other shape is refused before a sample is read.
int feature::spectrogram(matrix_t *out_features, signal_t *signal, uint32_t sampling_frequency,
                         float frame_length, float frame_stride, uint16_t fft_length,
                         uint16_t version) {
    // Only the signal goes in; the frame starts and the frame length in samples are read back from
    // info after the call.
    stack_frames_info_t info = {signal, nullptr, 0};
    int ret = processing::stack_frames(&info, sampling_frequency, frame_length, frame_stride, false,
                                       version);
    if (ret != VZDSP_OK) {
        return ret;
    }

    size_t coefficients = fft_length / 2 + 1;
    if (out_features->rows != info.frame_ixs->size() || out_features->cols != coefficients) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    std::fill(out_features->buffer, out_features->buffer + out_features->rows * coefficients, 0.0f);

    // One frame of samples at a time; a frame reaching past the end keeps zeros there.
    size_t frame_size = static_cast<size_t>(info.frame_length);
    matrix_t frame(1, static_cast<uint32_t>(frame_size));
    if (!frame.buffer) {
        return VZDSP_OUT_OF_MEM;
    }
    for (size_t ix = 0; ix < info.frame_ixs->size(); ix++) {
        size_t offset = (*info.frame_ixs)[ix];
        // Relies on offset not exceeding total_length, since the unsigned subtraction would wrap.
        // With 1000 samples, an offset of 900 and a frame of 256, 100 samples are read and 156
        // stay zero.
        size_t available = std::min(frame_size, signal->total_length - offset);
        // The buffer is reused, so without this a short frame would end in samples of the previous
        // one.
        std::fill(frame.buffer, frame.buffer + frame_size, 0.0f);
        ret = signal->get_data(offset, available, frame.buffer);
        if (ret != VZDSP_OK) {
            return ret;
        }
        ret = processing::power_spectrum(frame.buffer, frame_size,
                                         out_features->buffer + ix * coefficients, coefficients,
                                         fft_length);
        if (ret != VZDSP_OK) {
            return ret;
        }
    }

    // Runs once over the finished matrix; an error in an earlier frame returns without it.
    functions::zero_handling(out_features);
    return VZDSP_OK;
}

// One row per frame and one column per filter. Rows pass through 16 bits, so the frame count must
// not exceed 65535.
matrix_size_t feature::calculate_mfe_buffer_size(size_t signal_length, uint32_t sampling_frequency,
                                                 float frame_length, float frame_stride,
                                                 uint16_t num_filters, uint16_t version) {
    int frames = processing::calculate_no_of_stack_frames(
        signal_length, sampling_frequency, frame_length, frame_stride, false, version);
    matrix_size_t size;
    size.rows = static_cast<uint16_t>(frames);
    size.cols = num_filters;
    return size;
}

// MFCC output has the same framing as the filterbank energies and differs only in width, so the
// coefficient count stands in for the filter count.
matrix_size_t feature::calculate_mfcc_buffer_size(size_t signal_length, uint32_t sampling_frequency,
                                                  float frame_length, float frame_stride,
                                                  uint16_t num_cepstral, uint16_t version) {
    return calculate_mfe_buffer_size(signal_length, sampling_frequency, frame_length, frame_stride,
                                     num_cepstral, version);
}

}  // namespace speechpy
}  // namespace vz
