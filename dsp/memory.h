// Memory counters of the DSP core. Nothing updates them: matrices allocate through the
// porting layer only, so both stay 0.
#ifndef VZ_DSP_MEMORY_H
#define VZ_DSP_MEMORY_H

#include <cstddef>

extern size_t vz_memory_in_use;
extern size_t vz_memory_peak_use;

#endif  // VZ_DSP_MEMORY_H
