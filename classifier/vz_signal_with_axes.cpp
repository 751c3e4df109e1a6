/*
 * Gives a DSP block a view of an interleaved signal that holds only its chosen axes. The view's
 * reader calls back into this object, which turns positions in the view into frames of the
 * original signal and fetches those samples on demand.
 */
#include "classifier/vz_signal_with_axes.h"

#include "model-parameters/model_metadata.h"

SignalWithAxes::SignalWithAxes(vz::signal_t *original_signal, uint8_t *axes, size_t axes_count)
    : _original_signal(original_signal), _axes(axes), _axes_count(axes_count), wrapped_signal() {}

vz::signal_t *SignalWithAxes::get_signal() {
    if (_axes_count == VZ_CLASSIFIER_RAW_SAMPLES_PER_FRAME) {
        return _original_signal;
    }
    // Dividing first drops an incomplete last frame: with 3 samples per frame and 2 axes, 301
    // samples give 200.
    wrapped_signal.total_length =
        _original_signal->total_length / VZ_CLASSIFIER_RAW_SAMPLES_PER_FRAME * _axes_count;
    wrapped_signal.get_data = [this](size_t offset, size_t length, float *out_ptr) {
        return this->get_data(offset, length, out_ptr);
    };
    return &wrapped_signal;
}

int SignalWithAxes::get_data(size_t offset, size_t length, float *out_ptr) {
    if (_axes_count == 0) {
        return 0;
    }
    size_t length_on_original_signal = length / _axes_count;
    // An offset inside a frame starts at that frame's first axis.
    size_t first_frame = offset / _axes_count;
    size_t out_ptr_ix = 0;
    for (size_t f = first_frame; f < first_frame + length_on_original_signal; f++) {
        for (size_t axis_ix = 0; axis_ix < _axes_count; axis_ix++) {
            size_t ix = f * VZ_CLASSIFIER_RAW_SAMPLES_PER_FRAME + _axes[axis_ix];
            // Chosen axes need not be adjacent, so samples are read singly; a failure leaves
            // earlier ones written.
            int r = _original_signal->get_data(ix, 1, &out_ptr[out_ptr_ix++]);
            if (r != 0) {
                return r;
            }
        }
    }
    return 0;
}
