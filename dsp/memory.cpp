/*
 * Defines the two DSP memory counters, which start at zero.
 */
#include "dsp/memory.h"

size_t vz_memory_in_use = 0;
size_t vz_memory_peak_use = 0;
