#include "dsp/speechpy/processing.h"

#include <climits>
#include <cmath>
#include <new>

#include "dsp/numpy.h"

namespace vz {
namespace speechpy {

namespace {

// Frame and stride in samples. `length` is what the signal must exceed by a multiple of
// the stride: one frame for version 1, one frame less one stride otherwise.
struct frame_sizes_t {
    int frame_sample_length;
    float stride;
    int length;
};

// Single-precision products, rounded (version 1) or ceiled (other versions). False when
// the frame or the stride comes to less than one sample or more than fits an int.
bool frame_sizes(uint32_t sampling_frequency, float frame_length, float frame_stride,
                 uint16_t version, frame_sizes_t *sizes) {
    float fs = static_cast<float>(sampling_frequency);
    float frame = fs * frame_length;
    float stride = fs * frame_stride;
    if (version == 1) {
        frame = roundf(frame);
        stride = roundf(stride);
    } else {
        frame = ceilf(frame);
        stride = ceilf(stride);
    }
    const float too_long = 2147483648.0f;
    if (!(frame >= 1.0f && frame < too_long && stride >= 1.0f && stride < too_long)) {
        return false;
    }
    sizes->frame_sample_length = static_cast<int>(frame);
    sizes->stride = stride;
    sizes->length = version == 1 ? sizes->frame_sample_length
                                 : sizes->frame_sample_length - static_cast<int>(stride);
    return true;
}

// Frames for a signal of `signal_size` samples; 0 when not even one fits.
int frame_count(size_t signal_size, const frame_sizes_t &sizes) {
    long long remaining = static_cast<long long>(signal_size) - sizes.length;
    if (remaining < 0) {
        return 0;
    }
    float frames = floorf(static_cast<float>(remaining) / sizes.stride);
    return frames >= 2147483647.0f ? INT_MAX : static_cast<int>(frames);
}

}  // namespace

vz_stack_frames_info::~vz_stack_frames_info() {
    delete frame_ixs;
}

int processing::calculate_no_of_stack_frames(size_t signal_size, uint32_t sampling_frequency,
                                             float frame_length, float frame_stride,
                                             bool zero_padding, uint16_t version) {
    (void)zero_padding;  // no caller pads
    frame_sizes_t sizes;
    if (!frame_sizes(sampling_frequency, frame_length, frame_stride, version, &sizes)) {
        return 0;
    }
    return frame_count(signal_size, sizes);
}

int processing::stack_frames(stack_frames_info_t *info, uint32_t sampling_frequency,
                             float frame_length, float frame_stride, bool zero_padding,
                             uint16_t version) {
    (void)zero_padding;  // no caller pads
    if (!info->signal || !info->signal->get_data || info->signal->total_length == 0) {
        return VZDSP_SIGNAL_SIZE_MISMATCH;
    }
    frame_sizes_t sizes;
    if (!frame_sizes(sampling_frequency, frame_length, frame_stride, version, &sizes)) {
        return VZDSP_PARAMETER_INVALID;
    }
    size_t length_signal = info->signal->total_length;
    int numframes = frame_count(length_signal, sizes);
    // Offsets are 32-bit; a signal too short for one frame has none.
    if (numframes < 1 || length_signal > UINT32_MAX) {
        return VZDSP_SIGNAL_SIZE_MISMATCH;
    }

    // End of the last frame; never beyond the signal, whatever the float rounding.
    float end_of_last_frame = static_cast<float>(numframes - 1) * sizes.stride +
                              static_cast<float>(sizes.frame_sample_length);
    size_t len_sig = end_of_last_frame < static_cast<float>(length_signal)
                         ? static_cast<size_t>(end_of_last_frame)
                         : length_signal;

    std::vector<uint32_t> *frame_ixs = new (std::nothrow) std::vector<uint32_t>();
    if (!frame_ixs) {
        return VZDSP_OUT_OF_MEM;
    }
    try {
        frame_ixs->reserve(static_cast<size_t>(numframes));
    } catch (const std::bad_alloc &) {
        delete frame_ixs;
        return VZDSP_OUT_OF_MEM;
    }

    uint32_t stride = static_cast<uint32_t>(sizes.stride);
    int frame_counter = 0;
    for (size_t offset = 0; offset < len_sig; offset += stride) {
        if (++frame_counter > numframes) {
            break;
        }
        frame_ixs->push_back(static_cast<uint32_t>(offset));
    }

    info->signal->total_length = len_sig;
    delete info->frame_ixs;
    info->frame_ixs = frame_ixs;
    info->frame_length = sizes.frame_sample_length;
    return VZDSP_OK;
}

processing::preemphasis::preemphasis(signal_t *signal, int shift, float cof)
    : _signal(signal),
      _shift(shift),
      _cof(cof),
      _prev_buffer(nullptr),
      _prev_start(0),
      _end_of_signal_buffer(nullptr),
      _next_offset_should_be(0) {
    // The lag must be at least one sample and the signal must hold at least that many;
    // a refused reader (shift 0) answers every read with VZDSP_PARAMETER_INVALID.
    if (shift < 1 || !signal || !signal->get_data ||
        static_cast<size_t>(shift) > signal->total_length) {
        _shift = 0;
        return;
    }
    _prev_buffer = static_cast<float *>(vz_calloc(static_cast<size_t>(shift), sizeof(float)));
    _end_of_signal_buffer =
        static_cast<float *>(vz_calloc(static_cast<size_t>(shift), sizeof(float)));
    if (_prev_buffer && _end_of_signal_buffer) {
        _signal->get_data(_signal->total_length - static_cast<size_t>(shift),
                          static_cast<size_t>(shift), _end_of_signal_buffer);
    }
}

processing::preemphasis::~preemphasis() {
    if (_prev_buffer) {
        vz_free(_prev_buffer);
    }
    if (_end_of_signal_buffer) {
        vz_free(_end_of_signal_buffer);
    }
}

int processing::preemphasis::get_data(size_t offset, size_t length, float *out_buffer) {
    if (_shift < 1) {
        return VZDSP_PARAMETER_INVALID;
    }
    if (!_prev_buffer || !_end_of_signal_buffer) {
        return VZDSP_OUT_OF_MEM;
    }
    if (length > _signal->total_length || offset > _signal->total_length - length) {
        return VZDSP_OUT_OF_BOUNDS;
    }
    size_t shift = static_cast<size_t>(_shift);
    if (offset >= shift) {
        int ret = _signal->get_data(offset - shift, shift, _prev_buffer);
        if (ret != VZDSP_OK) {
            return ret;
        }
        _prev_start = 0;
    }
    int ret = _signal->get_data(offset, length, out_buffer);
    if (ret != VZDSP_OK) {
        return ret;
    }

    for (size_t ix = 0; ix < length; ix++) {
        size_t n = offset + ix;
        float now = out_buffer[ix];
        float lagged = n < shift ? _end_of_signal_buffer[n] : _prev_buffer[_prev_start];
        out_buffer[ix] = now - lagged * _cof;
        // The history moves on by one: the oldest sample gives way to this one.
        _prev_buffer[_prev_start] = now;
        _prev_start = _prev_start + 1 == shift ? 0 : _prev_start + 1;
    }
    _next_offset_should_be += length;
    return VZDSP_OK;
}

int processing::power_spectrum(float *frame, size_t frame_size, float *out_buffer,
                               size_t out_buffer_size, uint16_t fft_points) {
    if (out_buffer_size != static_cast<size_t>(fft_points / 2 + 1)) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    int ret = numpy::rfft(frame, frame_size, out_buffer, out_buffer_size, fft_points);
    if (ret != VZDSP_OK) {
        return ret;
    }
    double inverse_points = 1.0 / static_cast<double>(fft_points);
    for (size_t ix = 0; ix < out_buffer_size; ix++) {
        float squared = out_buffer[ix] * out_buffer[ix];
        out_buffer[ix] = static_cast<float>(static_cast<double>(squared) * inverse_points);
    }
    return VZDSP_OK;
}

}  // namespace speechpy
}  // namespace vz
