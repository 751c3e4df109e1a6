// Generated description of the compiled-in model: constants, labels and the DSP
// configuration record types.
#ifndef VZ_MODEL_METADATA_H
#define VZ_MODEL_METADATA_H

#include <cstdint>

#define VZ_CLASSIFIER_PROJECT_ID 1
#define VZ_CLASSIFIER_PROJECT_OWNER "vezra"
#define VZ_CLASSIFIER_PROJECT_NAME "keywords-demo"
#define VZ_CLASSIFIER_PROJECT_DEPLOY_VERSION 1
// Equals the feature count in the single entry of vz_dsp_blocks, so the two must change together.
#define VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE 6435
// At VZ_CLASSIFIER_FREQUENCY samples per second, one window of 16000 samples lasts one second.
#define VZ_CLASSIFIER_RAW_SAMPLE_COUNT 16000
#define VZ_CLASSIFIER_RAW_SAMPLES_PER_FRAME 1
#define VZ_CLASSIFIER_DSP_INPUT_FRAME_SIZE \
    (VZ_CLASSIFIER_RAW_SAMPLE_COUNT * VZ_CLASSIFIER_RAW_SAMPLES_PER_FRAME)
// Milliseconds between samples, tied to the frequency: 1000 / 16000 = 0.0625.
#define VZ_CLASSIFIER_INTERVAL_MS 0.0625
#define VZ_CLASSIFIER_FREQUENCY 16000
#define VZ_CLASSIFIER_INPUT_WIDTH 0
#define VZ_CLASSIFIER_INPUT_HEIGHT 0
// Sizes the label array: a count above the number of names listed would leave null pointers at its
// end, and a smaller one would not compile.
#define VZ_CLASSIFIER_LABEL_COUNT 5
#define VZ_CLASSIFIER_HAS_ANOMALY 0
#define VZ_CLASSIFIER_SENSOR 1

extern const char *vz_classifier_inferencing_categories[VZ_CLASSIFIER_LABEL_COUNT];

// vz_dsp_config_9 fills this by position, so reordering the fields would silently change what its
// numbers mean.
typedef struct {
    uint16_t implementation_version;
    int axes;
    float frame_length;
    float frame_stride;
    int fft_length;
    bool show_axes;
} vz_dsp_config_spectrogram_t;

typedef struct {
    uint16_t implementation_version;
    int axes;
    int num_cepstral;
    float frame_length;
    float frame_stride;
    int num_filters;
    int fft_length;
    int win_size;
    int low_frequency;
    int high_frequency;
    float pre_cof;
    int pre_shift;
} vz_dsp_config_mfcc_t;

typedef struct {
    uint16_t implementation_version;
    int axes;
    float frame_length;
    float frame_stride;
    int num_filters;
    int fft_length;
    int low_frequency;
    int high_frequency;
    int win_size;
} vz_dsp_config_mfe_t;

typedef struct {
    uint16_t implementation_version;
    int axes;
    const char *channels;
} vz_dsp_config_image_t;

#endif  // VZ_MODEL_METADATA_H
