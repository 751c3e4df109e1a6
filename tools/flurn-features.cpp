// Computes the network's input features for raw windows, through the compiled-in DSP block
// table, the same way a classify request does. Windows are read from standard input and
// the features written to standard output, so thousands of windows go through one process.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "classifier/vz_signal_with_axes.h"
#include "dsp/numpy.h"
#include "model-parameters/dsp_blocks.h"
#include "model-parameters/model_metadata.h"

namespace {

// Turns a stream of fixed-size raw windows into a stream of fixed-size float feature vectors. main
// parses the options, moves standard output aside, then loops: read one window, convert it to
// float if needed, pass it to extract_features, write the result. The three buffers are allocated
// once and reused for each window. The first short read, block failure or write error ends the run
// with status 1.
const char *const usage =
    "usage: flurn-features [--int16 | --float32] < WINDOWS > FEATURES\n"
    "\n"
    "Reads raw windows of %d values (little-endian int16 by default, or float32) from\n"
    "standard input until it ends, and writes %d float32 features per window to standard\n"
    "output, as the compiled-in DSP blocks compute them for a classify request. Messages\n"
    "of the DSP code go to standard error.\n";

// Runs every block of the table on one window; returns the first failing block's code.
int extract_features(float *window, float *features) {
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(window, VZ_CLASSIFIER_DSP_INPUT_FRAME_SIZE, &signal);
    // The caller reuses this buffer, so clearing it keeps the previous window's values out of any
    // tail the blocks do not fill.
    memset(features, 0, VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE * sizeof(float));
    size_t out_features_index = 0;
    for (size_t ix = 0; ix < vz_dsp_blocks_size; ix++) {
        vz_model_dsp_t &block = vz_dsp_blocks[ix];
        // Checked before the block runs, because its matrix points straight into features. With
        // room for 40 values and blocks of 30 and 13, the second gives 30 + 13 = 43 and is
        // refused.
        if (out_features_index + block.n_output_features > VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE) {
            return VZDSP_MATRIX_SIZE_MISMATCH;
        }
        vz::matrix_t fm(1, block.n_output_features, features + out_features_index);
        SignalWithAxes swa(&signal, block.axes, block.axes_size);
        int ret = block.extract_fn(swa.get_signal(), &fm, block.config,
                                   static_cast<float>(VZ_CLASSIFIER_FREQUENCY));
        if (ret != VZDSP_OK) {
            return ret;
        }
        out_features_index += block.n_output_features;
    }
    return VZDSP_OK;
}

}  // namespace

int main(int argc, char **argv) {
    bool int16_input = true;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--int16") == 0) {
            int16_input = true;
        } else if (strcmp(argv[i], "--float32") == 0) {
            int16_input = false;
        } else {
            bool help = strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0;
            // The two sizes fill the %d places in usage in this order: window values, then
            // features.
            fprintf(help ? stdout : stderr, usage, VZ_CLASSIFIER_DSP_INPUT_FRAME_SIZE,
                    VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE);
            return help ? 0 : 2;
        }
    }

    // The DSP code prints to standard output; keep that channel for the features alone.
    FILE *out = fdopen(dup(STDOUT_FILENO), "wb");
    // The dup must come before the dup2: out then holds the original output, while descriptor 1
    // leads to standard error.
    if (!out || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        fprintf(stderr, "flurn-features: cannot set up the output\n");
        return 1;
    }

    std::vector<int16_t> raw(VZ_CLASSIFIER_DSP_INPUT_FRAME_SIZE);
    std::vector<float> window(VZ_CLASSIFIER_DSP_INPUT_FRAME_SIZE);
    std::vector<float> features(VZ_CLASSIFIER_NN_INPUT_FRAME_SIZE);
    for (size_t count = 0;; count++) {
        size_t wanted = int16_input ? raw.size() * sizeof(int16_t) : window.size() * sizeof(float);
        size_t got =
            fread(int16_input ? static_cast<void *>(raw.data()) : window.data(), 1, wanted, stdin);
        // Zero bytes at end of input is the normal finish. A read error with zero bytes falls
        // through to the size check below.
        if (got == 0 && feof(stdin)) {
            break;
        }
        if (got != wanted) {
            fprintf(stderr, "flurn-features: input ends inside window %zu (%zu of %zu bytes)\n",
                    count, got, wanted);
            return 1;
        }
        // Samples are widened without scaling, so 1000 becomes 1000.0. Float input was already
        // read straight into window.
        if (int16_input) {
            for (size_t i = 0; i < raw.size(); i++) {
                window[i] = raw[i];
            }
        }
        int ret = extract_features(window.data(), features.data());
        if (ret != VZDSP_OK) {
            fprintf(stderr, "flurn-features: window %zu: DSP block failed (%d)\n", count, ret);
            return 1;
        }
        if (fwrite(features.data(), sizeof(float), features.size(), out) != features.size()) {
            fprintf(stderr, "flurn-features: cannot write the features\n");
            return 1;
        }
    }
    // Buffered features may only reach the output here, so a failed close must also fail the run.
    return fclose(out) == 0 ? 0 : 1;
}
