#pragma once

// Helpers shared by the repository reader's tests.

#include "repository/commits.h"
#include "repository/git_handle.h"
#include "repository/repository_cache.h"
#include "repository/types.h"
#include "support/fixture_repo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace lorvex {

inline void PrintTo(const RefLabel& label, std::ostream* os) {
    *os << "{" << label.name << ", " << static_cast<int>(label.kind) << "}";
}

}  // namespace lorvex

namespace lorvex::test {

inline git_oid oid_of(const std::string& hex) {
    git_oid oid{};
    EXPECT_EQ(git_oid_fromstr(&oid, hex.c_str()), 0) << "not an id: " << hex;
    return oid;
}

inline std::string hex_of(const git_oid& oid) {
    char text[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(text, sizeof text, &oid);
    return text;
}

// Opens the fixture as the viewer does and reads its rows.
inline std::vector<CommitRow> rows_of(const FixtureRepo& repo, uint64_t limit = 200) {
    RepositoryPtr handle = open_repository(repo.path().string());
    EXPECT_TRUE(handle) << "cannot open " << repo.path();
    if (!handle) return {};
    return load_commits(handle.get(), limit);
}

// Rows read with the repository cache in use or bypassed; it is in use
// again afterwards.
inline std::vector<CommitRow> rows_with_cache(const FixtureRepo& repo, bool cache, uint64_t limit) {
    set_repository_cache_enabled(cache);
    std::vector<CommitRow> rows = rows_of(repo, limit);
    set_repository_cache_enabled(true);
    return rows;
}

// Writes `text` as the whole file at `path`, making its directories.
inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Git's output without its final line break.
inline std::string trim_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

inline std::vector<std::string> ids_of(const std::vector<CommitRow>& rows) {
    std::vector<std::string> ids;
    for (const CommitRow& row : rows) ids.push_back(hex_of(row.id));
    return ids;
}

}  // namespace lorvex::test
