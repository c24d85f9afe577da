/*
 * Pins each named theme colour to its exact RGB value, every one fully opaque.
 */
#include "viewer/theme.h"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

TEST(Theme, NamedColours) {
    EXPECT_EQ(COLOR_BASE, (Color32{0x1e, 0x1e, 0x2e, 255}));
    EXPECT_EQ(COLOR_SURFACE, (Color32{0x31, 0x32, 0x44, 255}));
    EXPECT_EQ(COLOR_TEXT, (Color32{0xcd, 0xd6, 0xf4, 255}));
    EXPECT_EQ(COLOR_DIM, (Color32{0x6c, 0x70, 0x86, 255}));
    EXPECT_EQ(COLOR_TEXT_HOVER, (Color32{0xdc, 0xe0, 0xfc, 255}));
    // Channels are plain bytes, so decimal and hex literals pin the same values.
    EXPECT_EQ(COLOR_ACCENT, (Color32{203, 166, 247, 255}));
    EXPECT_EQ(COLOR_GREEN, (Color32{0xa6, 0xe3, 0xa1, 255}));
    EXPECT_EQ(COLOR_RED, (Color32{0xf3, 0x8b, 0xa8, 255}));
    EXPECT_EQ(COLOR_YELLOW, (Color32{0xf9, 0xe2, 0xaf, 255}));
}

}  // namespace
}  // namespace lorvex
