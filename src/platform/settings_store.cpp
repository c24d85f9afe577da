/*
 * Keeps the user's settings as a map from key to text in one file, a brace-delimited list of
 * quoted "key": "value" pairs. SettingsStore::open works out the directory from the environment,
 * and the constructor reads and parses the file once. set_text marks the store changed.
 * flush_settings hands a copy of the map to a background thread running write_settings_file. That
 * thread follows any symbolic links, writes a temporary file beside the target and renames it over
 * the old one. Only one writer thread exists at a time; each flush and the destructor join the
 * previous one, and a file that could not be read at start is never written.
 */
#include "platform/settings_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <random>
#include <system_error>
#include <vector>

#include "base/hex.h"
#include "base/utf8.h"
#include "platform/file_read.h"

namespace lorvex {

namespace {

// The same six characters as isspace in the C locale, tested without consulting any locale.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Appends nothing when U8_APPEND reports an error; the one caller passes only code points that
// parse_quoted has already range-checked.
void append_utf8(std::string& out, UChar32 c) {
    char buf[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), length, U8_MAX_LENGTH, c, error);
    if (!error) out.append(buf, static_cast<size_t>(length));
}

// Characters written as code-point escapes: anything that would not show
// as itself in the file, and combining marks that would fuse with the
// quote or the escape before them.
bool needs_code_point_escape(UChar32 c) {
    // For example, U+00A0 (a space separator other than ' ') and U+0301 (a combining mark) are
    // written as escapes, while 'é' stays literal.
    if (!u_isprint(c)) return true;
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
    int8_t type = u_charType(c);
    if (type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR) return true;
    return type == U_SPACE_SEPARATOR && c != ' ';
}

void append_code_point_escape(std::string& out, UChar32 c) {
    char hex[16];
    auto result = std::to_chars(hex, hex + sizeof hex, static_cast<uint32_t>(c), 16);
    out += "\\u{";
    out.append(hex, result.ptr);
    out += '}';
}

// Gives -1 for a non-hex character; the caller rejects the escape on a negative value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void skip_space(std::string_view text, size_t& pos) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
}

std::optional<std::string> user_database_home() {
    // The suggested size is only a hint and may be -1, hence the 16384-byte fallback.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles on each ERANGE (16384, 32768, …) and stops growing at 1 MiB; after
        // that ERANGE counts as a failure.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0')
            return std::nullopt;
        return std::string(found->pw_dir);
    }
}

// Keeps unset (none) apart from set but empty (""), although settings_directory treats both as
// absent.
std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Handles partial writes by advancing past what was written, and retries a write interrupted by a
// signal. Any other error gives false.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace

// Worked examples: 1234.5f becomes "1.2345e+03", which gives digits "12345", exponent 3, point 4
// and the result "1234.5". 0.001f becomes "1e-03", which gives point -2 and the result "0.001".
// 100.0f becomes "1e+02", which gives point 3, past one digit, and the result "100.0".
std::string encode_setting(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The scientific form carries the shortest round-trip digits; they are
    // then laid out positionally, since the file never holds an exponent.
    char buf[64];
    // With no precision given, to_chars writes the shortest digits that parse back to the same
    // float.
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view text(buf, static_cast<size_t>(result.ptr - buf));
    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    // Scientific form always has an 'e', so e is a valid position here.
    size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.') digits += c;
    std::string_view exponent_text = text.substr(e + 1);
    bool negative_exponent = exponent_text.front() == '-';
    if (exponent_text.front() == '-' || exponent_text.front() == '+') exponent_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    if (negative_exponent) exponent = -exponent;

    // Digits before the decimal point.
    long point = exponent + 1;
    long count = static_cast<long>(digits.size());
    // In this branch the value is below 1: zeros are padded after the point. In the next branch
    // the value is integral: zeros are padded before ".0".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<size_t>(point - count), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<size_t>(point));
        out += '.';
        out.append(digits, static_cast<size_t>(point));
    }
    return out;
}

std::string encode_setting(uint32_t value) { return std::to_string(value); }

std::string encode_setting(bool value) { return value ? "true" : "false"; }

template <>
std::optional<float> decode_setting<float>(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    float value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

template <>
std::optional<uint32_t> decode_setting<uint32_t>(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    uint32_t value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

template <>
std::optional<bool> decode_setting<bool>(std::string_view text) {
    // Only the exact lower-case words are accepted; "True" or "1" gives none.
    text = trim(text);
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

// U8_NEXT advances i past each code point and yields a negative value for an ill-formed sequence.
// Printable characters are copied as their original bytes. Example: a"b is written as "a\"b" with
// surrounding quotes.
std::string quote_setting_text(std::string_view text) {
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        int32_t start = i;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            // Not UTF-8: the file cannot hold it, so it becomes U+FFFD.
            append_code_point_escape(out, 0xFFFD);
            continue;
        }
        switch (c) {
            case 0: out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\'': out += "\\'"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (needs_code_point_escape(c))
                    append_code_point_escape(out, c);
                else
                    out.append(text.data() + start, static_cast<size_t>(i - start));
        }
    }
    out += '"';
    return out;
}

// Bytes outside escapes are copied as they are. parse_settings_file has already checked that the
// whole text is UTF-8. pos moves only on success, and an unterminated text or an unknown escape
// gives none.
std::optional<std::string> parse_quoted(std::string_view text, size_t& pos) {
    if (pos >= text.size() || text[pos] != '"') return std::nullopt;
    size_t at = pos + 1;
    std::string out;
    while (at < text.size()) {
        char c = text[at++];
        if (c == '"') {
            pos = at;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at >= text.size()) return std::nullopt;
        char escape = text[at++];
        switch (escape) {
            case '0': out += '\0'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case '"': out += '"'; break;
            case '\'': out += '\''; break;
            case '\\': out += '\\'; break;
            case 'u': {
                if (at >= text.size() || text[at] != '{') return std::nullopt;
                ++at;
                uint32_t code = 0;
                int digits = 0;
                while (at < text.size() && text[at] != '}') {
                    int v = hex_value(text[at]);
                    // Digits are counted before the multiply, so code stays below 0x1000000 and
                    // cannot overflow.
                    if (v < 0 || ++digits > 6) return std::nullopt;
                    code = code * 16 + static_cast<uint32_t>(v);
                    ++at;
                }
                if (at >= text.size() || digits == 0) return std::nullopt;
                ++at;  // the closing brace
                // Surrogates and values beyond U+10FFFF are not characters and would not encode as
                // UTF-8.
                if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
                append_utf8(out, static_cast<UChar32>(code));
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

// std::map iterates in key order, so the same map always gives the same text. Every entry ends
// with a comma, which the parser accepts before the closing brace.
std::string format_settings_file(const SettingsMap& map) {
    if (map.empty()) return "{}";
    std::string out = "{\n";
    for (const auto& [key, value] : map) {
        out += "    ";
        out += quote_setting_text(key);
        out += ": ";
        out += quote_setting_text(value);
        out += ",\n";
    }
    out += '}';
    return out;
}

// Accepts an optional comma after the last pair, since after a comma the loop checks for '}'
// first. A duplicate key keeps its last value, and anything but white space after the closing
// brace fails.
std::optional<SettingsMap> parse_settings_file(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    SettingsMap map;
    size_t pos = 0;
    skip_space(text, pos);
    if (pos >= text.size() || text[pos] != '{') return std::nullopt;
    ++pos;
    for (;;) {
        skip_space(text, pos);
        if (pos < text.size() && text[pos] == '}') {
            ++pos;
            break;
        }
        std::optional<std::string> key = parse_quoted(text, pos);
        if (!key) return std::nullopt;
        skip_space(text, pos);
        if (pos >= text.size() || text[pos] != ':') return std::nullopt;
        ++pos;
        skip_space(text, pos);
        std::optional<std::string> value = parse_quoted(text, pos);
        if (!value) return std::nullopt;
        map.insert_or_assign(std::move(*key), std::move(*value));
        skip_space(text, pos);
        if (pos < text.size() && text[pos] == ',') {
            ++pos;
            continue;
        }
        if (pos >= text.size() || text[pos] != '}') return std::nullopt;
        ++pos;
        break;
    }
    skip_space(text, pos);
    if (pos != text.size()) return std::nullopt;
    return map;
}

SettingsEnvironment current_settings_environment() {
    SettingsEnvironment env;
    env.xdg_data_home = environment_variable("XDG_DATA_HOME");
    env.home = environment_variable("HOME");
    // Stored as a function so the user database is queried only when settings_directory needs the
    // fallback.
    env.user_database_home = user_database_home;
    return env;
}

std::optional<std::filesystem::path> settings_directory(std::string_view app_id,
                                                        const SettingsEnvironment& env) {
    std::filesystem::path data;
    // XDG_DATA_HOME counts only when it is an absolute path; a relative one falls back to the home
    // directory.
    if (env.xdg_data_home && !env.xdg_data_home->empty() && env.xdg_data_home->front() == '/') {
        data = *env.xdg_data_home;
    } else {
        std::optional<std::string> home;
        if (env.home && !env.home->empty())
            home = env.home;
        else if (env.user_database_home)
            home = env.user_database_home();
        if (!home || home->empty()) return std::nullopt;
        data = std::filesystem::path(*home) / ".local" / "share";
    }
    // Example: app id "My App" with HOME=/home/u and no XDG_DATA_HOME gives
    // /home/u/.local/share/myapp. Lower-casing uses ICU's root locale; the loop then drops space,
    // tab, newline, form feed and carriage return.
    std::string lower;
    icu::UnicodeString::fromUTF8(icu::StringPiece(app_id.data(), static_cast<int32_t>(app_id.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);
    std::string name;
    for (char c : lower)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') name += c;
    return data / name;
}

std::optional<std::filesystem::path> settings_directory(std::string_view app_id) {
    return settings_directory(app_id, current_settings_environment());
}

std::optional<SettingsMap> read_settings_file(const std::filesystem::path& path) {
    // Never blocks on a FIFO nor reads a device; a missing file is an empty
    // store, one that cannot be read is none.
    const FileRead file = read_small_file(path.string(), MAX_SETTINGS_FILE_SIZE);
    // A missing file is an empty store, and anything unreadable is none. A file that reads but
    // does not parse is also an empty store, which the next flush then replaces.
    if (file.state == FileReadState::missing) return SettingsMap{};
    if (file.state != FileReadState::read) return std::nullopt;
    std::optional<SettingsMap> map = parse_settings_file(file.bytes);
    return map ? std::move(*map) : SettingsMap{};
}

namespace {

// What stands at the settings path when a save is about to replace it.
enum class Standing { nothing, replaceable, kept };

// A file may be replaced only while it is one that could be read: a plain
// file of its own, within the size limit, that opens for reading. Anything
// else (it grew, became a FIFO, lost its permission) is left as it is.
Standing standing_at(const std::filesystem::path& path, struct stat& info) {
    // lstat does not follow links, so a link here is not S_ISREG and counts as kept. The stat data
    // is left in info for the caller's mode and owner copy.
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? Standing::nothing : Standing::kept;
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        static_cast<uint64_t>(info.st_size) > MAX_SETTINGS_FILE_SIZE)
        return Standing::kept;
    // The open only tests that the file can still be opened for reading with this process's
    // permissions; the descriptor is closed at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Standing::kept;
    ::close(fd);
    return Standing::replaceable;
}

// A new file next to `path` under a name nobody could have foreseen,
// created exclusively: whatever stands at another name is never written.
int create_temp_beside(const std::filesystem::path& path, std::filesystem::path& temp) {
    // Each name takes four random 16-bit pieces. Only EEXIST leads to another attempt, up to 100;
    // any other open error returns its -1 at once. Mode 0666 is reduced by the umask.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix = ".";
        for (int i = 0; i < 4; ++i) {
            const uint32_t bits = random();
            const unsigned char two[] = {static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
            suffix += to_hex(two);
        }
        suffix += ".tmp";
        temp = path;
        temp += suffix;
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

std::optional<std::filesystem::path> write_settings_temp(const std::filesystem::path& path,
                                                         const SettingsMap& map) {
    std::error_code ignored;
    // Errors here are ignored; a missing directory shows up as failure to create the temporary
    // file.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    // The file being replaced lends its mode and owner; one that could not
    // be read is not replaced at all.
    struct stat old {};
    const Standing standing = standing_at(path, old);
    if (standing == Standing::kept) return std::nullopt;
    // When nothing stands at path, the new file keeps the mode given at creation.
    const bool replacing = standing == Standing::replaceable;
    std::filesystem::path temp;
    int fd = create_temp_beside(path, temp);
    if (fd < 0) return std::nullopt;
    bool ok = true;
    if (replacing) {
        struct stat made {};
        ok = ::fstat(fd, &made) == 0;
        if (ok && (made.st_uid != old.st_uid || made.st_gid != old.st_gid))
            ok = ::fchown(fd, old.st_uid, old.st_gid) == 0;
        // After the owner: a change of owner clears the set-id bits.
        ok = ok && ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    ok = ok && write_all(fd, format_settings_file(map));
    // The rename must not publish a file whose data is still only in memory.
    ok = ok && ::fsync(fd) == 0;
    // close is called before ok is tested, so the descriptor is closed on every path, and a
    // failing close also fails the write.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return std::nullopt;
    }
    return temp;
}

bool replace_settings_file(const std::filesystem::path& temp, const std::filesystem::path& path) {
    // Looked at again: the file may have changed while the new one was written.
    struct stat info {};
    // The temporary file is renamed only if the target is still absent or still replaceable. A
    // rename within one directory swaps the file in one step. On any failure the temporary file is
    // removed and false is returned.
    if (standing_at(path, info) != Standing::kept && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

namespace {

// The path that a chain of symbolic links starting at `path` ends at, the
// last one possibly dangling; none for a loop or an unreadable link.
std::optional<std::filesystem::path> link_target(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    // Relative links resolve against the link's own directory. After 40 hops the chain is treated
    // as a loop. A dangling end is returned because its status is not a symlink.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(target, error);
        if (status.type() != std::filesystem::file_type::symlink) return target;
        std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error) return std::nullopt;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return std::nullopt;
}

}  // namespace

// The boolean from replace_settings_file is dropped, so every failure here is silent.
void write_settings_file(const std::filesystem::path& path, SettingsMap map) {
    // A settings file that is a link (kept with other dotfiles, say) stays a
    // link: the replacement goes to where it points.
    std::optional<std::filesystem::path> target = link_target(path);
    if (!target) return;
    std::optional<std::filesystem::path> temp = write_settings_temp(*target, map);
    if (temp) replace_settings_file(*temp, *target);
}

// Strictly greater: with last_save 0 and interval 30, a save is due at 30.5 but not at 30.
bool periodic_save_due(double now, double last_save, double interval) {
    return now - last_save > interval;
}

std::unique_ptr<SettingsStore> SettingsStore::open(std::string_view app_id,
                                                   const SettingsEnvironment& env) {
    std::optional<std::filesystem::path> directory = settings_directory(app_id, env);
    if (!directory) return nullptr;
    std::error_code error;
    // The is_directory check fails when something other than a directory already stands at that
    // path.
    std::filesystem::create_directories(*directory, error);
    if (error || !std::filesystem::is_directory(*directory, error)) return nullptr;
    return std::make_unique<SettingsStore>(*directory / SETTINGS_FILE_NAME);
}

std::unique_ptr<SettingsStore> SettingsStore::open(std::string_view app_id) {
    return open(app_id, current_settings_environment());
}

SettingsStore::SettingsStore(std::filesystem::path path) : path_(std::move(path)) {
    std::optional<SettingsMap> map = read_settings_file(path_);
    if (map)
        map_ = std::move(*map);
    else
        keep_file_ = true;
}

// Joining here keeps the writer thread from outliving the store; destroying a joinable std::thread
// would terminate the program.
SettingsStore::~SettingsStore() { wait_for_writer(); }

void SettingsStore::set_text(std::string_view key, std::string text) {
    // The transparent std::less<> comparator lets a string_view key be looked up without building
    // a string.
    auto found = map_.find(key);
    if (found != map_.end()) {
        if (found->second == text) return;
        found->second = std::move(text);
    } else {
        map_.emplace(std::string(key), std::move(text));
    }
    changed_ = true;
}

void SettingsStore::flush_settings() {
    if (!changed_) return;
    // Cleared before the keep_file_ check, so with an unreadable file the changes stay in memory
    // only.
    changed_ = false;
    if (keep_file_) return;  // what could not be read is not replaced
    // The writer receives its own copy, so later set_text calls never touch data the thread is
    // reading.
    SettingsMap copy = map_;
    // Assigning to a joinable std::thread would terminate, so the previous writer must finish
    // first; this also keeps writes to the file in order.
    wait_for_writer();
    try {
        writer_ = std::thread(write_settings_file, path_, std::move(copy));
    } catch (const std::system_error&) {
        // No thread: this write is dropped until a value changes again.
    }
}

void SettingsStore::wait_for_writer() {
    // After join the thread is no longer joinable, so repeated calls return at once.
    if (writer_.joinable()) writer_.join();
}

}  // namespace lorvex
