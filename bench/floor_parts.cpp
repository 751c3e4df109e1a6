/*
 * Repeats the bare parse, transform and network steps that a request is compared with.
 * floor_parts_init fills one floor_parts_t, which the three run functions share, so it must have
 * succeeded before they are called. They leave the text, samples and network input as they were,
 * so they can be repeated in any order until floor_parts_free.
 */
#include "bench/floor_parts.h"

#include <algorithm>
#include <cstdio>

#include <rapidjson/document.h>

#include "bench/request_text.h"
#include "source/process_memory.h"
#include "tflite-model/tflite-trained.h"

namespace {

const size_t fft_length = 128;
const size_t frame_stride = 160;
// The last frame starts at 98 * 160 = 15680 and ends at 15808, inside the window's 16000 samples.
const size_t frame_count = 99;
// Room for the values of a 16000-number request and its members.
const size_t parse_memory_size = 512 * 1024;

}  // namespace

bool floor_parts_init(floor_parts_t *parts, const std::vector<int> &window) {
    // The parser's stack is then kept in the process too.
    keep_parser_memory();
    parts->request_text = classify_request_text(window, 2);
    parts->parse_memory.reset(new char[parse_memory_size]);
    parts->parse_pool.reset(
        new rapidjson::MemoryPoolAllocator<>(parts->parse_memory.get(), parse_memory_size));
    parts->samples.assign(window.begin(), window.end());
    parts->fft_plan = kiss_fftr_alloc(fft_length, 0, nullptr, nullptr);
    // A real FFT of 128 samples gives 128 / 2 + 1 = 65 bins.
    parts->bins.resize(fft_length / 2 + 1);
    parts->model = vz::tfl::build_model_from_buffer(trained_tflite, trained_tflite_len);
    if (parts->model) {
        parts->interpreter = vz::tfl::build_interpreter(*parts->model);
    }
    if (!parts->fft_plan || !parts->interpreter ||
        !vz::tfl::allocate_tensors(*parts->interpreter)) {
        fprintf(stderr, "The floor's FFT plan or network cannot be built.\n");
        return false;
    }
    std::vector<float> features = window_features(window);
    // The input tensor is fetched only after allocation has given it storage. It is filled once
    // here and reused by each network run.
    float *input = vz::tfl::typed_input_tensor_float(*parts->interpreter, 0);
    std::copy(features.begin(), features.end(), input);
    return true;
}

void floor_parts_free(floor_parts_t *parts) {
    kiss_fftr_free(parts->fft_plan);
    parts->fft_plan = nullptr;
    // The pool goes before the memory it hands out, and below the interpreter goes before the
    // model it refers to.
    parts->parse_pool.reset();
    parts->parse_memory.reset();
    parts->interpreter.reset();
    parts->model.reset();
}

size_t floor_parse(floor_parts_t *parts) {
    size_t members;
    {
        // The runner's flags: the iterative parser keeps deep nesting off the stack.
        rapidjson::Document msg(parts->parse_pool.get());
        msg.Parse<rapidjson::kParseIterativeFlag>(parts->request_text.c_str());
        members = msg.IsObject() ? msg.MemberCount() : 0;
    }
    // The inner block has ended the document by now; its values lived in this pool, so clearing
    // earlier would pull memory from under it.
    parts->parse_pool->Clear();
    return members;
}

float floor_ffts(floor_parts_t *parts) {
    float sum = 0.0f;
    for (size_t frame = 0; frame < frame_count; frame++) {
        kiss_fftr(parts->fft_plan, parts->samples.data() + frame * frame_stride,
                  parts->bins.data());
        sum += parts->bins[1].r;
    }
    return sum;
}

float floor_network(floor_parts_t *parts) {
    vz::tfl::invoke(*parts->interpreter);
    return vz::tfl::typed_output_tensor_float(*parts->interpreter, 0)[0];
}
