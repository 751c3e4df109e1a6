// The realistic request every figure is taken on: one second of seeded audio-like integers.
#ifndef FLURN_BENCH_REQUEST_TEXT_H
#define FLURN_BENCH_REQUEST_TEXT_H

#include <string>
#include <vector>

// 16000 integers: a few tones under seeded noise, at speech amplitudes.
std::vector<int> bench_window();

// The spectrogram features of `window` (VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE values), through
// the model's DSP block.
std::vector<float> window_features(const std::vector<int> &window);

// {"classify":[...],"id":<id>} followed by a line end, as a client sends it.
std::string classify_request_text(const std::vector<int> &window, int id);

#endif  // FLURN_BENCH_REQUEST_TEXT_H
