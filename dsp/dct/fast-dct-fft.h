// Unscaled DCT-II and DCT-III in place, through FFTs of the same length.
#ifndef VZ_DSP_FAST_DCT_FFT_H
#define VZ_DSP_FAST_DCT_FFT_H

#include <cstddef>

namespace vz {
namespace dct {

// vector[k] = sum_n x[n] cos(pi k (2n + 1) / (2 len)). `len` must be even.
int transform(float *vector, size_t len);

// vector[n] = x[0] / 2 + sum_{k>=1} x[k] cos(pi k (2n + 1) / (2 len)); any length.
int inverse_transform(float *vector, size_t len);

}  // namespace dct
}  // namespace vz

#endif  // VZ_DSP_FAST_DCT_FFT_H
