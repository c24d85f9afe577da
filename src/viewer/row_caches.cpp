/*
 * Builds the two row caches declared in the header. SelectionTables keeps every row's id and a
 * flattened parent list, compares them with the incoming rows, and only on a difference rebuilds
 * the parent-row and first-parent-child indices through two id-keyed tables. SearchTexts keeps,
 * per row, length-prefixed original texts beside their lower-cased join. Its prepare keeps the
 * matching leading rows in place, finds rows that moved by id, and lower-cases only new or changed
 * rows.
 */
#include "viewer/row_caches.h"

#include <cstring>
#include <optional>
#include <unordered_map>

#include "base/text_case.h"
#include "repository/oid_table.h"

namespace lorvex {

namespace {

// Id to row index, NONE for an id not in it.
class RowTable {
public:
    explicit RowTable(size_t rows) : table_(rows) {}
    // Maps `id` to `row`; replaces an earlier row unless `keep_first`.
    void put(const git_oid& id, uint64_t row, bool keep_first) {
        // Inserting reports the slot already holding the id. For an id at rows 3 and 7, keep_first
        // false ends at 7, while keep_first true keeps 3.
        auto [kept, added] = table_.insert(id, row);
        if (!added && !keep_first) *kept = row;
    }
    uint64_t find(const git_oid& id) const {
        const uint64_t* row = table_.find(id);
        return row != nullptr ? *row : SelectionTables::NONE;
    }

private:
    OidTable<uint64_t> table_;
};

void append_piece(std::string& out, std::string_view piece) {
    const auto length = static_cast<uint32_t>(piece.size());
    // The length goes in as four raw bytes in host order, so "ab"+"c" and "a"+"bc" give different
    // sources.
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out.append(piece);
}

// Whether `source` at `at` holds `piece` after its length; moves `at` past it.
bool next_piece_is(const std::string& source, size_t& at, std::string_view piece) {
    uint32_t length = 0;
    // The offset never passes the size, so this subtraction cannot wrap. A short tail or a length
    // mismatch fails before any compare.
    if (source.size() - at < sizeof length) return false;
    std::memcpy(&length, source.data() + at, sizeof length);
    at += sizeof length;
    if (length != piece.size() || source.size() - at < length) return false;
    if (source.compare(at, length, piece) != 0) return false;
    at += length;
    return true;
}

}  // namespace

bool SelectionTables::same_rows(const std::vector<CommitRow>& rows) const {
    if (rows.size() != ids_.size()) return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const CommitRow& row = rows[i];
        // The ids and the parent counts are compared first, then the parents byte for byte.
        if (!oid_equal(ids_[i], row.id) || parent_begin_[i + 1] - parent_begin_[i] != row.parents.size()) return false;
        if (!row.parents.empty() &&
            std::memcmp(&parents_[parent_begin_[i]], row.parents.data(), sizeof(git_oid) * row.parents.size()) != 0)
            return false;
    }
    return true;
}

void SelectionTables::prepare(const std::vector<CommitRow>& rows) {
    if (same_rows(rows)) return;
    ids_.clear();
    parents_.clear();
    // The leading 0 makes row i's parents the range [parent_begin_[i], parent_begin_[i+1]). Rows
    // with two parents and then one parent give {0, 2, 3}.
    parent_begin_.assign(1, 0);
    for (const CommitRow& row : rows) {
        ids_.push_back(row.id);
        parents_.insert(parents_.end(), row.parents.begin(), row.parents.end());
        parent_begin_.push_back(parents_.size());
    }
    // The commit index (a later row with the same id wins) and the
    // first-parent child map (the topmost child wins).
    RowTable index(rows.size());
    RowTable first_parent_child(rows.size());
    for (uint64_t i = 0; i < rows.size(); ++i) {
        index.put(rows[i].id, i, false);
        if (!rows[i].parents.empty()) first_parent_child.put(rows[i].parents[0], i, true);
    }
    parent_rows_.resize(parents_.size());
    // A parent id with no loaded row becomes NONE.
    for (size_t p = 0; p < parents_.size(); ++p) parent_rows_[p] = index.find(parents_[p]);
    child_.resize(rows.size());
    for (uint64_t i = 0; i < rows.size(); ++i) child_[i] = first_parent_child.find(rows[i].id);
}

bool SearchTexts::holds(const Entry& entry, const CommitRow& row) {
    // The entry holds the row only if every piece matches in order and nothing is left over, so an
    // added or removed label fails the check.
    if (!oid_equal(entry.id, row.id)) return false;
    size_t at = 0;
    if (!next_piece_is(entry.source, at, row.summary) || !next_piece_is(entry.source, at, row.author)) return false;
    for (const RefLabel& label : row.labels)
        if (!next_piece_is(entry.source, at, label.name)) return false;
    return at == entry.source.size();
}

SearchTexts::Entry SearchTexts::make_entry(const CommitRow& row) {
    Entry entry;
    entry.id = row.id;
    append_piece(entry.source, row.summary);
    append_piece(entry.source, row.author);
    entry.lowered = lower_case(row.summary);
    // The NUL separators stop a query from matching across two texts.
    entry.lowered += '\0';
    entry.lowered += lower_case(row.author);
    for (const RefLabel& label : row.labels) {
        append_piece(entry.source, label.name);
        entry.lowered += '\0';
        entry.lowered += lower_case(label.name);
    }
    return entry;
}

void SearchTexts::prepare(const std::vector<CommitRow>& rows) {
    size_t same = 0;
    while (same < rows.size() && same < entries_.size() && holds(entries_[same], rows[same])) ++same;
    // Returns early only when every row matched and the counts are equal. A shorter or longer list
    // falls through.
    if (same == rows.size() && same == entries_.size()) return;

    // Rows that moved keep their texts; only new or changed rows are lower-cased.
    std::unordered_map<git_oid, size_t, OidHash, OidEqual> old_rows;
    // same never exceeds entries_.size(), so the subtraction stays non-negative.
    old_rows.reserve(entries_.size() - same);
    // For a repeated id, emplace keeps the first old index.
    for (size_t i = same; i < entries_.size(); ++i) old_rows.emplace(entries_[i].id, i);
    std::vector<Entry> entries;
    entries.reserve(rows.size());
    for (size_t i = 0; i < same; ++i) entries.push_back(std::move(entries_[i]));
    for (size_t i = same; i < rows.size(); ++i) {
        auto found = old_rows.find(rows[i].id);
        // A found entry is reused only if its texts still match. Erasing it stops a second row
        // with the same id from taking the same moved-from entry.
        if (found != old_rows.end() && holds(entries_[found->second], rows[i])) {
            entries.push_back(std::move(entries_[found->second]));
            old_rows.erase(found);
        } else {
            entries.push_back(make_entry(rows[i]));
        }
    }
    // This drops the moved-from and unused old entries.
    entries_ = std::move(entries);
}

}  // namespace lorvex
