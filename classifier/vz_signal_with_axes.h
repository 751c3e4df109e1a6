// Presents only the axes a DSP block asks for out of an interleaved signal.
#ifndef VZ_SIGNAL_WITH_AXES_H
#define VZ_SIGNAL_WITH_AXES_H

#include <cstddef>
#include <cstdint>

#include "dsp/numpy_types.h"

class SignalWithAxes {
public:
    SignalWithAxes(vz::signal_t *original_signal, uint8_t *axes, size_t axes_count);
    SignalWithAxes(const SignalWithAxes &) = delete;
    SignalWithAxes &operator=(const SignalWithAxes &) = delete;

    // The original signal itself when the block takes every axis; otherwise a view that
    // stays valid while this object lives.
    vz::signal_t *get_signal();

    // Reads whole frames of the view; a remainder of `length` is not written.
    int get_data(size_t offset, size_t length, float *out_ptr);

private:
    vz::signal_t *_original_signal;
    uint8_t *_axes;
    size_t _axes_count;
    vz::signal_t wrapped_signal;
};

#endif  // VZ_SIGNAL_WITH_AXES_H
