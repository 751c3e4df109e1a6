#include "classifier/vz_run_dsp.h"

#include "dsp/numpy.h"
#include "dsp/speechpy/feature.h"
#include "dsp/speechpy/processing.h"
#include "model-parameters/model_metadata.h"

int extract_spectrogram_features(vz::signal_t *signal, vz::matrix_t *output_matrix,
                                 void *config_ptr, float sampling_frequency) {
    vz_dsp_config_spectrogram_t config = *static_cast<vz_dsp_config_spectrogram_t *>(config_ptr);
    if (config.axes != 1) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    uint32_t frequency = static_cast<uint32_t>(sampling_frequency);

    uint16_t rows = static_cast<uint16_t>(vz::speechpy::processing::calculate_no_of_stack_frames(
        signal->total_length, frequency, config.frame_length, config.frame_stride, false,
        config.implementation_version));
    uint16_t cols = static_cast<uint16_t>(config.fft_length / 2 + 1);
    if (static_cast<uint64_t>(rows) * cols >
        static_cast<uint64_t>(output_matrix->rows) * output_matrix->cols) {
        vz_printf("out_matrix = %hux%hu\n", static_cast<unsigned short>(output_matrix->rows),
                  static_cast<unsigned short>(output_matrix->cols));
        vz_printf("calculated size = %hux%hu\n", rows, cols);
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    output_matrix->rows = rows;
    output_matrix->cols = cols;

    int ret = vz::speechpy::feature::spectrogram(
        output_matrix, signal, frequency, config.frame_length, config.frame_stride,
        static_cast<uint16_t>(config.fft_length), config.implementation_version);
    if (ret != VZDSP_OK) {
        vz_printf("ERR: Spectrogram failed (%d)\n", ret);
        return ret;
    }

    ret = vz::numpy::normalize(output_matrix);
    if (ret != VZDSP_OK) {
        return ret;
    }

    output_matrix->cols = output_matrix->rows * output_matrix->cols;
    output_matrix->rows = 1;
    return VZDSP_OK;
}
