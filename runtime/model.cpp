// Verifies a model buffer before anything is read from it.
#include <cstdio>

#include "runtime/graph.h"

namespace vz {
namespace tfl {

// Defined here, where model is a complete type; the header only forward-declares it, so model_ptr
// needs this deleter to destroy one.
void model_deleter::operator()(model *m) const {
    delete m;
}

model_ptr build_model_from_buffer(const uint8_t *buffer, size_t size) {
    // Bytes 4 to 7 hold the identifier read below, so a shorter buffer would put that read past
    // the end.
    if (!buffer || size < 8) {
        fprintf(stderr, "The model buffer of %zu bytes is too small to hold a model.\n",
                buffer ? size : 0);
        return nullptr;
    }
    if (size >= FLATBUFFERS_MAX_BUFFER_SIZE) {
        fprintf(stderr, "The model buffer of %zu bytes is too large.\n", size);
        return nullptr;
    }
    if (!tflite::ModelBufferHasIdentifier(buffer)) {
        char id[5];
        for (size_t i = 0; i < 4; i++) {
            // A foreign file can hold anything here, so bytes outside printable ASCII print as
            // '?'.
            const char c = static_cast<char>(buffer[4 + i]);
            id[i] = c >= 0x20 && c < 0x7f ? c : '?';
        }
        id[4] = '\0';
        fprintf(stderr, "Model provided has model identifier '%s', should be '%s'.\n", id,
                tflite::ModelIdentifier());
        return nullptr;
    }
    // GetModel only casts the buffer and its accessors follow stored offsets, so verification has
    // to pass before version() or another field is read.
    flatbuffers::Verifier verifier(buffer, size);
    if (!tflite::VerifyModelBuffer(verifier)) {
        fprintf(stderr, "The model is corrupted: its flatbuffer does not verify.\n");
        return nullptr;
    }
    const tflite::Model *root = tflite::GetModel(buffer);
    if (root->version() != 3) {
        fprintf(stderr, "Model provided is schema version %u not equal to supported version 3.\n",
                root->version());
        return nullptr;
    }
    return model_ptr(new model{root, buffer, size});
}

}  // namespace tfl
}  // namespace vz
