/*
 * Tests the settings store: how float, uint32_t and bool values are encoded as text and decoded
 * strictly, how text is quoted and escaped, and how the settings file is laid out and parsed. A
 * SettingsStore reads its file when it is built. set_setting changes values in memory, and
 * flush_settings saves them. Tests that check the disk while a store is still alive call
 * wait_for_writer first; the others check only after the store's scope ends. A save writes a
 * temporary file beside the target with write_settings_temp and then puts it in place with
 * replace_settings_file, and the tests check that links, modes, unreadable entries and unchanged
 * values come through as they were. The last groups cover how the data directory is chosen from a
 * SettingsEnvironment and when a periodic save is due.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

#include "support/fixture_repo.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Reads the whole file as raw bytes. A path that can't be opened yields an empty string, because
// nothing is streamed into text.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The map in the file, or an empty one when it cannot be read.
SettingsMap load_settings_file(const fs::path& path) {
    // Failure and an empty map look the same from here, so tests that must tell them apart call
    // read_settings_file directly.
    std::optional<SettingsMap> map = read_settings_file(path);
    return map ? std::move(*map) : SettingsMap{};
}

void write_file(const fs::path& path, std::string_view text) {
    // trunc drops earlier content, so each case in a loop starts from exactly the given bytes.
    // binary keeps CR and NUL bytes as written.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

ino_t inode_of(const fs::path& path) {
    struct stat info {};
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. On
    // failure the zeroed struct gives an inode of 0.
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_ino;
}

// ---------------------------------------------------------------- encodings

TEST(SettingsEncoding, FloatTexts) {
    // Every text is fixed-point with no exponent, and integral values end in ".0". The digits are
    // the shortest that read back, so 0.1f gives "0.1" and the float maximum gives 34028235
    // followed by zeros. NaN of either sign gives "NaN".
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {300.0f, "300.0"},
        {200.0f, "200.0"},
        {0.5f, "0.5"},
        {1e-7f, "0.0000001"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {0.1f, "0.1"},
        {-2.75f, "-2.75"},
        {123.25f, "123.25"},
        {16777216.0f, "16777216.0"},
        {1e10f, "10000000000.0"},
        {1e38f, "100000000000000000000000000000000000000.0"},
        {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000.0"},
        {std::numeric_limits<float>::denorm_min(),
         "0.000000000000000000000000000000000000000000001"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    // The case text is streamed after the check so that a failure names its case.
    for (const auto& c : cases) EXPECT_EQ(encode_setting(c.value), c.text) << c.text;
}

TEST(SettingsEncoding, EveryFloatTextReadsBackAsTheSameValue) {
    // A spread of bit patterns over all exponents, both signs.
    uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        // A linear congruential step. Its bits are reinterpreted as a float, so the values spread
        // over signs, exponents and subnormals, and many of them are NaNs.
        state = state * 1664525u + 1013904223u;
        float value = std::bit_cast<float>(state);
        std::string text = encode_setting(value);
        // No text may carry an exponent marker, not even for the smallest subnormals or the
        // largest finite values.
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        std::optional<float> back = decode_setting<float>(text);
        ASSERT_TRUE(back.has_value()) << text;
        // NaNs aren't compared by bits: only a NaN has to come back, so sign and payload may
        // differ. FloatTexts gives "NaN" for a negative NaN too.
        if (std::isnan(value)) {
            EXPECT_TRUE(std::isnan(*back));
        } else {
            // Comparing bit patterns tells -0.0 from 0.0, which == would treat as equal.
            ASSERT_EQ(std::bit_cast<uint32_t>(*back), state) << text;
            // Integral values, and only they, end in ".0".
            bool integral = !std::isinf(value) && value == std::trunc(value);
            // At least one character must come before ".0", so "0.0" (size 3) counts.
            bool has_point_zero = text.size() > 2 && text.ends_with(".0");
            // Infinities take no part in this check; their texts are "inf" and "-inf".
            if (!std::isinf(value)) {
                EXPECT_EQ(integral, has_point_zero) << text;
            }
        }
    }
}

// Integers are plain decimal, with no sign or padding, over the full uint32_t range. Booleans are
// lowercase words.
TEST(SettingsEncoding, IntegerAndBooleanTexts) {
    EXPECT_EQ(encode_setting(uint32_t{0}), "0");
    EXPECT_EQ(encode_setting(uint32_t{3}), "3");
    EXPECT_EQ(encode_setting(uint32_t{99}), "99");
    EXPECT_EQ(encode_setting(uint32_t{4294967295u}), "4294967295");
    EXPECT_EQ(encode_setting(true), "true");
    EXPECT_EQ(encode_setting(false), "false");
}

TEST(SettingsEncoding, TypedReads) {
    // Reading a uint32_t allows surrounding white space. Any sign (even "-0"), a fraction, a hex
    // prefix, inner space, empty text or a value above 4294967295 gives nullopt.
    const struct {
        const char* text;
        std::optional<uint32_t> value;
    } integers[] = {
        {"3", 3u},          {" 42\t", 42u},     {"250", 250u},      {"0", 0u},
        {"4294967295", 4294967295u},            {"4294967296", std::nullopt},
        {"-1", std::nullopt},                   {"-0", std::nullopt},
        {"+3", std::nullopt},                   {"1.5", std::nullopt},
        {"3.0", std::nullopt},                  {"three", std::nullopt},
        {"", std::nullopt},                     {" ", std::nullopt},
        {"3 4", std::nullopt},                  {"0x10", std::nullopt},
    };
    for (const auto& c : integers) EXPECT_EQ(decode_setting<uint32_t>(c.text), c.value) << c.text;

    // Only the exact lowercase words are booleans, with surrounding white space allowed; other
    // cases and 0 or 1 are rejected.
    const struct {
        const char* text;
        std::optional<bool> value;
    } booleans[] = {
        {"true", true},           {"false", false},        {" true\n", true},
        {"True", std::nullopt},   {"TRUE", std::nullopt},  {"1", std::nullopt},
        {"0", std::nullopt},      {"yes", std::nullopt},   {"", std::nullopt},
        {"truex", std::nullopt},
    };
    for (const auto& c : booleans) EXPECT_EQ(decode_setting<bool>(c.text), c.value) << c.text;

    // A float may be read from an integer or an exponent form even though the encoder never writes
    // one. "1e99" is out of range and is rejected rather than turned into infinity. Trailing junk,
    // a comma as the decimal mark and a doubled sign all fail.
    const struct {
        const char* text;
        std::optional<float> value;
    } floats[] = {
        {"300", 300.0f},          {"300.0", 300.0f},       {" 0.5 ", 0.5f},
        {"-2.75", -2.75f},        {"0.0000001", 1e-7f},    {"1e3", 1000.0f},
        {"inf", std::numeric_limits<float>::infinity()},
        {"-inf", -std::numeric_limits<float>::infinity()},
        {"abc", std::nullopt},    {"1.5x", std::nullopt},  {"", std::nullopt},
        {"1,5", std::nullopt},    {"--1", std::nullopt},   {"1e99", std::nullopt},
    };
    for (const auto& c : floats) EXPECT_EQ(decode_setting<float>(c.text), c.value) << c.text;

    // NaN and -0.0 are checked apart, because EXPECT_EQ on optional<float> compares with ==: NaN
    // equals nothing, and -0.0 equals 0.0.
    std::optional<float> nan = decode_setting<float>("NaN");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
    std::optional<float> negative_zero = decode_setting<float>("-0.0");
    ASSERT_TRUE(negative_zero.has_value());
    EXPECT_TRUE(std::signbit(*negative_zero));
}

// ------------------------------------------------------------------ quoting

TEST(SettingsQuoting, EscapesAndReadsBack) {
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"it's", "\"it\\'s\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"caf\u00e9 \u65e5\u672c \U0001F600", "\"caf\u00e9 \u65e5\u672c \U0001F600\""},
        {"e\u0301", "\"e\\u{301}\""},           // combining acute accent
        {"\u0301start", "\"\\u{301}start\""},   // a mark right after the quote
        {"bell\x07", "\"bell\\u{7}\""},
        {"del\x7f", "\"del\\u{7f}\""},
        {"nel\u0085", "\"nel\\u{85}\""},
        {"zw\u200bsp", "\"zw\\u{200b}sp\""},    // format character
        {"nb\u00a0sp", "\"nb\\u{a0}sp\""},
        {"ls\u2028", "\"ls\\u{2028}\""},
        {"pua\U000F0000", "\"pua\\u{f0000}\""},
    };
    // Each quoted form is parsed back too: parse_quoted must return the original text and move pos
    // just past the closing quote, which here is the end of the string.
    for (const auto& c : cases) {
        EXPECT_EQ(quote_setting_text(c.text), c.quoted) << c.quoted;
        size_t pos = 0;
        std::optional<std::string> back = parse_quoted(c.quoted, pos);
        ASSERT_TRUE(back.has_value()) << c.quoted;
        EXPECT_EQ(*back, c.text) << c.quoted;
        EXPECT_EQ(pos, c.quoted.size());
    }
}

TEST(SettingsQuoting, InvalidUtf8IsWrittenAsReplacementCharacter) {
    // A byte that is not valid UTF-8 becomes U+FFFD, so such text does not come back unchanged.
    EXPECT_EQ(quote_setting_text("a\xff" "b"), "\"a\\u{fffd}b\"");
}

TEST(SettingsQuoting, RejectsMalformedQuotedText) {
    const char* cases[] = {
        "plain",       "\"unterminated",  "\"bad \\x escape\"", "\"trailing \\",
        "\"\\u{}\"",   "\"\\u{110000}\"", "\"\\u{d800}\"",      "\"\\u{1234567}\"",
        "\"\\u{12\"",  "\"\\u12\"",       "\"\\u{g}\"",         "",
    };
    for (const char* text : cases) {
        size_t pos = 0;
        EXPECT_FALSE(parse_quoted(text, pos).has_value()) << text;
        EXPECT_EQ(pos, 0u);
    }
    size_t pos = 0;
    // Uppercase hex is accepted on read, and two escapes in a row decode to their two code points.
    EXPECT_EQ(parse_quoted("\"\\u{1F600}\\u{E9}\"", pos), "\U0001F600\u00e9");
}

// ---------------------------------------------------------------- file text

TEST(SettingsFile, LayoutOfEmptyAndFilledMaps) {
    // An empty map is "{}" on one line. Otherwise each entry sits on its own line, indented four
    // spaces, with a comma after every entry including the last.
    EXPECT_EQ(format_settings_file({}), "{}");
    EXPECT_EQ(format_settings_file({{"a", "1"}}), "{\n    \"a\": \"1\",\n}");
}

TEST(SettingsFile, ReadsOtherLayouts) {
    // Every layout below must give the same map: entry order and white space (space, tab, CR, LF)
    // don't matter, and a trailing comma is optional.
    const SettingsMap expected = {{"a", "1"}, {"b", "two"}};
    const char* texts[] = {
        "{\n    \"a\": \"1\",\n    \"b\": \"two\",\n}",
        "{\n    \"b\": \"two\",\n    \"a\": \"1\",\n}",
        "{\"a\":\"1\",\"b\":\"two\"}",
        "{\"a\": \"1\", \"b\": \"two\",}",
        "\r\n\t{ \"b\"\t:\r\n\"two\" ,\n\n\"a\" : \"1\" }\n\n",
        "{\n  \"a\": \"0\",\n  \"a\": \"1\",\n  \"b\": \"two\"\n}",  // the last of a key wins
    };
    for (const char* text : texts) {
        std::optional<SettingsMap> map = parse_settings_file(text);
        ASSERT_TRUE(map.has_value()) << text;
        EXPECT_EQ(*map, expected) << text;
    }
    EXPECT_EQ(parse_settings_file("{}"), SettingsMap{});
    EXPECT_EQ(parse_settings_file("  { \n }  "), SettingsMap{});
}

TEST(SettingsFile, MalformedTextsGiveAnEmptyMap) {
    TempDir dir;
    const fs::path path = dir.path() / "settings";
    // Any text that isn't a single object of string keys and string values, with nothing after it,
    // makes parse_settings_file return nullopt. The file then loads as empty, never as the entries
    // that came before the error.
    const std::string texts[] = {
        "",
        "   ",
        "{",
        "{\n    \"a\": \"1\",\n",
        "{\n    \"a\": \"1\",\n    \"b\": \"tw",
        "{a: \"1\"}",
        "{\"a\": 1}",
        "{\"a\": true}",
        "{\"a\" \"1\"}",
        "{\"a\": \"1\",,}",
        "{,}",
        "{\"a\": \"1\"} trailing",
        "[\"a\", \"1\"]",
        "{\"a\": \"\\q\"}",
        "{\"a\": \"\xff\xfe\"}",
        std::string("\x00\x01\xff\xfe{\x80\x9f", 8),
        std::string("{\"a\":\0\"1\"}", 10),
    };
    // Each text is checked twice: as a string, and as a file at the same path, which trunc
    // overwrites on every round.
    for (const std::string& text : texts) {
        EXPECT_FALSE(parse_settings_file(text).has_value()) << text;
        write_file(path, text);
        EXPECT_TRUE(load_settings_file(path).empty()) << text;
    }
    // A missing path and a directory both load as empty too.
    EXPECT_TRUE(load_settings_file(dir.path() / "missing").empty());
    EXPECT_TRUE(load_settings_file(dir.path()).empty());  // a directory
}

TEST(SettingsFile, MapWithAwkwardTextsRoundTripsThroughTheFile) {
    TempDir dir;
    const fs::path path = dir.path() / "settings";
    // Keys and values may hold quotes, backslashes, line feeds, CR, a leading combining mark, tabs
    // or NUL, or be empty. All of them must survive a write and a read unchanged.
    const SettingsMap map = {
        {"quote\"key", "back\\slash"},
        {"multi\nline", "value with\nline feeds\r\n"},
        {"e\u0301", "\u0301 mark first"},
        {"tab\tand 'single'", std::string("nul\0end", 7)},
        {"", ""},
    };
    write_settings_file(path, map);
    EXPECT_EQ(load_settings_file(path), map);
}

// -------------------------------------------------------------------- store

TEST(SettingsStore, FirstSaveWritesTheDefaultFile) {
    TempDir dir;
    const fs::path path = dir.path() / "settings";
    {
        // A store on a missing file starts empty and unchanged. Setting new keys marks it changed,
        // and flush_settings clears the mark.
        SettingsStore store(path);
        EXPECT_TRUE(store.map().empty());
        EXPECT_FALSE(store.changed());
        store.set_setting("diff_panel_height", 300.0f);
        store.set_setting("file_list_width", 200.0f);
        store.set_setting("diff_context", uint32_t{3});
        store.set_setting("diff_ignore_ws", false);
        EXPECT_TRUE(store.changed());
        store.flush_settings();
        EXPECT_FALSE(store.changed());
    }
    const std::string text = read_file(path);
    ASSERT_TRUE(text.starts_with("{\n"));
    ASSERT_TRUE(text.ends_with(",\n}"));
    std::multiset<std::string> lines;
    // Entry order in the file is not fixed here, so lines are compared as a multiset. substr(2,
    // size - 3) drops the leading "{\n" and the closing "}", which leaves each entry line with its
    // trailing comma.
    std::istringstream body(text.substr(2, text.size() - 3));
    for (std::string line; std::getline(body, line);) lines.insert(line);
    const std::multiset<std::string> expected = {
        "    \"diff_context\": \"3\",",
        "    \"diff_ignore_ws\": \"false\",",
        "    \"diff_panel_height\": \"300.0\",",
        "    \"file_list_width\": \"200.0\",",
    };
    EXPECT_EQ(lines, expected);
}

TEST(SettingsStore, EveryValueKindRoundTripsThroughTheFile) {
    TempDir dir;
    const fs::path path = dir.path() / "settings";
    // Values that need many digits or sit at the ends of the range (123.456f, 3.4e38f, the
    // subnormal 1e-45f), both infinities and -0.0 must all come back bit for bit.
    const float floats[] = {300.0f,  0.5f,  1e-7f, -0.0f, 123.456f,
                            3.4e38f, 1e-45f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    const uint32_t integers[] = {0, 3, 99, 4294967295u};
    {
        SettingsStore store(path);
        for (size_t i = 0; i < std::size(floats); ++i)
            store.set_setting(std::string("f").append(std::to_string(i)), floats[i]);
        for (size_t i = 0; i < std::size(integers); ++i)
            store.set_setting(std::string("u").append(std::to_string(i)), integers[i]);
        store.set_setting("yes", true);
        store.set_setting("no", false);
        // NaN is checked apart below, because its bits need not survive.
        store.set_setting("nan", std::numeric_limits<float>::quiet_NaN());
        store.flush_settings();
    }
    // A fresh store on the same path reads what the first one saved when its scope ended.
    SettingsStore store(path);
    for (size_t i = 0; i < std::size(floats); ++i) {
        std::optional<float> value = store.get_setting<float>("f" + std::to_string(i));
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(std::bit_cast<uint32_t>(*value), std::bit_cast<uint32_t>(floats[i]));
    }
    for (size_t i = 0; i < std::size(integers); ++i)
        EXPECT_EQ(store.get_setting<uint32_t>("u" + std::to_string(i)), integers[i]);
    EXPECT_EQ(store.get_setting<bool>("yes"), true);
    EXPECT_EQ(store.get_setting<bool>("no"), false);
    std::optional<float> nan = store.get_setting<float>("nan");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
    EXPECT_EQ(store.get_setting<bool>("missing"), std::nullopt);
    // A stored "true" is not a uint32_t: reading it as the wrong kind gives nullopt, not a
    // converted value.
    EXPECT_EQ(store.get_setting<uint32_t>("yes"), std::nullopt);  // wrong kind
}

TEST(SettingsStore, StoredTextsAreReadStrictlyAndRewrittenInTheirOwnEncoding) {
    TempDir dir;
    const fs::path path = dir.path() / "settings";
    // The file is hand-written, and its texts are not in the encoder's own form. "300" still reads
    // as a float, "True" is no boolean, and "1" is a float but not a boolean.
    write_file(path,
               "{\"diff_context\": \"250\", \"diff_panel_height\": \"300\",\n"
               " \"diff_ignore_ws\": \"True\", \"file_list_width\": \"1\",\n"
               " \"other\": \"kept \\\"as\\\" is\"}");
    {
        SettingsStore store(path);
        // The caller clamps the context count to 99.
        std::optional<uint32_t> context = store.get_setting<uint32_t>("diff_context");
        ASSERT_EQ(context, 250u);
        uint32_t clamped = std::min<uint32_t>(*context, 99);
        EXPECT_EQ(store.get_setting<float>("diff_panel_height"), 300.0f);
        EXPECT_EQ(store.get_setting<bool>("diff_ignore_ws"), std::nullopt);
        EXPECT_EQ(store.get_setting<bool>("file_list_width"), std::nullopt);
        EXPECT_EQ(store.get_setting<float>("file_list_width"), 1.0f);

        // The file ends up holding "300.0" even though "300" read as the same float. This shows
        // that stored text, not the decoded value, decides what is written.
        store.set_setting("diff_panel_height", 300.0f);
        store.set_setting("file_list_width", 200.0f);
        store.set_setting("diff_context", clamped);
        store.set_setting("diff_ignore_ws", false);
        EXPECT_TRUE(store.changed());
        store.flush_settings();
    }
    // The unknown key "other" survives the rewrite. The raw-text check below shows it re-quoted in
    // the writer's own layout.
    const SettingsMap expected = {
        {"diff_context", "99"},         {"diff_ignore_ws", "false"},
        {"diff_panel_height", "300.0"}, {"file_list_width", "200.0"},
        {"other", "kept \"as\" is"},
    };
    EXPECT_EQ(load_settings_file(path), expected);
    EXPECT_NE(read_file(path).find("    \"other\": \"kept \\\"as\\\" is\",\n"), std::string::npos);
}

TEST(SettingsStore, UnchangedValuesNeverRewriteTheFile) {
    TempDir dir;
    const fs::path path = dir.path() / "settings";
    // Not in the writer's own layout: any rewrite would change these bytes.
    const std::string original =
        "{ \"diff_context\":\"3\", \"diff_ignore_ws\":\"false\",\n"
        "  \"diff_panel_height\":\"300.0\", \"file_list_width\":\"200.0\", \"x\":\"y\" }";
    write_file(path, original);
    // The inode shows a replacement by rename even if the new bytes happened to match the old
    // ones.
    const ino_t inode = inode_of(path);
    {
        SettingsStore store(path);
        for (int save = 0; save < 3; ++save) {
            store.set_setting("diff_panel_height", 300.0f);
            store.set_setting("file_list_width", 200.0f);
            store.set_setting("diff_context", uint32_t{3});
            store.set_setting("diff_ignore_ws", false);
            // Each value encodes to exactly the text the file already holds, so no call marks the
            // store changed and no flush has anything to write.
            EXPECT_FALSE(store.changed());
            store.flush_settings();
        }
    }
    EXPECT_EQ(read_file(path), original);
    EXPECT_EQ(inode_of(path), inode);
}

TEST(SettingsStore, AChangedValueIsWrittenOnce) {
    TempDir dir;
    const fs::path path = dir.path() / "settings";
    SettingsStore store(path);
    store.set_setting("diff_context", uint32_t{5});
    store.flush_settings();
    // The store is still alive and the file is read right after the flush, so the test waits for
    // the write to finish.
    store.wait_for_writer();
    EXPECT_EQ(read_file(path), "{\n    \"diff_context\": \"5\",\n}");

    // Later saves with the same value leave the file alone, even when
    // someone else has since changed it.
    write_file(path, "marker");
    store.set_setting("diff_context", uint32_t{5});
    store.flush_settings();
    store.wait_for_writer();
    EXPECT_EQ(read_file(path), "marker");
}

TEST(SettingsStore, FlushesAreWrittenInOrder) {
    TempDir dir;
    const fs::path path = dir.path() / "settings";
    {
        SettingsStore store(path);
        // Twenty changes, each followed by a flush. The file read after the scope must hold 20,
        // the last value, so no earlier write may land after a later one.
        for (uint32_t value = 1; value <= 20; ++value) {
            store.set_setting("n", value);
            store.flush_settings();
        }
    }
    EXPECT_EQ(SettingsStore(path).get_setting<uint32_t>("n"), 20u);
}

TEST(SettingsStore, WriteFailuresAreSilentAndRetriedAfterTheNextChange) {
    TempDir dir;
    const fs::path blocker = dir.path() / "blocker";
    // A regular file named blocker stands where the settings directory would be, so creating
    // blocker/settings can't succeed.
    write_file(blocker, "a file where the directory should be");
    {
        SettingsStore store(blocker / "settings");
        store.set_setting("a", true);
        store.flush_settings();
        store.wait_for_writer();
        // The failure isn't reported: flush_settings returns normally and nothing is created.
        EXPECT_FALSE(fs::exists(blocker / "settings"));
        store.flush_settings();  // nothing changed since: nothing to write
    }
    // A missing directory is created by the writer.
    const fs::path nested = dir.path() / "gone" / "deeper" / "settings";
    write_settings_file(nested, {{"a", "b"}});
    EXPECT_EQ(load_settings_file(nested), (SettingsMap{{"a", "b"}}));
}

TEST(SettingsStore, ACrashBetweenWritingAndRenamingLeavesTheOldFile) {
    TempDir dir;
    const fs::path path = dir.path() / "settings";
    const SettingsMap old_map = {{"diff_context", "7"}, {"unknown", "kept"}};
    write_settings_file(path, old_map);
    const std::string old_text = read_file(path);

    const SettingsMap new_map = {{"diff_context", "8"}};
    // First half of a save: the new map goes into a fresh file beside the target, whose path is
    // returned, and the target is untouched.
    std::optional<fs::path> temp = write_settings_temp(path, new_map);
    ASSERT_TRUE(temp.has_value());
    EXPECT_EQ(temp->parent_path(), path.parent_path());
    EXPECT_NE(*temp, path);
    // The process dies here: the old file is whole and still read as before.
    EXPECT_EQ(read_file(path), old_text);
    EXPECT_EQ(SettingsStore(path).map(), old_map);

    // Second half: the temp is moved onto the target, so the temp's own name is gone afterwards.
    ASSERT_TRUE(replace_settings_file(*temp, path));
    EXPECT_EQ(load_settings_file(path), new_map);
    EXPECT_FALSE(fs::exists(*temp));
    // Nothing else is left behind in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(SettingsStore, ALinkedSettingsFileStaysALink) {
    TempDir dir;
    fs::create_directories(dir.path() / "dotfiles");
    fs::create_directories(dir.path() / "data");
    const fs::path target = dir.path() / "dotfiles" / "lorvex-settings";
    const fs::path link = dir.path() / "data" / "settings";
    write_file(target, "{}");
    // The link text is relative to the link's own directory, data, so it reaches
    // dotfiles/lorvex-settings.
    fs::create_symlink("../dotfiles/lorvex-settings", link);
    {
        SettingsStore store(link);
        store.set_setting("diff_context", uint32_t{4});
        store.flush_settings();
    }
    // A save writes through to the target; it doesn't put a regular file in place of the link.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(target), "{\n    \"diff_context\": \"4\",\n}");
}

// ------------------------------------------------ what cannot be read stays

// What stands at the settings path, to tell that nothing replaced it.
struct Entry {
    // Type and mode come from symlink_status, so a link is described as itself and not as what it
    // points to.
    fs::file_type type = fs::file_type::none;
    std::string link;     // a link's own text
    std::string content;  // a regular file's bytes
    fs::perms mode = fs::perms::none;
    // The defaulted == compares all four fields, so a change to type, link text, bytes or mode
    // makes two entries differ.
    bool operator==(const Entry&) const = default;
};

Entry entry_at(const fs::path& path) {
    Entry e;
    // The error_code overloads mean a missing path gives an Entry instead of an exception.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    e.type = status.type();
    e.mode = status.permissions();
    if (e.type == fs::file_type::symlink) e.link = fs::read_symlink(path, error).string();
    // Only regular files are read; reading a FIFO or a device could block or never end.
    if (e.type == fs::file_type::regular) e.content = read_file(path);
    return e;
}

// A store on `path` that is asked to save a changed value: it must keep the
// file as it found it, and keep the value in memory.
void save_into_store_that_cannot_read(const fs::path& path) {
    SettingsStore store(path);
    EXPECT_TRUE(store.map().empty());
    // keeps_file is true when the store could not read its path and will leave the entry as it
    // found it.
    EXPECT_TRUE(store.keeps_file());
    store.set_setting("diff_context", uint32_t{9});
    store.flush_settings();
    store.wait_for_writer();
    // The value can still be read from memory, though nothing was written.
    EXPECT_EQ(store.get_setting<uint32_t>("diff_context"), 9u);
}

TEST(SettingsStore, WhatIsNotAReadableFileIsNeitherWaitedOnNorReplaced) {
    // A FIFO without a writer would block an open for reading; /dev/zero
    // never ends. The alarm ends the test instead of a hang.
    alarm(60);
    TempDir dir;
    // The value alone is MAX_SETTINGS_FILE_SIZE bytes, so the braces, key and quotes push the file
    // over the limit.
    const std::string big = "{\n    \"diff_context\": \"" + std::string(MAX_SETTINGS_FILE_SIZE, '5') + "\",\n}";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"directory", [](const fs::path& p) { fs::create_directory(p); }},
        {"link to a directory", [&](const fs::path& p) { fs::create_directory_symlink(dir.path(), p); }},
        {"file over the size limit", [&](const fs::path& p) { write_file(p, big); }},
        {"link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own path, so what one leaves behind can't affect the next.
        const fs::path path = dir.path() / ("settings" + std::to_string(n++));
        c.make(path);
        const Entry before = entry_at(path);
        // read_settings_file must give nullopt for each of these, without blocking on the FIFO or
        // reading /dev/zero without end.
        EXPECT_FALSE(read_settings_file(path).has_value());
        save_into_store_that_cannot_read(path);
        // The entry must keep its kind, link text, content and mode through the save.
        EXPECT_EQ(entry_at(path), before);
    }
    // A file of exactly the limit is still read.
    const fs::path at_limit = dir.path() / "at-limit";
    std::string text = "{\"a\": \"\"}";
    // Inserting at size - 2 puts the x's between the value's two quotes. The text starts at 9
    // bytes, so the value ends up MAX_SETTINGS_FILE_SIZE - 9 bytes long.
    text.insert(text.size() - 2, MAX_SETTINGS_FILE_SIZE - text.size(), 'x');
    write_file(at_limit, text);
    ASSERT_EQ(fs::file_size(at_limit), MAX_SETTINGS_FILE_SIZE);
    const std::optional<SettingsMap> read = read_settings_file(at_limit);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->at("a").size(), MAX_SETTINGS_FILE_SIZE - 9);
    // Cancels the pending alarm so it can't fire during a later test.
    alarm(0);
}

TEST(SettingsStore, AFileThatBecameUnreadableAfterStartIsLeftAtTheSave) {
    alarm(60);
    TempDir dir;
    const std::string big = "{\n    \"diff_context\": \"" + std::string(MAX_SETTINGS_FILE_SIZE, '5') + "\",\n}";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"grown past the size limit", [&](const fs::path& p) { write_file(p, big); }},
        {"replaced by a fifo", [](const fs::path& p) {
             fs::remove(p);
             ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir.path() / ("settings" + std::to_string(n++));
        write_file(path, "{\n    \"diff_context\": \"7\",\n}");
        SettingsStore store(path);
        // The store read a valid file when it was built, so it doesn't keep the file and a save
        // would normally replace it.
        ASSERT_FALSE(store.keeps_file());
        // The entry changes after the store has read it, and the save must leave the new entry
        // alone.
        c.make(path);
        const Entry before = entry_at(path);
        store.set_setting("diff_context", uint32_t{9});
        store.flush_settings();
        store.wait_for_writer();
        EXPECT_EQ(entry_at(path), before);
        // Also when it changes between the two steps of a write.
        write_file(dir.path() / "late", "{}");
        // The temp is written while 'late' is still a readable file. The change then lands before
        // replace_settings_file, which must refuse, keep the new entry and remove its temp.
        std::optional<fs::path> temp = write_settings_temp(dir.path() / "late", {{"a", "b"}});
        ASSERT_TRUE(temp.has_value());
        c.make(dir.path() / "late");
        const Entry late = entry_at(dir.path() / "late");
        EXPECT_FALSE(replace_settings_file(*temp, dir.path() / "late"));
        EXPECT_EQ(entry_at(dir.path() / "late"), late);
        EXPECT_FALSE(fs::exists(*temp));
        // Removed so that the next case can write 'late' afresh; writing to a leftover FIFO would
        // block.
        fs::remove(dir.path() / "late");
    }
    alarm(0);
}

TEST(SettingsStore, TheTemporaryFileIsNewAndItsNameCannotBeForeseen) {
    TempDir dir;
    const fs::path path = dir.path() / "settings";
    write_file(path, "{}");
    // Hard links to a file of someone else's at the names a save might
    // have used before: none of them is written through.
    const fs::path victim = dir.path() / "victim";
    write_file(victim, "precious");
    // Each of these names, built from the target with the pid or a fixed suffix, becomes a hard
    // link to victim before any save runs.
    for (const std::string& name : {path.string() + "." + std::to_string(getpid()) + ".tmp",
                                    path.string() + ".tmp", path.string() + "~"})
        ASSERT_EQ(::link(victim.c_str(), name.c_str()), 0) << name;
    std::set<fs::path> temps;
    for (int i = 0; i < 3; ++i) {
        std::optional<fs::path> temp = write_settings_temp(path, {{"n", std::to_string(i)}});
        ASSERT_TRUE(temp.has_value());
        EXPECT_EQ(temp->parent_path(), path.parent_path());
        // A link count of 1 shows the temp is a newly created file, not one of the links to
        // victim, which now has four names.
        EXPECT_EQ(fs::hard_link_count(*temp), 1u);
        temps.insert(*temp);
        ASSERT_TRUE(replace_settings_file(*temp, path));
    }
    // Three saves used three different temp names.
    EXPECT_EQ(temps.size(), 3u);
    {
        SettingsStore store(path);
        store.set_setting("diff_context", uint32_t{5});
        store.flush_settings();
    }
    EXPECT_EQ(read_file(victim), "precious");
    // The store read n = 2 from the last replace and added diff_context to it.
    EXPECT_EQ(load_settings_file(path), (SettingsMap{{"n", "2"}, {"diff_context", "5"}}));
}

// Takes away the capabilities by which root reads any file, so that this
// process is refused a file of mode 000 as any other user is.
bool drop_file_read_override() {
    // Version 3 of the capability API uses two 32-bit data words, hence the array of two. A pid of
    // 0 in the header means this process.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        // Capability cap sits in word cap / 32 at bit cap % 32. It is cleared from permitted as
        // well as effective, so it can't be raised again.
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    return syscall(SYS_capset, &header, data) == 0;
}

TEST(SettingsStore, AFileThisProcessMayNotReadIsKeptAsItIs) {
    TempDir dir;
    const fs::path path = dir.path() / "settings";
    write_file(path, "{\n    \"diff_context\": \"7\",\n    \"mine\": \"precious\",\n}");
    // Mode 000 refuses reading to any process without a read override.
    fs::permissions(path, fs::perms::none);
    const Entry before = entry_at(path);
    // In a child: the store is opened where the open is really refused.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves with _exit rather than returning, so it doesn't run the rest of gtest or
    // its exit handlers.
    if (child == 0) {
        // Exit codes tell the parent which step failed: 2 if the capabilities could not be
        // dropped, 3 if the open wasn't refused with EACCES, 4 if the store read something or
        // would replace the file, 5 if the value didn't stay in memory.
        if (getuid() == 0 && !drop_file_read_override()) _exit(2);
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd >= 0 || errno != EACCES) _exit(3);
        SettingsStore store(path);
        if (!store.keeps_file() || !store.map().empty()) _exit(4);
        store.set_setting("diff_context", uint32_t{9});
        store.flush_settings();
        store.wait_for_writer();
        _exit(store.get_setting<uint32_t>("diff_context") == 9u ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Checked from the parent once the child has saved, so the save in the child must have left
    // the entry unchanged.
    EXPECT_EQ(entry_at(path), before);
}

TEST(SettingsStore, AReplacedFileKeepsItsModeAndItsOtherKeys) {
    TempDir dir;
    // Root may read a file of mode 000: it is then replaced like any other,
    // and stays 000.
    for (fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                           fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                           fs::perms::owner_read, fs::perms::none}) {
        // The mode's integer value gives each case its own path.
        const fs::path path = dir.path() / ("settings" + std::to_string(static_cast<int>(mode)));
        write_file(path, "{\n    \"mine\": \"precious\",\n}");
        fs::permissions(path, mode);
        if (!read_settings_file(path)) continue;  // not root: the case above
        {
            SettingsStore store(path);
            EXPECT_FALSE(store.keeps_file());
            store.set_setting("diff_context", uint32_t{9});
            store.flush_settings();
        }
        // The replaced file keeps its old mode, even 000 or owner-read-only, instead of taking the
        // mode of a newly made file.
        EXPECT_EQ(fs::status(path).permissions(), mode);
        EXPECT_EQ(load_settings_file(path), (SettingsMap{{"mine", "precious"}, {"diff_context", "9"}}));
    }
}

TEST(SettingsStore, ADanglingLinkStaysALinkAndItsTargetIsWritten) {
    TempDir dir;
    fs::create_directories(dir.path() / "data");
    // Relative and absolute, one hop and two; the last target is missing.
    struct Case {
        const char* what;
        std::vector<std::string> hops;  // each link's text, from the settings path on
        fs::path target;
    };
    const Case cases[] = {
        {"relative", {"../dotfiles/lorvex"}, dir.path() / "dotfiles" / "lorvex"},
        {"absolute", {(dir.path() / "elsewhere").string()}, dir.path() / "elsewhere"},
        {"two hops", {"middle", "../last"}, dir.path() / "last"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path link = dir.path() / "data" / "settings";
        // Links from the previous case are removed first; fs::remove returns false without error
        // when a path doesn't exist.
        fs::remove(link);
        fs::remove(dir.path() / "data" / "middle");
        fs::create_symlink(c.hops[0], link);
        if (c.hops.size() > 1) fs::create_symlink(c.hops[1], dir.path() / "data" / "middle");
        {
            SettingsStore store(link);
            // A dangling link is not an entry to keep, so the save goes ahead.
            EXPECT_FALSE(store.keeps_file());
            store.set_setting("diff_context", uint32_t{4});
            store.flush_settings();
        }
        EXPECT_TRUE(fs::is_symlink(link));
        // The link's own text is unchanged, so it wasn't replaced by a new link either.
        EXPECT_EQ(fs::read_symlink(link), c.hops[0]);
        // The missing target is created with the saved content, even where its directory (dotfiles
        // in the relative case) didn't exist before.
        EXPECT_EQ(read_file(c.target), "{\n    \"diff_context\": \"4\",\n}");
        EXPECT_EQ(SettingsStore(link).get_setting<uint32_t>("diff_context"), 4u);
    }
}

// ----------------------------------------------------------------- location

std::optional<std::string> none_string() { return std::nullopt; }

// Builds a fixed environment. user_database_home is a callback, so a test can count through
// user_lookups how often it is asked.
SettingsEnvironment environment(std::optional<std::string> xdg, std::optional<std::string> home,
                                std::optional<std::string> user_home, int* user_lookups = nullptr) {
    SettingsEnvironment env;
    env.xdg_data_home = std::move(xdg);
    env.home = std::move(home);
    // Both are captured by value, so the callback stays valid after this returns; the counter it
    // points to must outlive every call.
    env.user_database_home = [user_home, user_lookups] {
        if (user_lookups != nullptr) ++*user_lookups;
        return user_home;
    };
    return env;
}

TEST(SettingsLocation, DataDirectoryRules) {
    // none is nullopt_t, which converts to each of the optional parameters.
    const auto none = std::nullopt;
    // An absolute XDG_DATA_HOME gives XDG_DATA_HOME/app. Otherwise the result is
    // home/.local/share/app, with HOME used when non-empty and the user database otherwise. With
    // no non-empty home the result is nullopt, even when a relative XDG_DATA_HOME is set.
    const struct {
        const char* name;
        SettingsEnvironment env;
        std::optional<fs::path> directory;
    } cases[] = {
        {"absolute XDG_DATA_HOME", environment("/data/xdg", "/home/u", "/etc/u"), "/data/xdg/lorvex"},
        {"absolute XDG_DATA_HOME without any home", environment("/data/xdg", none, none),
         "/data/xdg/lorvex"},
        {"relative XDG_DATA_HOME", environment("data/xdg", "/home/u", "/etc/u"),
         "/home/u/.local/share/lorvex"},
        {"empty XDG_DATA_HOME", environment("", "/home/u", "/etc/u"), "/home/u/.local/share/lorvex"},
        {"no XDG_DATA_HOME", environment(none, "/home/u", "/etc/u"), "/home/u/.local/share/lorvex"},
        {"empty HOME", environment(none, "", "/etc/u"), "/etc/u/.local/share/lorvex"},
        {"no HOME", environment("rel", none, "/etc/u"), "/etc/u/.local/share/lorvex"},
        {"no home at all", environment(none, none, none), none},
        {"empty home everywhere", environment("relative", "", ""), none},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_directory("lorvex", c.env), c.directory) << c.name;
}

TEST(SettingsLocation, UserDatabaseIsAskedOnlyWithoutHome) {
    // The callback runs no times when HOME is set and non-empty, and once when HOME is empty.
    int lookups = 0;
    EXPECT_EQ(settings_directory("lorvex", environment(none_string(), "/home/u", "/etc/u", &lookups)),
              fs::path("/home/u/.local/share/lorvex"));
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(settings_directory("lorvex", environment(none_string(), "", "/etc/u", &lookups)),
              fs::path("/etc/u/.local/share/lorvex"));
    EXPECT_EQ(lookups, 1);
}

TEST(SettingsLocation, ApplicationIdInLowerCaseWithoutWhiteSpace) {
    const SettingsEnvironment env = environment("/x", none_string(), none_string());
    // White space is removed both at the ends and inside, so " Lor\tVex" gives "lorvex", and
    // letters are lowered, non-ASCII ones such as É included.
    EXPECT_EQ(settings_directory(" Lor\tVex\n\r\f", env), fs::path("/x/lorvex"));
    EXPECT_EQ(settings_directory("\u00c9DITEUR", env), fs::path("/x/\u00e9diteur"));
}

TEST(SettingsLocation, OpeningCreatesTheDirectoryOrGivesNoStore) {
    TempDir dir;
    const fs::path data = dir.path() / "a" / "b";
    {
        // open finds the directory from the environment and creates every missing level of it. It
        // returns a store on SETTINGS_FILE_NAME inside, or nullptr when no directory can be had.
        std::unique_ptr<SettingsStore> store =
            SettingsStore::open("lorvex", environment(data.string(), none_string(), none_string()));
        ASSERT_NE(store, nullptr);
        EXPECT_TRUE(fs::is_directory(data / "lorvex"));
        EXPECT_EQ(store->path(), data / "lorvex" / SETTINGS_FILE_NAME);
        EXPECT_TRUE(store->map().empty());
        EXPECT_FALSE(fs::exists(store->path()));  // nothing written until a value changes
    }
    {
        write_file(data / "lorvex" / SETTINGS_FILE_NAME, "{\"k\": \"v\"}");
        std::unique_ptr<SettingsStore> store =
            SettingsStore::open("lorvex", environment(data.string(), none_string(), none_string()));
        ASSERT_NE(store, nullptr);
        // "v" isn't a boolean, yet the whole map is still kept as it was read.
        EXPECT_EQ(store->get_setting<bool>("k"), std::nullopt);
        EXPECT_EQ(store->map(), (SettingsMap{{"k", "v"}}));
    }
    // A file where the directory should be: no store.
    write_file(dir.path() / "file", "");
    EXPECT_EQ(SettingsStore::open("lorvex", environment((dir.path() / "file").string(),
                                                         none_string(), none_string())),
              nullptr);
    // No home at all: no store.
    EXPECT_EQ(SettingsStore::open("lorvex", environment(none_string(), none_string(), none_string())),
              nullptr);
}

// Sets or unsets a variable for one test and puts the old value back.
class EnvironmentVariable {
public:
    // The old value is copied before setenv is called, because setenv may invalidate the pointer
    // that getenv returned.
    EnvironmentVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Restores exactly: a variable that was unset is unset again, not left empty.
    ~EnvironmentVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SettingsLocation, ProcessEnvironmentIsRead) {
    {
        EnvironmentVariable xdg("XDG_DATA_HOME", "/some/data");
        EnvironmentVariable home("HOME", "/some/home");
        // current_settings_environment reads XDG_DATA_HOME and HOME from the process, and
        // settings_directory without an environment argument uses the same rules.
        SettingsEnvironment env = current_settings_environment();
        EXPECT_EQ(env.xdg_data_home, "/some/data");
        EXPECT_EQ(env.home, "/some/home");
        EXPECT_EQ(settings_directory("lorvex"), fs::path("/some/data/lorvex"));
    }
    {
        EnvironmentVariable xdg("XDG_DATA_HOME", "relative/data");
        EnvironmentVariable home("HOME", "/some/home");
        EXPECT_EQ(settings_directory("lorvex"), fs::path("/some/home/.local/share/lorvex"));
    }
    {
        // An unset variable gives nullopt, while one that is set but empty gives an empty string;
        // the two are kept apart.
        EnvironmentVariable xdg("XDG_DATA_HOME", nullptr);
        EnvironmentVariable home("HOME", "");
        SettingsEnvironment env = current_settings_environment();
        EXPECT_EQ(env.xdg_data_home, std::nullopt);
        EXPECT_EQ(env.home, "");
        ASSERT_TRUE(env.user_database_home);
        // Whatever the user database says for this user is what is used.
        std::optional<std::string> user_home = env.user_database_home();
        std::optional<fs::path> directory = settings_directory("lorvex");
        if (user_home) {
            EXPECT_EQ(directory, fs::path(*user_home) / ".local/share/lorvex");
        } else {
            EXPECT_EQ(directory, std::nullopt);
        }
    }
}

// ------------------------------------------------------------------- timing

TEST(SettingsSaveTiming, SavesOnlyAfterStrictlyMoreThanTheInterval) {
    // A save is due only when now - last is strictly above the interval. With 30.0, a difference
    // of exactly 30 gives false, 30.001 gives true, and a clock that went back (now before last)
    // gives false.
    const struct {
        double now;
        double last;
        bool due;
    } cases[] = {
        {100.0, 100.0, false}, {129.0, 100.0, false}, {130.0, 100.0, false},
        {130.001, 100.0, true}, {1000.0, 100.0, true},  {50.0, 100.0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(periodic_save_due(c.now, c.last, 30.0), c.due) << c.now << " " << c.last;
}

}  // namespace
}  // namespace lorvex
