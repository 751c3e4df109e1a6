/* The bytes of trained.tflite (path given by the build) as trained_tflite, with their
   count in trained_tflite_len. */
    .section .rodata
    .balign 16
    .global trained_tflite
    .type trained_tflite, %object
trained_tflite:
    .incbin FLURN_TRAINED_TFLITE
trained_tflite_end:
    .size trained_tflite, trained_tflite_end - trained_tflite

    .balign 4
    .global trained_tflite_len
    .type trained_tflite_len, %object
trained_tflite_len:
    .int trained_tflite_end - trained_tflite
    .size trained_tflite_len, 4

    .section .note.GNU-stack, "", %progbits
