/*
 * Tests for the UTF-8 helpers. Lossy conversion must emit one U+FFFD per maximal ill-formed
 * subpart, and strict validation must reject overlongs, surrogates, values above the Unicode range
 * and cut-short sequences. The single-character decoders must agree with each other and with
 * utf8_sequence_length on every well-formed case. Counting and ASCII detection are checked on
 * empty text, embedded NUL bytes and non-ASCII text.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

// Each replaced subpart is expected as these three bytes.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct LossyCase {
    std::string input;
    std::string expected;
};

// The input is printed escaped so failing byte sequences can be read in the test log.
void PrintTo(const LossyCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.input); }

class Utf8LossyTest : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8LossyTest, ReplacesEachMaximalSubpart) {
    EXPECT_EQ(utf8_lossy(GetParam().input), GetParam().expected);
}

// The embedded NUL case uses an explicit length, so the zero byte is part of the input and must
// pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8LossyTest,
    ::testing::Values(
        LossyCase{"", ""},
        LossyCase{"plain", "plain"},
        LossyCase{"J\xC3\xBCrgen \xF0\x9F\x99\x82", "J\xC3\xBCrgen \xF0\x9F\x99\x82"},
        LossyCase{std::string("a\0b", 3), std::string("a\0b", 3)},
        LossyCase{"J\xFCrgen", "J" + R + "rgen"},
        // A truncated sequence is one subpart; its continuation bytes go with it.
        LossyCase{"a\xF1\x80\x80" "b", "a" + R + "b"},
        LossyCase{"a\xE1\x80", "a" + R},
        // The Unicode Standard's examples.
        LossyCase{"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
                  "a" + R + R + R + "b" + R + "c" + R + R + "d"},
        LossyCase{"\xC0\xAF\xE0\x80\xBF\xF0\x81\x82" "A",
                  R + R + R + R + R + R + R + R + "A"},
        LossyCase{"\xED\xA0\x80\xED\xBF\xBF\xED\xAF" "A",
                  R + R + R + R + R + R + R + R + "A"},
        LossyCase{"\xF4\x91\x92\x93\xFF" "A\x80\xBF" "B",
                  R + R + R + R + R + "A" + R + R + "B"},
        LossyCase{"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF" "A", R + R + R + R + "A"}));

TEST(Utf8, StrictValidation) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
    EXPECT_FALSE(is_valid_utf8("\xE2\x82"));
    EXPECT_EQ(utf8_or_empty("ok \xE2\x82\xAC"), "ok \xE2\x82\xAC");
    // utf8_or_empty keeps the whole input when it is valid and otherwise returns an empty string,
    // with no partial replacement.
    EXPECT_EQ(utf8_or_empty("bad \xFF"), "");
}

TEST(Utf8, DecodesOneCharacterAndItsLength) {
    struct Case {
        std::string bytes;
        // For ill-formed cases, only the zero length is checked and the decoded character is
        // ignored.
        int length;       // 0: ill-formed
        char32_t character;
    };
    const Case cases[] = {
        {"A", 1, U'A'},
        {"\xC3\xBC", 2, U'\u00FC'},
        {"\xE2\x82\xAC", 3, U'\u20AC'},
        {"\xF0\x9F\x99\x82", 4, U'\U0001F642'},
        {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
        {"\xC0\xAF", 0, 0},          // overlong
        {"\xE0\x80\xAF", 0, 0},      // overlong
        {"\xED\xA0\x80", 0, 0},      // surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
        {"\xE2\x82", 0, 0},          // cut short
        {"\x80", 0, 0},              // a continuation byte leads
        {"\xE2\x28\xA1", 0, 0},      // a continuation byte missing
    };
    for (const Case& c : cases) {
        const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
        char32_t decoded = 0;
        EXPECT_EQ(decode_utf8(p, p + c.bytes.size(), decoded), c.length) << c.bytes;
        // The cross-checks below apply only to well-formed input, because decode_valid_utf8 and
        // utf8_sequence_length assume a valid lead.
        if (c.length == 0) continue;
        EXPECT_EQ(decoded, c.character) << c.bytes;
        // A separate pointer is advanced so the distance from p measures how many bytes
        // decode_valid_utf8 consumed.
        const unsigned char* q = p;
        EXPECT_EQ(decode_valid_utf8(q), c.character) << c.bytes;
        EXPECT_EQ(q - p, c.length) << c.bytes;
        EXPECT_EQ(utf8_sequence_length(*p), static_cast<size_t>(c.length)) << c.bytes;
    }
}

TEST(Utf8, CountsCharactersAndSpotsAscii) {
    EXPECT_EQ(utf8_length(""), 0u);
    // The count is in characters, not bytes, so multi-byte sequences count once.
    EXPECT_EQ(utf8_length("J\xC3\xBCrgen \xF0\x9F\x99\x82"), 8u);
    // A byte that starts no sequence still moves a scan on by one.
    EXPECT_EQ(utf8_sequence_length(0x80), 1u);
    EXPECT_EQ(utf8_sequence_length(0xFF), 1u);
    EXPECT_TRUE(all_ascii(""));
    // A NUL byte counts as ASCII; only bytes from 0x80 upward fail.
    EXPECT_TRUE(all_ascii(std::string("a\0~", 3)));
    EXPECT_FALSE(all_ascii("caf\xC3\xA9"));
    EXPECT_FALSE(all_ascii("\x80"));
}

}  // namespace
}  // namespace lorvex
