/*
 * Checks how pixels packed as 0xRRGGBB in floats become features between 0 and 1, one per pixel
 * for grayscale and three otherwise. Most tests pass the pixel count to
 * extract_image_features_of_size themselves, because the size built into this model is zero; the
 * last test covers the entry point that uses it. Paging, odd pixel values and refused sizes are
 * covered as well.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "classifier/vz_run_dsp.h"
#include "dsp/numpy.h"
#include "model-parameters/dsp_blocks.h"

namespace {

std::vector<float> convert(const std::vector<float> &pixels, const char *channels) {
    std::vector<float> input = pixels;
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(input.data(), input.size(), &signal);
    vz_dsp_config_image_t config = {1, 1, channels};
    // The output must have exactly the room the mode needs, so its width follows from the channel
    // count.
    const size_t per_pixel = image_channel_count(&config);
    vz::matrix_t out(1, static_cast<uint32_t>(pixels.size() * per_pixel));
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(extract_image_features_of_size(&signal, &out, &config, pixels.size()), VZDSP_OK);
    return std::vector<float>(out.buffer, out.buffer + out.cols);
}

TEST(ImageBlock, GrayscaleWeighsTheThreeColours) {
    std::vector<float> grey = convert({16744448.0f, 16777215.0f, 8421504.0f}, "Grayscale");
    ASSERT_EQ(grey.size(), 3u);
    // (0.299 * 255 + 0.587 * 128) / 255 is about 0.59365.
    EXPECT_EQ(grey[0], 0.593650997f);  // red 255, green 128, blue 0
    EXPECT_EQ(grey[1], 1.0f);
    EXPECT_EQ(grey[2], 0.501960814f);
}

// The mode name is matched with its case, so "grayscale" falls through to three channels. 1056816
// is 0x102030, which gives 16, 32 and 48 over 255.
TEST(ImageBlock, AnyOtherModeGivesRedGreenBlue) {
    for (const char *mode : {"RGB", "grayscale"}) {
        std::vector<float> rgb = convert({1056816.0f}, mode);
        ASSERT_EQ(rgb.size(), 3u);
        EXPECT_EQ(rgb[0], 0.0627451017f) << mode;
        EXPECT_EQ(rgb[1], 0.125490203f) << mode;
        EXPECT_EQ(rgb[2], 0.188235298f) << mode;
    }
}

TEST(ImageBlock, PixelValuesAreTruncatedAndMasked) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 255.9 drops to 255, full blue. 16777216 is 2 to the 24th, just above the colour bits, and
    // masks to black. Negative values and NaN become 0. 5e9 exceeds 32 bits and is held at the top
    // of the range, which is white; wrapping round would give 0x05F200.
    std::vector<float> rgb = convert({255.9f, 16777216.0f, -5.0f, nan, 5e9f}, "RGB");
    const std::vector<float> expected = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
    EXPECT_EQ(rgb, expected);
}

TEST(ImageBlock, ReadsInPagesOf1024) {
    std::vector<float> pixels(2500);
    for (size_t i = 0; i < pixels.size(); i++) {
        pixels[i] = static_cast<float>(i % 256);  // blue only
    }
    std::vector<size_t> reads;
    vz::signal_t signal;
    signal.total_length = pixels.size();
    signal.get_data = [&](size_t offset, size_t length, float *out) {
        // Recording the lengths shows the paging: 2500 pixels are two full pages and a last one of
        // 452.
        reads.push_back(length);
        std::copy(pixels.begin() + offset, pixels.begin() + offset + length, out);
        return 0;
    };
    vz_dsp_config_image_t config = {1, 1, "RGB"};
    vz::matrix_t out(1, 7500);
    ASSERT_EQ(extract_image_features_of_size(&signal, &out, &config, 2500), VZDSP_OK);
    EXPECT_EQ(reads, (std::vector<size_t>{1024, 1024, 452}));
    // Blue is the third value of a pixel. The last pixel holds 2499 % 256 = 195, so a page written
    // to the wrong place would show here.
    EXPECT_EQ(out.buffer[3 * 2499 + 2], static_cast<float>(2499 % 256) / 255.0f);
}

TEST(ImageBlock, RefusesWhatWouldNotFit) {
    std::vector<float> pixels(10, 1.0f);
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(pixels.data(), pixels.size(), &signal);
    vz_dsp_config_image_t grey = {1, 1, "Grayscale"};
    vz_dsp_config_image_t no_axes = {1, 0, "Grayscale"};
    vz::matrix_t eight(1, 8);
    vz::matrix_t ten(1, 10);
    // A signal longer than the image.
    EXPECT_EQ(extract_image_features_of_size(&signal, &eight, &grey, 8),
              VZDSP_MATRIX_SIZE_MISMATCH);
    EXPECT_EQ(extract_image_features_of_size(&signal, &ten, &no_axes, 10),
              VZDSP_MATRIX_SIZE_MISMATCH);
    for (int i = 0; i < 8; i++) {
        // The refusal comes before any output is written.
        EXPECT_EQ(eight.buffer[i], 0.0f);
    }
}

TEST(ImageBlock, ManyAxesReadTheSamePixels) {
    // A page holds only the values read, so a huge axes count (a fuzzer's 4 TB page) changes
    // nothing.
    std::vector<float> pixels = {16744448.0f, 1056816.0f, 255.9f};
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(pixels.data(), pixels.size(), &signal);
    vz_dsp_config_image_t one_axis = {1, 1, "Grayscale"};
    // With 1024 pixels a page and 4 bytes a value, 2 to the 30th axes would come to 4 TB.
    vz_dsp_config_image_t many_axes = {1, 1 << 30, "Grayscale"};
    vz::matrix_t expected(1, 3);
    vz::matrix_t out(1, 3);
    ASSERT_EQ(extract_image_features_of_size(&signal, &expected, &one_axis, 3), VZDSP_OK);
    ASSERT_EQ(extract_image_features_of_size(&signal, &out, &many_axes, 3), VZDSP_OK);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(out.buffer[i], expected.buffer[i]) << i;
    }
}

TEST(ImageBlock, ThisBuildHasNoImageSize) {
    std::vector<float> pixels(6435, 1.0f);
    vz::signal_t signal;
    vz::numpy::signal_from_buffer(pixels.data(), pixels.size(), &signal);
    vz_dsp_config_image_t config = {1, 1, "RGB"};
    vz::matrix_t out(1, 6435);
    testing::internal::CaptureStdout();
    // The size comes from the model's build constants and is 0 here, so even a matrix matching the
    // signal is refused, after both sizes are printed.
    EXPECT_EQ(extract_image_features(&signal, &out, &config, 16000.0f), VZDSP_MATRIX_SIZE_MISMATCH);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "out_matrix = 6435 items\ncalculated size = 0 items\n");
}

}  // namespace
