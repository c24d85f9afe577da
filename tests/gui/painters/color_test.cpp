/*
 * Checks the color helpers. The sRGB transfer functions must round-trip all 256 channel values and
 * clamp out-of-range input. Premultiplication and opacity scale the channels in linear light
 * before returning them to sRGB.
 */
#include "gui/painters/color.h"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

TEST(Colors, TransferFunctionRoundTripsEveryChannel) {
    for (int c = 0; c <= 255; ++c) {
        // Every 8-bit value must survive conversion to linear and back, so the rounding on the way
        // back must be exact.
        EXPECT_EQ(linear_to_srgb(srgb_to_linear(static_cast<uint8_t>(c))), c) << c;
    }
}

TEST(Colors, TransferFunctionEnds) {
    EXPECT_EQ(srgb_to_linear(0), 0.0f);
    // Small values lie on the linear segment, where the divisor 3294.6 is 12.92 × 255.
    EXPECT_FLOAT_EQ(srgb_to_linear(10), 10.0f / 3294.6f);
    EXPECT_NEAR(srgb_to_linear(255), 1.0f, 1e-6);
    // Linear values outside 0 to 1 clamp to 0 and 255.
    EXPECT_EQ(linear_to_srgb(-0.5f), 0);
    EXPECT_EQ(linear_to_srgb(0.0f), 0);
    EXPECT_EQ(linear_to_srgb(1.5f), 255);
    EXPECT_EQ(linear_to_srgb(0.002f), 7);  // linear segment: 3294.6 * 0.002 = 6.6
}

TEST(Colors, PremultipliesInLinearLight) {
    struct Case {
        uint8_t r, g, b, a;
        Color32 expected;
    };
    const Case cases[] = {
        {243, 139, 168, 18, {71, 37, 46, 18}},
        {166, 227, 161, 18, {46, 66, 44, 18}},
        {203, 166, 247, 40, {86, 69, 107, 40}},
        {203, 166, 247, 12, {47, 36, 59, 12}},
        {37, 56, 53, 200, {32, 49, 47, 200}},
        {1, 2, 3, 255, {1, 2, 3, 255}},  // opaque stays as it is
        {200, 100, 50, 0, {0, 0, 0, 0}},
    };
    // Channels are scaled in linear light, so 203, 166, 247 at alpha 40 keep far more than 40/255
    // of their stored values; alpha 255 leaves a color unchanged, and alpha 0 gives all zero.
    for (const Case& c : cases) {
        EXPECT_EQ(premultiplied(c.r, c.g, c.b, c.a), c.expected)
            << int(c.r) << "," << int(c.g) << "," << int(c.b) << " at " << int(c.a);
    }
    EXPECT_EQ(premultiplied(rgb(203, 166, 247), 40), (Color32{86, 69, 107, 40}));
}

TEST(Colors, OpacityScalesChannelsAndRoundsAlpha) {
    // Half opacity turns 203 into 149, not about 101, and alpha 127.5 rounds up to 128.
    EXPECT_EQ(at_opacity(hex_rgb(0xcba6f7), 0.5f), (Color32{149, 121, 182, 128}));
    EXPECT_EQ(at_opacity(hex_rgb(0xcba6f7), 0.7f), (Color32{173, 141, 211, 179}));
    EXPECT_EQ(at_opacity(hex_rgb(0xcba6f7), 1.0f), hex_rgb(0xcba6f7));
    EXPECT_EQ(at_opacity(hex_rgb(0xcba6f7), 0.0f), (Color32{0, 0, 0, 0}));
}

}  // namespace
}  // namespace lorvex
