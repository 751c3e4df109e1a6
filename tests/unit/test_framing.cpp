/*
 * Holds the steps that turn a signal into spectra to worked values: counting frames, laying out
 * their offsets, reading with pre-emphasis and taking a power spectrum. Most stacking tests go
 * through frame_signal, which wraps a buffer of ones in a signal and copies out what stack_frames
 * left behind. The pre-emphasis tests compare exact floats, and the order of their reads matters
 * because the reader keeps raw samples from one call to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/numpy.h"
#include "dsp/speechpy/processing.h"

namespace {

using vz::numpy;
using vz::speechpy::processing;
using vz::speechpy::stack_frames_info_t;

TEST(FrameCount, SizesAndCountsPerVersion) {
    struct Case {
        size_t signal_size;
        uint32_t fs;
        float frame_length;
        float frame_stride;
        uint16_t version;
        int frames;
    };
    // A 0.02 s frame is 320 samples and a 0.01 s stride 160, so 16000 samples give (16000 - 320) /
    // 160 + 1 = 99 frames. Version 1 counts one fewer. One sample less leaves the last frame
    // incomplete, hence 98. A signal shorter than a frame gives 0 in both versions, not a negative
    // count.
    const Case cases[] = {
        {16000, 16000, 0.02f, 0.01f, 2, 99},
        {16000, 16000, 0.02f, 0.01f, 1, 98},
        {15999, 16000, 0.02f, 0.01f, 2, 98},
        {320, 16000, 0.02f, 0.01f, 2, 1},
        {319, 16000, 0.02f, 0.01f, 2, 0},
        {10, 16000, 0.02f, 0.01f, 2, 0},
        {10, 16000, 0.02f, 0.01f, 1, 0},
        // 0.025 s is 400 samples in single precision: 400 samples hold one frame, where a
        // frame of 401 would not fit.
        {400, 16000, 0.025f, 0.01f, 2, 1},
        // Stride longer than the frame: frames at 0, 200, ..., 800.
        {1000, 1000, 0.1f, 0.2f, 2, 5},
        // A stride of no samples counts no frames.
        {16000, 16000, 0.02f, 0.0f, 2, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(processing::calculate_no_of_stack_frames(c.signal_size, c.fs, c.frame_length,
                                                           c.frame_stride, false, c.version),
                  c.frames)
            << c.signal_size << " samples, " << c.frame_length << " s every " << c.frame_stride
            << " s, version " << c.version;
    }
}

// Copies of the results, because the signal and its samples end with frame_signal.
struct Framed {
    int ret;
    std::vector<uint32_t> offsets;
    int frame_length;
    size_t total_length;
};

Framed frame_signal(size_t samples, uint32_t fs, float frame_length, float frame_stride,
                    uint16_t version) {
    std::vector<float> data(samples, 1.0f);
    vz::signal_t signal;
    numpy::signal_from_buffer(data.data(), data.size(), &signal);
    stack_frames_info_t info = {&signal, nullptr, 0};
    Framed framed;
    framed.ret = processing::stack_frames(&info, fs, frame_length, frame_stride, false, version);
    // A refused call can leave frame_ixs null; offsets then stays empty, which the refusal test
    // relies on.
    if (info.frame_ixs) {
        framed.offsets = *info.frame_ixs;
    }
    framed.frame_length = info.frame_length;
    // Read after the call, since stack_frames may shorten the signal to the end of its last frame.
    framed.total_length = signal.total_length;
    return framed;
}

// Start positions of evenly spaced frames: offsets(99, 160) runs from 0 to 15680.
std::vector<uint32_t> offsets(uint32_t count, uint32_t stride) {
    std::vector<uint32_t> result;
    for (uint32_t ix = 0; ix < count; ix++) {
        result.push_back(ix * stride);
    }
    return result;
}

// The last frame starts at 98 * 160 = 15680 and ends at 16000, so no sample is cut off.
TEST(StackFrames, VersionTwoKeepsEveryCompleteFrame) {
    Framed framed = frame_signal(16000, 16000, 0.02f, 0.01f, 2);
    ASSERT_EQ(framed.ret, VZDSP_OK);
    EXPECT_EQ(framed.frame_length, 320);
    EXPECT_EQ(framed.offsets, offsets(99, 160));
    EXPECT_EQ(framed.total_length, 16000u);
}

// The last of the 98 frames starts at 15520 and ends at 15840, which becomes the new length.
TEST(StackFrames, VersionOneDropsTheLastFrameAndShortensTheSignal) {
    Framed framed = frame_signal(16000, 16000, 0.02f, 0.01f, 1);
    ASSERT_EQ(framed.ret, VZDSP_OK);
    EXPECT_EQ(framed.frame_length, 320);
    EXPECT_EQ(framed.offsets, offsets(98, 160));
    EXPECT_EQ(framed.total_length, 15840u);
}

TEST(StackFrames, FrameSizeRounding) {
    EXPECT_EQ(frame_signal(16000, 16000, 0.025f, 0.01f, 2).frame_length, 400);
    // 0.015 s at 44100 Hz is 661.5 samples, and the half rounds up.
    Framed half_way = frame_signal(44100, 44100, 0.015f, 0.01f, 1);
    ASSERT_EQ(half_way.ret, VZDSP_OK);
    EXPECT_EQ(half_way.frame_length, 662);
}

TEST(StackFrames, ExactlyOneFrame) {
    Framed framed = frame_signal(320, 16000, 0.02f, 0.01f, 2);
    ASSERT_EQ(framed.ret, VZDSP_OK);
    EXPECT_EQ(framed.offsets, std::vector<uint32_t>{0});
    EXPECT_EQ(framed.total_length, 320u);
}

// The fifth frame covers samples 800 to 899. The 100 samples after it lie in a gap between frames,
// so version 2 shortens the signal here too.
TEST(StackFrames, StrideLongerThanTheFrame) {
    Framed framed = frame_signal(1000, 1000, 0.1f, 0.2f, 2);
    ASSERT_EQ(framed.ret, VZDSP_OK);
    EXPECT_EQ(framed.offsets, offsets(5, 200));
    EXPECT_EQ(framed.total_length, 900u);
}

TEST(StackFrames, RefusesWhatCannotBeFramed) {
    struct Case {
        size_t samples;
        float frame_length;
        float frame_stride;
        uint16_t version;
        int ret;
    };
    // At 16000 Hz, 479 samples hold one whole frame, which version 1 drops, leaving none. A 0.1 s
    // frame needs 1600 samples, far more than 100. A 0.00002 s frame is 0.32 samples and rounds to
    // nothing, which counts as a bad parameter and not as a size mismatch.
    const Case cases[] = {
        {0, 0.02f, 0.01f, 2, VZDSP_SIGNAL_SIZE_MISMATCH},
        {319, 0.02f, 0.01f, 2, VZDSP_SIGNAL_SIZE_MISMATCH},
        {479, 0.02f, 0.01f, 1, VZDSP_SIGNAL_SIZE_MISMATCH},
        {100, 0.1f, 0.2f, 2, VZDSP_SIGNAL_SIZE_MISMATCH},
        {16000, 0.02f, 0.0f, 2, VZDSP_PARAMETER_INVALID},
        {16000, 0.00002f, 0.01f, 1, VZDSP_PARAMETER_INVALID},
        {16000, -0.02f, 0.01f, 2, VZDSP_PARAMETER_INVALID},
        {16000, NAN, 0.01f, 2, VZDSP_PARAMETER_INVALID},
    };
    for (const Case &c : cases) {
        Framed framed = frame_signal(c.samples, 16000, c.frame_length, c.frame_stride, c.version);
        EXPECT_EQ(framed.ret, c.ret) << c.samples << " samples, frame " << c.frame_length;
        EXPECT_TRUE(framed.offsets.empty());
        // A refused signal keeps its length, unlike one that was framed.
        EXPECT_EQ(framed.total_length, c.samples);
    }

    stack_frames_info_t no_signal = {nullptr, nullptr, 0};
    EXPECT_EQ(processing::stack_frames(&no_signal, 16000, 0.02f, 0.01f, false, 2),
              VZDSP_SIGNAL_SIZE_MISMATCH);
    // This signal states a length but has no get_data to read from.
    vz::signal_t no_source;
    no_source.total_length = 16000;
    stack_frames_info_t info = {&no_source, nullptr, 0};
    EXPECT_EQ(processing::stack_frames(&info, 16000, 0.02f, 0.01f, false, 2),
              VZDSP_SIGNAL_SIZE_MISMATCH);
    EXPECT_EQ(info.frame_ixs, nullptr);
}

// A pre-emphasis reader over `data` as a signal.
struct Emphasised {
    // The order of these members matters: they are initialised as declared, and signal is built
    // over data and reader over signal.
    std::vector<float> data;
    vz::signal_t signal;
    processing::preemphasis reader;
    // The signal is made over the member data and not over values, which is gone when the
    // constructor returns.
    Emphasised(std::vector<float> values, int shift, float cof)
        : data(values), signal(make_signal(&data)), reader(&signal, shift, cof) {}
    static vz::signal_t make_signal(std::vector<float> *values) {
        vz::signal_t signal;
        numpy::signal_from_buffer(values->data(), values->size(), &signal);
        return signal;
    }
};

// The signal is treated as circular: sample 0 has no predecessor, so it takes the last one, 1 -
// 0.98 * 4 = -2.92.
TEST(Preemphasis, FirstSampleAgainstTheEndOfTheSignal) {
    Emphasised emphasised({1, 2, 3, 4}, 1, 0.98f);
    std::vector<float> out(4);
    ASSERT_EQ(emphasised.reader.get_data(0, 4, out.data()), VZDSP_OK);
    const float expected[] = {1 - 0.98f * 4, 2 - 0.98f * 1, 3 - 0.98f * 2, 4 - 0.98f * 3};
    for (int ix = 0; ix < 4; ix++) {
        EXPECT_EQ(out[ix], expected[ix]) << ix;
    }

    // A read that starts further in must fetch the sample before its offset: its first value still
    // subtracts 0.98 * 2, not the wrapped end.
    std::vector<float> tail(2);
    ASSERT_EQ(emphasised.reader.get_data(2, 2, tail.data()), VZDSP_OK);
    EXPECT_EQ(tail[0], expected[2]);
    EXPECT_EQ(tail[1], expected[3]);
}

TEST(Preemphasis, LongerLagOverConsecutiveReads) {
    // y[n] = x[n] - cof * x[(n - shift) mod N], read in pieces that continue each other.
    std::vector<float> x;
    for (int ix = 0; ix < 12; ix++) {
        x.push_back(static_cast<float>(ix * ix % 7) + 0.5f);
    }
    const int shift = 3;
    const float cof = 0.5f;
    Emphasised emphasised(x, shift, cof);
    std::vector<float> out(12);
    // Two samples are fewer than the lag of 3, so the next read starts inside the lag and needs
    // both the end of the signal and what this read left.
    ASSERT_EQ(emphasised.reader.get_data(0, 2, out.data()), VZDSP_OK);
    ASSERT_EQ(emphasised.reader.get_data(2, 5, out.data() + 2), VZDSP_OK);
    ASSERT_EQ(emphasised.reader.get_data(7, 5, out.data() + 7), VZDSP_OK);
    for (size_t n = 0; n < x.size(); n++) {
        // Adding the size before subtracting keeps the unsigned index from wrapping: n = 0 gives
        // (0 + 12 - 3) % 12 = 9.
        float lagged = x[(n + x.size() - shift) % x.size()];
        EXPECT_EQ(out[n], x[n] - lagged * cof) << n;
    }
}

TEST(Preemphasis, ReadsInsideTheLagUseTheHistoryLeftBehind) {
    // A read starting between 1 and shift - 1 does not reload the history: its lagged samples
    // are the last raw samples the previous reads delivered, oldest first.
    std::vector<float> x;
    for (int ix = 0; ix < 10; ix++) {
        x.push_back(static_cast<float>(3 * ix % 11) - 4.0f);
    }
    const size_t shift = 4;
    const float cof = 0.25f;
    Emphasised emphasised(x, static_cast<int>(shift), cof);

    std::vector<float> history(shift, 0.0f);  // the reader's history, modelled here
    // Predicts a read from the modelled history, then compares. Calls build on each other, so
    // changing their order changes the expected values.
    auto expect_read = [&](size_t offset, size_t length) {
        // From the lag onwards the reader reloads: a read at 6 starts with x[2] to x[5], whatever
        // came before.
        if (offset >= shift) {
            history.assign(x.begin() + (offset - shift), x.begin() + offset);
        }
        std::vector<float> out(length);
        ASSERT_EQ(emphasised.reader.get_data(offset, length, out.data()), VZDSP_OK);
        for (size_t ix = 0; ix < length; ix++) {
            size_t n = offset + ix;
            float lagged = n < shift ? x[x.size() - shift + n] : history[0];
            EXPECT_EQ(out[ix], x[n] - lagged * cof) << "offset " << offset << ", n " << n;
            // The history moves on for each sample, including those whose lagged value came from
            // the end of the signal.
            history.erase(history.begin());
            history.push_back(x[n]);
        }
    };
    expect_read(6, 3);
    // The first read left x[5] to x[8]. Samples 1 to 3 use the end of the signal and push out
    // three entries, so sample 4 subtracts x[8] and not x[0].
    expect_read(1, 5);
    expect_read(2, 7);
    // Starting at 0, the first four samples replace the whole history, so from sample 4 on the
    // result is the plain circular lag.
    expect_read(0, 10);
    expect_read(3, 2);
}

TEST(Preemphasis, RefusesReadsPastTheEnd) {
    Emphasised emphasised({1, 2, 3, 4}, 1, 0.98f);
    std::vector<float> out(4);
    EXPECT_EQ(emphasised.reader.get_data(2, 3, out.data()), VZDSP_OUT_OF_BOUNDS);
    // SIZE_MAX + 2 wraps to 1, so a bounds check on the plain sum would let this read through.
    EXPECT_EQ(emphasised.reader.get_data(SIZE_MAX, 2, out.data()), VZDSP_OUT_OF_BOUNDS);
}

TEST(Preemphasis, RefusesLagsItCannotServe) {
    for (int shift : {0, -1, 5}) {
        Emphasised emphasised({1, 2, 3, 4}, shift, 0.98f);
        // The 7.0 marks the output as untouched: a refused read must not write to it.
        std::vector<float> out(4, 7.0f);
        EXPECT_EQ(emphasised.reader.get_data(0, 1, out.data()), VZDSP_PARAMETER_INVALID)
            << "shift " << shift;
        EXPECT_EQ(out[0], 7.0f);
    }
}

TEST(Preemphasis, PassesOnErrorsOfTheSource) {
    vz::signal_t failing;
    failing.total_length = 8;
    // The code differs from the reader's own bounds error, and the read lies within the 8 samples,
    // so the result can only come from the source.
    failing.get_data = [](size_t, size_t, float *) { return VZDSP_OUT_OF_BOUNDS - 1; };
    processing::preemphasis reader(&failing, 1, 0.5f);
    float out[2];
    EXPECT_EQ(reader.get_data(2, 2, out), VZDSP_OUT_OF_BOUNDS - 1);
}

// 128 samples of 0.25 add up to 32 in bin 0, giving 32 * 32 / 128 = 8; a constant leaves the other
// bins at zero. The trailing 100s would show up at once if they were used. A 128-point transform
// has 128 / 2 + 1 = 65 bins, so room for 64 is refused.
TEST(PowerSpectrum, SquaredMagnitudeOverPoints) {
    // Only the first 128 of 320 samples reach the transform.
    std::vector<float> frame(320, 100.0f);
    for (size_t ix = 0; ix < 128; ix++) {
        frame[ix] = 0.25f;
    }
    std::vector<float> power(65);
    ASSERT_EQ(processing::power_spectrum(frame.data(), frame.size(), power.data(), 65, 128),
              VZDSP_OK);
    EXPECT_FLOAT_EQ(power[0], 32.0f * 32.0f / 128.0f);
    for (size_t k = 1; k < 65; k++) {
        EXPECT_NEAR(power[k], 0.0f, 1e-9f) << k;
    }
    EXPECT_EQ(processing::power_spectrum(frame.data(), frame.size(), power.data(), 64, 128),
              VZDSP_MATRIX_SIZE_MISMATCH);
}

}  // namespace
