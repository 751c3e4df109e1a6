/*
 * Holds the five label strings, in a fixed index order.
 */
#include "model-parameters/model_metadata.h"

const char *vz_classifier_inferencing_categories[VZ_CLASSIFIER_LABEL_COUNT] = {
    "angry", "happy", "hello", "i love", "lets go"};
