#pragma once

// Tables that selection and search would otherwise rebuild from every row on
// every step. Each is checked against the rows before use (same ids and
// parents, same texts), so a reload that changed rows gets fresh tables.

#include <cstdint>
#include <string>
#include <vector>

#include "repository/types.h"

namespace lorvex {

// Parent links and first-parent children resolved to row indices.
class SelectionTables {
public:
    static constexpr uint64_t NONE = ~uint64_t{0};

    // Makes the tables those of `rows`; rebuilds them only when ids or parents differ.
    void prepare(const std::vector<CommitRow>& rows);

    // Rows of the parents of `row`, in parent order; NONE for a parent that is
    // not loaded. Where an id occurs twice, the lower row stands for it.
    const uint64_t* parents_begin(uint64_t row) const { return parent_rows_.data() + parent_begin_[row]; }
    const uint64_t* parents_end(uint64_t row) const { return parent_rows_.data() + parent_begin_[row + 1]; }
    // The topmost row whose first parent is the id of `row`, or NONE.
    uint64_t first_parent_child(uint64_t row) const { return child_[row]; }

private:
    bool same_rows(const std::vector<CommitRow>& rows) const;

    std::vector<git_oid> ids_;
    std::vector<git_oid> parents_;
    std::vector<uint64_t> parent_begin_{0};
    std::vector<uint64_t> parent_rows_;
    std::vector<uint64_t> child_;
};

// Each row's summary, author and label names, lower-cased, for the search.
class SearchTexts {
public:
    // Makes the texts those of `rows`, lower-casing only rows whose texts
    // are not already held (rows that moved are found by id).
    void prepare(const std::vector<CommitRow>& rows);

    // The lower-cased texts of `row`, separated by NUL characters: a query
    // without NUL is contained in one of them exactly when it is contained here.
    const std::string& lowered(uint64_t row) const { return entries_[row].lowered; }

private:
    struct Entry {
        git_oid id{};
        std::string source;   // the texts as they were, each after its length
        std::string lowered;
    };
    static bool holds(const Entry& entry, const CommitRow& row);
    static Entry make_entry(const CommitRow& row);

    std::vector<Entry> entries_;
};

}  // namespace lorvex
