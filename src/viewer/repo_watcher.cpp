#include "viewer/repo_watcher.h"

#include <string>
#include <string_view>

#include "platform/file_read.h"
#include "gui/shell/framework.h"
#include "base/utf8.h"

namespace lorvex {

namespace fs = std::filesystem;

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point starting at `at` in valid UTF-8, and its length.
char32_t decode_at(std::string_view text, size_t at, size_t& length) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const unsigned char* p = begin;
    const char32_t c = decode_valid_utf8(p);
    length = static_cast<size_t>(p - begin);
    return c;
}

// Trims Unicode white space at both ends of valid UTF-8.
std::string_view trim_white_space(std::string_view text) {
    size_t length = 0;
    while (!text.empty() && is_white_space(decode_at(text, 0, length))) text.remove_prefix(length);
    while (!text.empty()) {
        size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!is_white_space(decode_at(text, start, length))) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const fs::path& part : path) {
        if (part.empty() || part == ".") continue;
        parts.push_back(part);
    }
    return parts;
}

}  // namespace

fs::path read_common_dir(const fs::path& git_dir) {
    // Read without blocking and within a bound: a FIFO or a link to a
    // device counts as a file that cannot be read.
    const FileRead file = read_small_file((git_dir / "commondir").string());
    if (file.state != FileReadState::read || !is_valid_utf8(file.bytes)) return git_dir;
    const fs::path named{std::string(trim_white_space(file.bytes))};
    return named.is_absolute() ? named : git_dir / named;
}

bool same_directory(const fs::path& a, const fs::path& b) {
    return a.root_path() == b.root_path() && components(a.relative_path()) == components(b.relative_path());
}

std::vector<RepoWatch> repo_watches(const fs::path& git_dir) {
    std::vector<RepoWatch> watches{
        {git_dir / "HEAD", WatchMode::non_recursive},
        {git_dir / "index", WatchMode::non_recursive},
    };
    const fs::path common = read_common_dir(git_dir);
    watches.push_back({common / "refs", WatchMode::recursive});
    watches.push_back({common / "packed-refs", WatchMode::non_recursive});
    if (!same_directory(common, git_dir)) watches.push_back({common / "HEAD", WatchMode::non_recursive});
    return watches;
}

void on_repo_event(const FileNotice& notice, std::atomic<bool>& repo_changed) {
    if (notice.error) return;
    switch (notice.event.kind) {
        case FileEventKind::create:
        case FileEventKind::modify:
        case FileEventKind::remove:
            repo_changed.store(true);
            gui::request_repaint();
            break;
        default:
            break;
    }
}

std::shared_ptr<FileNotifier> start_repo_watcher(const fs::path& git_dir, FileNotifier::Callback callback) {
    std::shared_ptr<FileNotifier> watcher = FileNotifier::create(std::move(callback));
    if (!watcher) return nullptr;
    for (const RepoWatch& watch : repo_watches(git_dir)) {
        // Git replaces these files by renaming a new one over them; the watch
        // moves on to the new file so that later changes are seen too.
        const bool renew = watch.mode == WatchMode::non_recursive;
        (void)watcher->watch(watch.path, watch.mode, renew);  // a path that fails stays unwatched
    }
    return watcher;
}

std::shared_ptr<FileNotifier> start_repo_watcher(git_repository* repo,
                                                 std::shared_ptr<std::atomic<bool>> repo_changed) {
    return start_repo_watcher(git_repository_path(repo), [flag = std::move(repo_changed)](const FileNotice& notice) {
        on_repo_event(notice, *flag);
    });
}

}  // namespace lorvex
