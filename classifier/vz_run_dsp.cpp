/*
 * Computes spectrogram features and holds the shape helpers the other audio blocks share. An
 * extraction works out its frame count first, shapes the output to frames x bins if that fits,
 * fills it, normalises it and flattens it to one row.
 */
#include "classifier/vz_run_dsp.h"

#include "classifier/vz_run_dsp_output.h"
#include "dsp/numpy.h"
#include "dsp/speechpy/feature.h"

// A smaller result is fine and shrinks the matrix: 3 x 33 fits an offered 1 x 100, while 4 x 33 is
// refused and leaves the shape alone. The product is taken in 64 bits so that it cannot wrap.
bool shape_output(vz::matrix_t *output_matrix, vz::matrix_size_t size) {
    if (static_cast<uint64_t>(size.rows) * size.cols >
        static_cast<uint64_t>(output_matrix->rows) * output_matrix->cols) {
        vz_printf("out_matrix = %hux%hu\n", static_cast<unsigned short>(output_matrix->rows),
                  static_cast<unsigned short>(output_matrix->cols));
        vz_printf("calculated size = %hux%hu\n", static_cast<unsigned short>(size.rows),
                  static_cast<unsigned short>(size.cols));
        return false;
    }
    output_matrix->rows = size.rows;
    output_matrix->cols = size.cols;
    return true;
}

// The columns must be set first, while the row count is still there: 3 x 33 becomes 1 x 99.
void flatten(vz::matrix_t *output_matrix) {
    output_matrix->cols = output_matrix->rows * output_matrix->cols;
    output_matrix->rows = 1;
}

int compute_spectrogram(vz::signal_t *signal, vz::matrix_t *output_matrix,
                        const vz_dsp_config_spectrogram_t &config, uint32_t frequency) {
    vz::matrix_size_t size = vz::speechpy::feature::calculate_mfe_buffer_size(
        signal->total_length, frequency, config.frame_length, config.frame_stride,
        static_cast<uint16_t>(config.fft_length / 2 + 1), config.implementation_version);
    if (!shape_output(output_matrix, size)) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    int ret = vz::speechpy::feature::spectrogram(
        output_matrix, signal, frequency, config.frame_length, config.frame_stride,
        static_cast<uint16_t>(config.fft_length), config.implementation_version);
    if (ret != VZDSP_OK) {
        vz_printf("ERR: Spectrogram failed (%d)\n", ret);
    }
    return ret;
}

int extract_spectrogram_features(vz::signal_t *signal, vz::matrix_t *output_matrix,
                                 void *config_ptr, float sampling_frequency) {
    vz_dsp_config_spectrogram_t config = *static_cast<vz_dsp_config_spectrogram_t *>(config_ptr);
    if (config.axes != 1) {
        return VZDSP_MATRIX_SIZE_MISMATCH;
    }
    int ret = compute_spectrogram(signal, output_matrix, config,
                                  static_cast<uint32_t>(sampling_frequency));
    if (ret != VZDSP_OK) {
        return ret;
    }
    // Done here and not in compute_spectrogram, because the per-slice variant shares that function
    // and must return raw values.
    ret = vz::numpy::normalize(output_matrix);
    if (ret != VZDSP_OK) {
        return ret;
    }
    flatten(output_matrix);
    return VZDSP_OK;
}
