#include "gui/text/glyph_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace lorvex::gui {
namespace {

// Decodes UTF-8 by the lead byte alone, without checking continuation bytes or the remaining
// length, so it is only given strings already known to be valid.
std::vector<char32_t> code_points(const std::string& utf8) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Keeps the lead byte's payload bits: 7 for one byte, then 5, 4 and 3 for longer
        // sequences.
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<size_t>(n);
    }
    return out;
}

struct RoundTrip {
    const char* name;
    std::string text;
};

class MappingRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(MappingRoundTrip, FitsInSixteenBitsAndComesBackUnchanged) {
    const std::string& text = GetParam().text;
    const std::string shown = to_imgui_text(text);
    // Every code point of the shown text fits ImGui's 16-bit ImWchar, and mapping back gives the
    // original bytes.
    ASSERT_TRUE(is_valid_utf8(shown));
    for (char32_t c : code_points(shown)) EXPECT_LE(c, 0xFFFFu) << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(from_imgui_text(shown), text);
    // Mapping again gives the same text: stand-ins are kept for the run.
    EXPECT_EQ(to_imgui_text(text), shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MappingRoundTrip,
    ::testing::Values(
        RoundTrip{"ascii", "Fix the parser"},
        RoundTrip{"empty", ""},
        RoundTrip{"cjk_cyrillic_greek", "\xe4\xbf\xae\xe5\xa4\x8d \xd0\x98\xd1\x81 \xce\x94\xce\xbf"},
        RoundTrip{"emoji", "\xf0\x9f\x90\x9b Fix crash \xf0\x9f\x9a\x80\xf0\x9f\x94\xa5"},
        RoundTrip{"search_icon", "\xf0\x9f\x94\x8d"},
        RoundTrip{"zwj_family", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"},
        RoundTrip{"math_letters", "\xf0\x9d\x94\x98\xf0\x9d\x94\xab\xf0\x9d\x94\xa6"},
        RoundTrip{"private_use_of_the_text", "\xee\x82\xa0 main \xef\xa3\xbf"},  // U+E0A0, U+F8FF
        RoundTrip{"last_code_point", "\xf4\x8f\xbf\xbf"}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST(Mapping, OnlyCharactersOutsideSixteenBitsOrPrivateUseAreReplaced) {
    const std::string bmp = "caf\xc3\xa9 \xe4\xbf\xae \xef\xbf\xbd";  // é, 修, U+FFFD
    EXPECT_EQ(to_imgui_text(bmp), bmp);

    const char32_t bug = 0x1F41B;
    // The literal is split so that the hex escape before it does not swallow the b.
    const std::string shown = to_imgui_text("a\xf0\x9f\x90\x9b" "b");
    const std::vector<char32_t> cps = code_points(shown);
    ASSERT_EQ(cps.size(), 3u);
    EXPECT_EQ(cps[0], U'a');
    EXPECT_EQ(cps[2], U'b');
    EXPECT_GE(cps[1], FIRST_STAND_IN);
    EXPECT_LE(cps[1], LAST_STAND_IN);
    EXPECT_EQ(cps[1], stand_in_of(bug));
    EXPECT_EQ(original_character(cps[1]), bug);

    // Two characters never share a stand-in, and a private-use character of
    // the text is itself replaced, so copying back cannot confuse the two.
    to_imgui_text("\xee\x80\x80");  // U+E000
    EXPECT_NE(stand_in_of(0xE000), 0u);
    EXPECT_NE(stand_in_of(0xE000), stand_in_of(bug));
    EXPECT_EQ(original_character(stand_in_of(0xE000)), 0xE000u);
    EXPECT_EQ(original_character(U'x'), U'x');
}

TEST(Mapping, InvalidUtf8GivesTheEmptyText) {
    // Each string is malformed UTF-8, and both directions give the empty text rather than a
    // partial one.
    for (const char* bad : {"bad \xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "cut \xe4\xbf",
                            "\xf0\x9f\x90"}) {
        EXPECT_EQ(to_imgui_text(bad), "") << bad;
        EXPECT_EQ(from_imgui_text(bad), "") << bad;
    }
}

TEST(Mapping, NewCharactersAreNotedOnceInOrder) {
    const size_t before = seen_characters().size();
    to_imgui_text("plain ascii");
    EXPECT_EQ(seen_characters().size(), before);
    // Runic fehu and a flamingo, which no other test uses.
    to_imgui_text("\xe1\x9a\xa0 \xf0\x9f\xa6\xa9 \xe1\x9a\xa0");
    // Fehu appears twice but is noted once, ahead of the flamingo, in order of first appearance;
    // mapping both again adds nothing.
    const std::vector<char32_t>& seen = seen_characters();
    ASSERT_EQ(seen.size(), before + 2);
    EXPECT_EQ(static_cast<unsigned>(seen[before]), 0x16A0u);
    EXPECT_EQ(static_cast<unsigned>(seen[before + 1]), 0x1F9A9u);
    to_imgui_text("\xf0\x9f\xa6\xa9\xe1\x9a\xa0");
    EXPECT_EQ(seen_characters().size(), before + 2);
}

}  // namespace
}  // namespace lorvex::gui
