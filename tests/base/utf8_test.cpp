#include "base/utf8.h"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct LossyCase {
    std::string input;
    std::string expected;
};

void PrintTo(const LossyCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.input); }

class Utf8LossyTest : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8LossyTest, ReplacesEachMaximalSubpart) {
    EXPECT_EQ(utf8_lossy(GetParam().input), GetParam().expected);
}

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
    EXPECT_EQ(utf8_or_empty("bad \xFF"), "");
}

}  // namespace
}  // namespace lorvex
