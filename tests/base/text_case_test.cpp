#include "base/text_case.h"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

TEST(LowerCase, FullUnicodeMapping) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"Fix BUG 42", "fix bug 42"},
        {"\xc3\x89LAN", "\xc3\xa9lan"},                                  // ÉLAN
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},  // ΟΔΟΣ: final sigma
        {"\xce\xa3\xce\x91", "\xcf\x83\xce\xb1"},                        // ΣΑ: sigma not final
        {"\xd0\x9f\xd0\xa0\xd0\x98", "\xd0\xbf\xd1\x80\xd0\xb8"},        // ПРИ
        {"\xc4\xb0", "i\xcc\x87"},                                      // İ grows to two characters
        {"ABCDEF0123", "abcdef0123"},
    };
    for (const Case& c : cases) EXPECT_EQ(lower_case(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace lorvex
