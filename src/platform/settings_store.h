#pragma once

// The settings store: a map from key to text value, read once from one file
// in the user's data directory and rewritten on a background thread whenever
// a flush finds a changed value.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace lorvex {

// The settings file's name inside the settings directory.
inline constexpr const char* SETTINGS_FILE_NAME = "settings";

using SettingsMap = std::map<std::string, std::string, std::less<>>;

// The kinds of value a setting can hold.
template <typename T>
concept SettingValue = std::same_as<T, float> || std::same_as<T, uint32_t> || std::same_as<T, bool>;

// Value texts. Floats: the shortest digits that read back as the same value,
// written positionally, with ".0" when integral; "NaN", "inf", "-inf".
std::string encode_setting(float value);
std::string encode_setting(uint32_t value);
std::string encode_setting(bool value);

// Parses the whole text (white space around it allowed) as a value of T;
// none when it is not one.
template <SettingValue T>
std::optional<T> decode_setting(std::string_view text);
template <>
std::optional<float> decode_setting<float>(std::string_view text);
template <>
std::optional<uint32_t> decode_setting<uint32_t>(std::string_view text);
template <>
std::optional<bool> decode_setting<bool>(std::string_view text);

// A double-quoted text with escapes, and its inverse. `parse_quoted` starts
// at the opening quote, advances `pos` past the closing one, and gives none
// when the text there is not a quoted text.
std::string quote_setting_text(std::string_view text);
std::optional<std::string> parse_quoted(std::string_view text, size_t& pos);

// The whole text of a settings file for `map`.
std::string format_settings_file(const SettingsMap& map);

// The map in `text`, or none when the text is not in the file's layout.
std::optional<SettingsMap> parse_settings_file(std::string_view text);

// What the file's location depends on. The user database is asked only when
// neither variable settles the question.
struct SettingsEnvironment {
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::function<std::optional<std::string>()> user_database_home;
};

// The environment of this process: XDG_DATA_HOME, HOME and the user database
// entry of the current user id.
SettingsEnvironment current_settings_environment();

// The data directory joined with the application id in lower case without
// ASCII white space; none when there is no home directory to fall back on.
std::optional<std::filesystem::path> settings_directory(std::string_view app_id,
                                                        const SettingsEnvironment& env);
std::optional<std::filesystem::path> settings_directory(std::string_view app_id);

// The most of a settings file that is read; a larger file cannot be read.
inline constexpr size_t MAX_SETTINGS_FILE_SIZE = 1024 * 1024;

// The map in the file at `path`: empty when there is no file or its text is
// not in the layout; none when something is there that cannot be read (not
// a regular file, larger than MAX_SETTINGS_FILE_SIZE, no permission).
// Never blocks: a FIFO or a device is refused before it is read.
std::optional<SettingsMap> read_settings_file(const std::filesystem::path& path);

// Replaces the file at `path` with the text of `map`: the text goes to a
// temporary file in the same directory, which is then renamed over the old
// file, so a crash part way leaves the old file whole. A symbolic link,
// dangling or not, stays a link and the file it names is written; the
// replacement keeps the old file's mode and owner. The temporary file gets
// a new unforeseeable name and is created exclusively. Nothing is written
// when that cannot be done (a file that could not be read: not a regular
// file, larger than MAX_SETTINGS_FILE_SIZE, no permission; more than one
// hard link; an owner that cannot be given); the file is looked at again
// right before the rename. Failures are silent.
void write_settings_file(const std::filesystem::path& path, SettingsMap map);

// The two steps of `write_settings_file`, apart so that tests can stop
// between them, on the path that links resolve to. The first gives the
// temporary file, with the mode and owner of the file at `path` when there
// is one, or none on failure or when that file may not be replaced.
std::optional<std::filesystem::path> write_settings_temp(const std::filesystem::path& path,
                                                         const SettingsMap& map);
bool replace_settings_file(const std::filesystem::path& temp, const std::filesystem::path& path);

// True when a periodic save is due: strictly more than `interval` seconds
// lie between `last_save` and `now` (monotonic seconds).
bool periodic_save_due(double now, double last_save, double interval);

class SettingsStore {
public:
    // The store of a run: creates the settings directory and loads the file.
    // Null when there is no directory or it cannot be created.
    static std::unique_ptr<SettingsStore> open(std::string_view app_id,
                                               const SettingsEnvironment& env);
    static std::unique_ptr<SettingsStore> open(std::string_view app_id);

    // A store on the file at `path`, loaded from it.
    explicit SettingsStore(std::filesystem::path path);
    // Waits for the writer, so the last write completes.
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The value under `key`, or none when it is missing or not a T.
    template <SettingValue T>
    std::optional<T> get_setting(std::string_view key) const {
        auto found = map_.find(key);
        if (found == map_.end()) return std::nullopt;
        return decode_setting<T>(found->second);
    }

    // Stores the value's text; marks the store changed only when the text
    // differs from the one held.
    template <SettingValue T>
    void set_setting(std::string_view key, T value) {
        set_text(key, encode_setting(value));
    }

    // When changed, hands a copy of the map to a new background writer,
    // after the previous writer has finished.
    void flush_settings();

    // Blocks until the current writer, if any, has finished.
    void wait_for_writer();

    const std::filesystem::path& path() const { return path_; }
    const SettingsMap& map() const { return map_; }
    bool changed() const { return changed_; }
    // True when a file was there that could not be read: it is never
    // written, and the run keeps its settings in memory only.
    bool keeps_file() const { return keep_file_; }

private:
    void set_text(std::string_view key, std::string text);

    std::filesystem::path path_;
    SettingsMap map_;
    bool keep_file_ = false;
    bool changed_ = false;
    std::thread writer_;
};

}  // namespace lorvex
