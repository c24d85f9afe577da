/*
 * Lists an objects directory and, depth first, every directory that its alternates files name,
 * with one record per distinct directory in the order each is met. add_directory records one
 * directory, reads its info/alternates file, splits it with alternate_entries and recurses a level
 * deeper for each entry. All the calls share one set of device and inode pairs.
 */
#include "repository/alternates.h"

#include <sys/stat.h>

#include <set>
#include <utility>

#include "platform/file_read.h"
#include "repository/disk_state.h"

namespace lorvex {

namespace {

using Visited = std::set<std::pair<dev_t, ino_t>>;

void add_directory(const std::string& path, int depth, Visited& visited, std::vector<ObjectsDirectory>& out) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return;
    if (!visited.insert({info.st_dev, info.st_ino}).second) return;
    ObjectsDirectory dir;
    dir.path = path;
    dir.depth = depth;
    // Past the limit the directory is still listed, but its file is not read and is recorded as
    // missing.
    if (depth > MAX_ALTERNATES_DEPTH) {
        dir.alternates.assign(1, '-');
        out.push_back(std::move(dir));
        return;
    }
    const FileRead file = read_small_file(path + "/info/alternates");
    dir.alternates = content_state(file);
    out.push_back(std::move(dir));
    if (file.state != FileReadState::read) return;
    for (const std::string& entry : alternate_entries(file.bytes, path, depth))
        add_directory(entry, depth + 1, visited, out);
}

}  // namespace

std::vector<std::string> alternate_entries(std::string_view text, const std::string& objects_dir, int depth) {
    std::vector<std::string> entries;
    const size_t nul = text.find('\0');
    // Any text after the first NUL is dropped.
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    size_t pos = 0;
    while (pos < text.size()) {
        pos = text.find_first_not_of("\r\n", pos);
        if (pos == std::string_view::npos) break;
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;
        // A line is never empty here, because each run of line breaks is skipped first, so line[0]
        // is in range.
        if (line[0] == '#') continue;
        // A dot line is joined only at depth 0: '../x' under '/r/objects' becomes
        // '/r/objects/../x'.
        if (line[0] == '.' && depth == 0) {
            std::string joined = objects_dir;
            if (joined.empty() || joined.back() != '/') joined += '/';
            joined += line;
            entries.push_back(std::move(joined));
        } else {
            entries.emplace_back(line);
        }
    }
    return entries;
}

std::vector<ObjectsDirectory> object_directories(const std::string& objects_dir) {
    std::vector<ObjectsDirectory> dirs;
    Visited visited;
    add_directory(objects_dir, 0, visited, dirs);
    return dirs;
}

}  // namespace lorvex
