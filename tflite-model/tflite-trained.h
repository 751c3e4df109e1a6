// The compiled-in network: the bytes of tflite-model/trained.tflite, 16-byte aligned so
// that its weights can be read in place.
#ifndef VZ_TFLITE_TRAINED_H
#define VZ_TFLITE_TRAINED_H

extern "C" {
extern const unsigned char trained_tflite[];
extern const unsigned int trained_tflite_len;
}

#endif  // VZ_TFLITE_TRAINED_H
