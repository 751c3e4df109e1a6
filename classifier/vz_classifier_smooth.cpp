/*
 * Smooths classifier results by a vote over a sliding history. Each update turns the new result
 * into one reading, puts it in place of the oldest, recounts the history and answers with the
 * leading slot if enough readings agree. Init must come before the first update, and the counts
 * are rebuilt each time, so only the history carries over between updates.
 */
#include "classifier/vz_classifier_smooth.h"

#include "dsp/numpy.h"
#include "porting/vz_classifier_porting.h"

namespace {

// The special readings are negative so that they cannot be mistaken for a label index.
const int uncertain_reading = -1;
const int anomaly_reading = -2;
const size_t uncertain_slot = VZ_CLASSIFIER_LABEL_COUNT;
const size_t anomaly_slot = VZ_CLASSIFIER_LABEL_COUNT + 1;

int reading_of(const vz_classifier_smooth_t *smooth, const vz_flurn_result_t *result) {
    int reading = uncertain_reading;
    // Of several confident labels the highest index wins; NaN is never confident.
    for (int ix = 0; ix < VZ_CLASSIFIER_LABEL_COUNT; ix++) {
        if (result->classification[ix].value >= smooth->classifier_confidence) {
            reading = ix;
        }
    }
    // Checked after the labels, so an anomaly overrides a confident label.
    if (VZ_CLASSIFIER_HAS_ANOMALY && result->anomaly >= smooth->anomaly_confidence) {
        reading = anomaly_reading;
    }
    return reading;
}

void count_readings(vz_classifier_smooth_t *smooth) {
    for (size_t ix = 0; ix < smooth->count_size; ix++) {
        smooth->count[ix] = 0;
    }
    for (size_t ix = 0; ix < smooth->last_readings_size; ix++) {
        int reading = smooth->last_readings[ix];
        if (reading >= 0 && reading < VZ_CLASSIFIER_LABEL_COUNT) {
            smooth->count[reading]++;
        } else if (reading == uncertain_reading) {
            smooth->count[uncertain_slot]++;
        } else if (reading == anomaly_reading) {
            smooth->count[anomaly_slot]++;
        }
    }
}

}  // namespace

void vz_classifier_smooth_init(vz_classifier_smooth_t *smooth, size_t n_readings,
                               uint8_t min_readings_same, float classifier_confidence,
                               float anomaly_confidence) {
    smooth->last_readings = static_cast<int *>(vz_malloc(n_readings * sizeof(int)));
    // The size is zero when the allocation fails, which keeps the loops over the history from
    // touching a null pointer.
    smooth->last_readings_size = smooth->last_readings ? n_readings : 0;
    for (size_t ix = 0; ix < smooth->last_readings_size; ix++) {
        smooth->last_readings[ix] = uncertain_reading;
    }
    smooth->min_readings_same = min_readings_same;
    smooth->classifier_confidence = classifier_confidence;
    smooth->anomaly_confidence = anomaly_confidence;
    smooth->count_size = VZ_CLASSIFIER_LABEL_COUNT + 2;
    for (size_t ix = 0; ix < smooth->count_size; ix++) {
        smooth->count[ix] = 0;
    }
}

const char *vz_classifier_smooth_update(vz_classifier_smooth_t *smooth, vz_flurn_result_t *result) {
    if (!smooth->last_readings || smooth->last_readings_size == 0) {
        return "uncertain";
    }
    // The oldest reading moves to the last place, where the new one replaces it. A failed
    // rotation only leaves the history unrotated.
    vz::numpy::roll(smooth->last_readings, smooth->last_readings_size, -1);
    smooth->last_readings[smooth->last_readings_size - 1] = reading_of(smooth, result);
    count_readings(smooth);

    size_t top_result = 0;
    uint8_t top_count = 0;
    bool met_confidence_threshold = false;
    for (size_t ix = 0; ix < smooth->count_size; ix++) {
        // Of equal counts the lowest slot wins.
        if (smooth->count[ix] > top_count) {
            top_result = ix;
            top_count = smooth->count[ix];
        }
        // If some slot reaches the minimum, the top slot does too, since its count is the largest.
        // With two labels, a minimum of 3 and readings 0, 0, -1, 0, 1, the counts are 3, 1, 1, 0
        // and label 0 is the answer.
        if (smooth->count[ix] >= smooth->min_readings_same) {
            met_confidence_threshold = true;
        }
    }

    if (!met_confidence_threshold || top_result == uncertain_slot) {
        return "uncertain";
    }
    if (top_result == anomaly_slot) {
        return "anomaly";
    }
    // The index comes from the vote and the text from the newest result, whose own strongest label
    // may be a different one.
    return result->classification[top_result].label;
}

void vz_classifier_smooth_free(vz_classifier_smooth_t *smooth) {
    vz_free(smooth->last_readings);
}
