#include <cstring>

#include "classifier/vz_run_dsp.h"
#include "dsp/returntypes.h"
#include "model-parameters/model_metadata.h"

namespace {

const size_t page_size = 1024;

// Truncated toward zero; negative values and NaN give 0, values of 2^32 and above the
// largest pixel.
uint32_t pixel_from_value(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 4294967296.0f) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

int16_t image_channel_count(const vz_dsp_config_image_t *config) {
    return strcmp(config->channels, "Grayscale") == 0 ? 1 : 3;
}

int extract_image_features(vz::signal_t *signal, vz::matrix_t *output_matrix, void *config_ptr,
                           float frequency) {
    (void)frequency;
    return extract_image_features_of_size(
        signal, output_matrix, static_cast<const vz_dsp_config_image_t *>(config_ptr),
        static_cast<size_t>(VZ_CLASSIFIER_INPUT_WIDTH) * VZ_CLASSIFIER_INPUT_HEIGHT);
}

int extract_image_features_of_size(vz::signal_t *signal, vz::matrix_t *output_matrix,
                                   const vz_dsp_config_image_t *config, size_t image_pixels) {
    const vz_dsp_config_image_t cfg = *config;
    const int16_t channel_count = image_channel_count(&cfg);

    const size_t output_size = static_cast<size_t>(output_matrix->rows) * output_matrix->cols;
    const size_t expected_size = image_pixels * channel_count;
    if (output_size != expected_size) {
        vz_printf("out_matrix = %hu items\n", static_cast<unsigned short>(output_size));
        vz_printf("calculated size = %hu items\n", static_cast<unsigned short>(expected_size));
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    // Every value read becomes one pixel of the output: a longer signal would write past it.
    if (signal->total_length > image_pixels || cfg.axes < 1) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }

    size_t output_ix = 0;
    size_t bytes_left = signal->total_length;
    for (size_t ix = 0; ix < signal->total_length; ix += page_size) {
        const size_t elements_to_read = bytes_left < page_size ? bytes_left : page_size;
        // A page holds the values read; more axes would only widen it with unread zeros.
        vz::matrix_t input_matrix(static_cast<uint32_t>(elements_to_read), 1);
        if (!input_matrix.buffer) {
            return VZDSP_OUT_OF_MEM;
        }
        // A page the signal does not fill keeps its zeros: black pixels.
        (void)signal->get_data(ix, elements_to_read, input_matrix.buffer);

        for (size_t px = 0; px < elements_to_read; px++) {
            const uint32_t pixel = pixel_from_value(input_matrix.buffer[px]);
            const float r = static_cast<float>((pixel >> 16) & 0xff) / 255.0f;
            const float g = static_cast<float>((pixel >> 8) & 0xff) / 255.0f;
            const float b = static_cast<float>(pixel & 0xff) / 255.0f;
            if (channel_count == 3) {
                output_matrix->buffer[output_ix++] = r;
                output_matrix->buffer[output_ix++] = g;
                output_matrix->buffer[output_ix++] = b;
            } else {
                output_matrix->buffer[output_ix++] = 0.299f * r + 0.587f * g + 0.114f * b;
            }
        }
        bytes_left -= elements_to_read;
    }
    return VZDSP_OK;
}
