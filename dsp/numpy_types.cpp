/*
 * Allocates zero-filled matrix storage, testing each product against SIZE_MAX before multiplying,
 * so an oversized request returns null rather than a short block.
 */
#include "dsp/numpy_types.h"

namespace vz {

void *matrix_buffer_alloc(uint32_t rows, uint32_t cols, size_t element_size) {
    size_t count = static_cast<size_t>(rows);
    if (cols != 0 && count > SIZE_MAX / cols) {
        return nullptr;
    }
    count *= cols;
    if (element_size != 0 && count > SIZE_MAX / element_size) {
        return nullptr;
    }
    return vz_calloc(count * element_size, 1);
}

}  // namespace vz
