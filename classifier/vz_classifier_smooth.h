// Turns a stream of results into a stable answer: the label that enough of the last few
// confident readings agree on, or "uncertain".
#ifndef VZ_CLASSIFIER_SMOOTH_H
#define VZ_CLASSIFIER_SMOOTH_H

#include <cstddef>
#include <cstdint>

#include "classifier/vz_classifier_types.h"
#include "model-parameters/model_metadata.h"

// A reading is a label index, -1 for uncertain or -2 for an anomaly; `count` has one slot
// per label, then one for uncertain and one for anomaly.
typedef struct vz_classifier_smooth {
    int *last_readings;  // oldest first; owned
    size_t last_readings_size;
    uint8_t min_readings_same;
    float classifier_confidence;
    float anomaly_confidence;
    uint8_t count[VZ_CLASSIFIER_LABEL_COUNT + 2];
    size_t count_size;
} vz_classifier_smooth_t;

// Allocates a history of `n_readings` (1 to 255) readings, all uncertain. If it cannot be
// allocated the history is empty and every update answers "uncertain".
void vz_classifier_smooth_init(vz_classifier_smooth_t *smooth, size_t n_readings,
                               uint8_t min_readings_same, float classifier_confidence,
                               float anomaly_confidence);

// Adds the reading of `result` and returns the answer: one of the result's label pointers,
// "uncertain" or "anomaly". The caller never frees it.
const char *vz_classifier_smooth_update(vz_classifier_smooth_t *smooth, vz_flurn_result_t *result);

// Releases the history; the record needs a new init before it is used again.
void vz_classifier_smooth_free(vz_classifier_smooth_t *smooth);

#endif  // VZ_CLASSIFIER_SMOOTH_H
