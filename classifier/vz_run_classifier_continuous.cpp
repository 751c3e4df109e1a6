// Continuous classification: one slice of raw values per call, appended to a feature window
// that slides by one slice after every classification.
#include <algorithm>
#include <cstring>

#include "classifier/vz_run_classifier.h"
#include "classifier/vz_run_dsp.h"
#include "classifier/vz_run_block.h"
#include "dsp/numpy.h"
#include "dsp/returntypes.h"
#include "dsp/speechpy/processing.h"
#include "model-parameters/dsp_blocks.h"
#include "model-parameters/model_metadata.h"

namespace {

// Where the next slice goes in the feature window. It grows by one slice per call until the window
// is full, then stays put, because the window moves instead.
size_t slice_offset = 0;
// Once true, each further slice leads to a classification, until run_classifier_init starts the
// filling again.
bool feature_buffer_full = false;
// One filter per label, under the same index as the label's score in the result.
vz_flurn_maf classifier_maf[VZ_CLASSIFIER_LABEL_COUNT];

enum block_kind_t { block_mfcc, block_spectrogram, block_mfe, block_unknown };

// The block table carries no type field, so the kind is recognised by comparing function pointers.
// Any other extractor, such as the image one, is unknown and makes continuous classification stop
// with a DSP error.
block_kind_t kind_of(vz_extract_fn_t extract_fn) {
    if (extract_fn == extract_mfcc_features) {
        return block_mfcc;
    }
    if (extract_fn == extract_spectrogram_features) {
        return block_spectrogram;
    }
    if (extract_fn == extract_mfe_features) {
        return block_mfe;
    }
    return block_unknown;
}

// These variants leave out the normalisation of the one-shot extractors, which is done later over
// the whole window. The caller must test for null.
vz_extract_fn_t per_slice_variant(block_kind_t kind) {
    switch (kind) {
        case block_mfcc:
            return extract_mfcc_per_slice_features;
        case block_spectrogram:
            return extract_spectrogram_per_slice_features;
        case block_mfe:
            return extract_mfe_per_slice_features;
        default:
            return nullptr;
    }
}

// cmvnw needs one row per frame, so the flat window is reshaped around the call: 650 features with
// 13 columns become 50 x 13, then 1 x 650 again.
void cmvnw_window(vz::matrix_t *matrix, uint32_t cols, int win_size, bool variance_normalization,
                  bool scale) {
    matrix->cols = cols;
    matrix->rows = VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE / cols;
    int ret = vz::speechpy::processing::cmvnw(matrix, static_cast<uint16_t>(win_size),
                                              variance_normalization, scale);
    if (ret != VZDSP_OK) {
        vz_printf("ERR: cmvnw failed (%d)\n", ret);
        return;
    }
    matrix->rows = 1;
    matrix->cols = VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE;
}

// Normalises the copy of the window the way the block kind's one-shot extractor would,
// with the settings of the first block. A failure is only reported.
void calc_cepstral_mean_and_var_normalization(vz::matrix_t *matrix, block_kind_t kind) {
    void *config = vz_dsp_blocks[0].config;
    if (kind == block_mfcc) {
        const vz_dsp_config_mfcc_t *mfcc = static_cast<vz_dsp_config_mfcc_t *>(config);
        // The count becomes a divisor and an unsigned column count: 0 would divide by zero and -1
        // would turn into a huge width.
        if (mfcc->num_cepstral < 1) {
            vz_printf("ERR: cmvnw failed (%d)\n", VZDSP_PARAMETER_INVALID);
            return;
        }
        // Both flags must match those extract_mfcc_features passes to its own normalisation; the
        // MFE branch below likewise mirrors extract_mfe_features.
        cmvnw_window(matrix, static_cast<uint32_t>(mfcc->num_cepstral), mfcc->win_size, true,
                     false);
    } else if (kind == block_mfe) {
        const vz_dsp_config_mfe_t *mfe = static_cast<vz_dsp_config_mfe_t *>(config);
        if (mfe->num_filters < 1) {
            vz_printf("ERR: cmvnw failed (%d)\n", VZDSP_PARAMETER_INVALID);
            return;
        }
        cmvnw_window(matrix, static_cast<uint32_t>(mfe->num_filters), mfe->win_size, false, true);
    } else {
        const vz_dsp_config_spectrogram_t *spectrogram =
            static_cast<vz_dsp_config_spectrogram_t *>(config);
        // The same bin count compute_spectrogram uses for its columns: an FFT length of 256 gives
        // 129.
        const int cols = spectrogram->fft_length / 2 + 1;
        if (cols < 1) {
            vz_printf("ERR: normalization failed (%d)\n", VZDSP_PARAMETER_INVALID);
            return;
        }
        matrix->cols = static_cast<uint32_t>(cols);
        matrix->rows = VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE / matrix->cols;
        int ret = vz::numpy::normalize(matrix);
        if (ret != VZDSP_OK) {
            vz_printf("ERR: normalization failed (%d)\n", ret);
            return;
        }
        matrix->rows = 1;
        matrix->cols = VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE;
    }
}

}  // namespace

extern "C" {

VZ_FLURN_ERROR run_classifier_continuous(vz::signal_t *signal, vz_flurn_result_t *result,
                                         bool debug, bool enable_maf) {
    // The feature window: created on the first call and kept for the life of the process.
    static vz::matrix_t static_features_matrix(1, VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE);
    if (!static_features_matrix.buffer) {
        return VZ_FLURN_ALLOC_FAILED;
    }
    float *window = static_features_matrix.buffer;

    uint64_t dsp_start_ms = vz_read_timer_ms();
    size_t out_features_index = 0;
    size_t feature_size = 0;
    block_kind_t kind = block_unknown;
    for (size_t ix = 0; ix < vz_dsp_blocks_size; ix++) {
        vz_model_dsp_t block = vz_dsp_blocks[ix];
        if (out_features_index + block.n_output_features > VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE) {
            vz_printf("ERR: Would write outside feature buffer\n");
            return VZ_FLURN_DSP_ERROR;
        }
        const size_t start = slice_offset + out_features_index;
        const size_t room = VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE - start;
        // Offers at most what is left of the window. An extractor whose frames need more than that
        // fails with a size mismatch instead of writing past the end.
        vz::matrix_t fm(1, static_cast<uint32_t>(std::min(block.n_output_features, room)),
                        window + start);

        kind = kind_of(block.extract_fn);
        vz_extract_fn_t extract_per_slice = per_slice_variant(kind);
        if (!extract_per_slice) {
            vz_printf("ERR: Unknown extract function, only MFCC, MFE and spectrogram supported\n");
            return VZ_FLURN_DSP_ERROR;
        }
        VZ_FLURN_ERROR ret = run_dsp_block(block, extract_per_slice, signal, &fm);
        if (ret != VZ_FLURN_OK) {
            return ret;
        }
        // The extractor has shrunk fm to what it really wrote, so this is the size of one slice,
        // not the block's declared feature count.
        feature_size = static_cast<size_t>(fm.rows) * fm.cols;
        out_features_index += block.n_output_features;
    }

    if (!feature_buffer_full) {
        // With a window of 100 and slices of 25, the offset goes 25, 50, 75. The fourth call
        // reaches 100, which is above 75, so it steps back to 75 and marks the window full.
        slice_offset += feature_size;
        // Stop at the place of the last slice that fits; later slices are written there.
        if (slice_offset > VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE - feature_size) {
            slice_offset -= feature_size;
            feature_buffer_full = true;
        }
    }

    result->timing.dsp = static_cast<int>(vz_read_timer_ms() - dsp_start_ms);
    if (debug) {
        print_features("\r\n", result->timing.dsp, window, VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE);
    }
    // OK without scores: while the window fills, only the DSP time has been written to the result.
    if (!feature_buffer_full) {
        return VZ_FLURN_OK;
    }

    uint64_t normalization_start_ms = vz_read_timer_ms();
    vz::matrix_t classify_matrix(1, VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE);
    if (!classify_matrix.buffer) {
        return VZ_FLURN_ALLOC_FAILED;
    }
    // Normalising the window itself would change slices that stay for the next calls and normalise
    // them again each time, so a copy is used.
    memcpy(classify_matrix.buffer, window, VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE * sizeof(float));
    calc_cepstral_mean_and_var_normalization(&classify_matrix, kind);
    result->timing.dsp += static_cast<int>(vz_read_timer_ms() - normalization_start_ms);

    // An error is held back until the window has shifted, so the next slice still finds its place
    // free.
    VZ_FLURN_ERROR vz_flurn_error = run_inference(&classify_matrix, result, debug);
    if (enable_maf) {
        for (size_t ix = 0; ix < VZ_CLASSIFIER_LABEL_COUNT; ix++) {
            result->classification[ix].value =
                run_moving_average_filter(&classifier_maf[ix], result->classification[ix].value);
        }
    }

    // The oldest slice falls out; the last feature_size elements keep their values until the
    // next slice overwrites them.
    for (size_t i = feature_size; i < VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE; i++) {
        // Source and target overlap, so the copy must run upwards: each element is read before it
        // is overwritten. With 100 and 25, elements 25 to 99 move to 0 to 74.
        window[i - feature_size] = window[i];
    }
    return vz_flurn_error;
}

void run_classifier_init() {
    slice_offset = 0;
    feature_buffer_full = false;
    for (size_t ix = 0; ix < VZ_CLASSIFIER_LABEL_COUNT; ix++) {
        clear_moving_average_filter(&classifier_maf[ix]);
    }
}

// The sum is kept current by swapping the oldest score for the new one. After a clear, scores 0.8,
// 0.4 and 0.6 return 0.4, 0.6 and 0.5; the first is halved because the other slot still holds
// zero.
float run_moving_average_filter(vz_flurn_maf *maf, float classification) {
    maf->running_sum = (maf->running_sum - maf->maf_buffer[maf->buf_idx]) + classification;
    maf->maf_buffer[maf->buf_idx] = classification;
    maf->buf_idx = maf->buf_idx + 1 > 1 ? 0 : maf->buf_idx + 1;
    return maf->running_sum * 0.5f;
}

// buf_idx may stay as it is: with both slots zero, either one can be filled first.
void clear_moving_average_filter(vz_flurn_maf *maf) {
    maf->running_sum = 0.0f;
    maf->maf_buffer[0] = 0.0f;
    maf->maf_buffer[1] = 0.0f;
}

}  // extern "C"
