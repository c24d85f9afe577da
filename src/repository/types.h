/*
 * Plain data that the reader passes to the viewer: git ids with the equality and hashing helpers
 * that unordered containers need, two reserved pseudo-row ids, reference labels, commit rows,
 * graph lanes and edges, diff lines with their per-file entries, and diff settings. OidHash and
 * OidEqual are used together as the hash and key-equality pair.
 */
#pragma once

// Plain data that the repository reader hands to the viewer.

#include <git2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lorvex {

// Reserved ids of the two pseudo rows.
inline constexpr git_oid make_filled_oid(unsigned char byte) {
    // Every byte of the id is set to `byte`, so the two reserved ids differ from each other in
    // every byte.
    git_oid oid{};
    for (auto& b : oid.id) b = byte;
    return oid;
}
inline constexpr git_oid WORKING_TREE_ID = make_filled_oid(0xFF);  // uncommitted changes
inline constexpr git_oid INDEX_ID = make_filled_oid(0xFE);         // staged changes

inline bool oid_equal(const git_oid& a, const git_oid& b) {
    // Compares all GIT_OID_RAWSZ raw bytes of the two ids.
    return std::memcmp(a.id, b.id, GIT_OID_RAWSZ) == 0;
}

inline bool same_ids(const std::vector<git_oid>& a, const std::vector<git_oid>& b) {
    // The four-iterator form of std::equal also compares lengths, so vectors of different sizes
    // are never equal and two empty ones are equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), oid_equal);
}

struct OidHash {
    size_t operator()(const git_oid& oid) const noexcept {
        size_t h;
        // The hash is the id's first sizeof(size_t) bytes, and memcpy reads them without an
        // unaligned access.
        std::memcpy(&h, oid.id, sizeof h);  // ids are already uniformly distributed
        return h;
    }
};
struct OidEqual {
    bool operator()(const git_oid& a, const git_oid& b) const noexcept { return oid_equal(a, b); }
};

enum class RefKind : uint8_t {
    head = 0,           // "HEAD", and the working-tree pseudo label
    local_branch = 1,
    remote_branch = 2,
    tag = 3,            // also the index pseudo label
};

struct RefLabel {
    std::string name;
    RefKind kind = RefKind::head;
    bool operator==(const RefLabel&) const = default;
};

struct CommitRow {
    std::string summary;
    std::string author;
    std::vector<git_oid> parents;
    std::vector<RefLabel> labels;
    int64_t time = 0;  // seconds since the Unix epoch, UTC
    git_oid id{};
};

struct GraphEdge {
    uint64_t from_lane = 0;
    uint64_t to_lane = 0;
    uint64_t color = 0;
    bool operator==(const GraphEdge&) const = default;
};

struct GraphRow {
    std::vector<GraphEdge> edges;
    uint64_t lane = 0;
    uint64_t color = 0;
    uint64_t lane_count = 0;
    bool operator==(const GraphRow&) const = default;
};

enum class DiffLineKind : uint8_t {
    context = 0,
    added = 1,
    removed = 2,
    hunk_header = 3,
    commit_header = 4,
    file_header = 5,
    path_header = 6,
    stat = 7,
};

struct DiffLine {
    std::string text;
    DiffLineKind kind = DiffLineKind::context;
    bool operator==(const DiffLine&) const = default;
};

struct FileEntry {
    std::string path;
    uint64_t additions = 0;
    uint64_t deletions = 0;
    uint64_t first_line = 0;
    bool operator==(const FileEntry&) const = default;
};

struct DiffView {
    std::vector<DiffLine> lines;
    std::vector<FileEntry> files;
};

inline constexpr uint32_t DEFAULT_CONTEXT_LINES = 3;
// build_app_state clamps a stored context count to this maximum, so a stored 150 opens at 99.
inline constexpr uint32_t MAX_CONTEXT_LINES = 99;

struct DiffSettings {
    uint32_t context_lines = DEFAULT_CONTEXT_LINES;
    bool ignore_whitespace = false;
};

}  // namespace lorvex
