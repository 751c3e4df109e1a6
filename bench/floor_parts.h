// The parts of a classify request that no runner can avoid: parsing the request text with
// the JSON parser, the 99 FFTs of the spectrogram and one network run. Each is done the
// cheapest way the libraries allow (FFT plan made once, tensors allocated once).
#ifndef FLURN_BENCH_FLOOR_PARTS_H
#define FLURN_BENCH_FLOOR_PARTS_H

#include <kiss_fftr.h>
#include <rapidjson/allocators.h>

#include <memory>

#include <string>
#include <vector>

#include "runtime/interpreter.h"

struct floor_parts_t {
    std::string request_text;
    std::unique_ptr<char[]> parse_memory;
    std::unique_ptr<rapidjson::MemoryPoolAllocator<>> parse_pool;
    std::vector<float> samples;  // the window as floats
    kiss_fftr_cfg fft_plan;
    std::vector<kiss_fft_cpx> bins;
    vz::tfl::model_ptr model;
    vz::tfl::interpreter_ptr interpreter;
};

// Builds everything once; false (with a line on standard error) when the network cannot be
// built.
bool floor_parts_init(floor_parts_t *parts, const std::vector<int> &window);
void floor_parts_free(floor_parts_t *parts);

// Each returns a value derived from its result, so the work cannot be optimised away.
size_t floor_parse(floor_parts_t *parts);
float floor_ffts(floor_parts_t *parts);
float floor_network(floor_parts_t *parts);

#endif  // FLURN_BENCH_FLOOR_PARTS_H
