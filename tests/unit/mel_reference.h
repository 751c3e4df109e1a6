// Mel filterbank energies and MFCCs computed straight from their definitions in double
// precision, as the reference for the library's single-precision blocks.
#ifndef FLURN_TESTS_MEL_REFERENCE_H
#define FLURN_TESTS_MEL_REFERENCE_H

#include <cmath>
#include <cstddef>
#include <vector>

namespace mel_reference {

// Rates and band limits are in Hz, lengths in samples. stride_samples must be above zero, or the
// frame loop in mel_energies would never advance. fft_length may differ from frame_samples:
// power_spectrum cuts a longer frame and pads a shorter one.
struct Config {
    double fs;
    size_t frame_samples;
    size_t stride_samples;
    size_t fft_length;
    size_t num_filters;
    double low;
    double high;
};

// Filter edges as spectrum bins: num_filters + 2 values.
inline std::vector<int> edges(const Config &c) {
    const size_t coefficients = c.fft_length / 2 + 1;
    const double low_mel = 1127.0 * std::log(1.0 + c.low / 700.0);
    const double high_mel = 1127.0 * std::log(1.0 + c.high / 700.0);
    std::vector<int> bins(c.num_filters + 2);
    for (size_t i = 0; i < bins.size(); i++) {
        double mel = low_mel + (high_mel - low_mel) * i / (bins.size() - 1);
        double hz = 700.0 * (std::exp(mel / 1127.0) - 1.0);
        // Going to mel and back through log and exp can land a hair outside the band, so the
        // result is clamped to it.
        hz = std::fmin(std::fmax(hz, c.low), c.high);
        if (i == bins.size() - 1) {
            // The small step down moves a top edge that lies exactly on a bin to the bin below.
            // With fft_length 256, fs 16000 and high 8000, 130 * 8000 / 16000 is exactly 65, and
            // the reduced value floors to 64.
            hz -= 0.001;
        }
        bins[i] = static_cast<int>(std::floor((coefficients + 1) * hz / c.fs));
    }
    return bins;
}

// A triangle that is 1 at middle and 0 at left and right. With edges 2, 4 and 8, bin 3 gives 0.5,
// bin 4 gives 1 and bin 6 gives 0.5. When two edges fall on the same bin, the range test of that
// side fails, so its zero width is never divided by.
inline double weight(int b, int left, int middle, int right) {
    if (middle <= b && b < right) {
        return static_cast<double>(right - b) / (right - middle);
    }
    if (left < b && b <= middle) {
        return static_cast<double>(b - left) / (middle - left);
    }
    return 0.0;
}

// |DFT|^2 / n of the first n samples of the frame (zero-padded), bins 0 to n / 2.
inline std::vector<double> power_spectrum(const float *frame, size_t frame_size, size_t n) {
    std::vector<double> power(n / 2 + 1);
    for (size_t k = 0; k < power.size(); k++) {
        double re = 0.0;
        double im = 0.0;
        for (size_t t = 0; t < n && t < frame_size; t++) {
            // Taking k * t modulo n in integers keeps the angle within one turn, so large products
            // cost no precision.
            double angle = -2.0 * M_PI * static_cast<double>(k * t % n) / n;
            re += frame[t] * std::cos(angle);
            im += frame[t] * std::sin(angle);
        }
        power[k] = (re * re + im * im) / n;
    }
    return power;
}

struct Frames {
    std::vector<std::vector<double>> energies;  // frames x filters
    std::vector<double> total_power;            // per frame
};

// Every complete frame of the signal.
inline Frames mel_energies(const std::vector<float> &x, const Config &c) {
    Frames out;
    std::vector<int> e = edges(c);
    // A signal shorter than one frame gives no rows. 4000 samples with frames of 320 every 160
    // give 24, the last one starting at 3680.
    for (size_t offset = 0; offset + c.frame_samples <= x.size(); offset += c.stride_samples) {
        std::vector<double> power = power_spectrum(&x[offset], c.frame_samples, c.fft_length);
        double total = 0.0;
        for (double p : power) {
            // The total covers every bin, including those that no filter reaches.
            total += p;
        }
        std::vector<double> row(c.num_filters);
        for (size_t j = 0; j < c.num_filters; j++) {
            for (size_t k = 0; k < power.size(); k++) {
                row[j] += power[k] * weight(static_cast<int>(k), e[j], e[j + 1], e[j + 2]);
            }
        }
        out.energies.push_back(row);
        out.total_power.push_back(total);
    }
    return out;
}

// Orthonormal DCT-II of the log energies, coefficient 0 replaced by the log frame power.
inline std::vector<std::vector<double>> mfcc(const std::vector<float> &x, const Config &c,
                                             size_t num_cepstral) {
    Frames frames = mel_energies(x, c);
    std::vector<std::vector<double>> out;
    const size_t n = c.num_filters;
    for (size_t f = 0; f < frames.energies.size(); f++) {
        std::vector<double> row(num_cepstral);
        for (size_t k = 0; k < num_cepstral; k++) {
            double sum = 0.0;
            for (size_t i = 0; i < n; i++) {
                // Each energy has to be above zero, since the log of zero is minus infinity and
                // would spoil the row.
                sum +=
                    std::log(frames.energies[f][i]) * std::cos(M_PI * k * (2 * i + 1) / (2.0 * n));
            }
            row[k] = sum * std::sqrt((k == 0 ? 1.0 : 2.0) / n);
        }
        // This overwrites the k = 0 sum, so num_cepstral must be at least 1.
        row[0] = std::log(frames.total_power[f]);
        out.push_back(row);
    }
    return out;
}

}  // namespace mel_reference

#endif  // FLURN_TESTS_MEL_REFERENCE_H
