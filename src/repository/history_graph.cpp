/*
 * Keeps every commit met so far as a numbered node in flat arrays (id, committer time, and a range
 * in one shared parent list), found through an open-addressing table, so a repeated walk reads
 * only commits not parsed before. walk first collects the commits reachable from the seeds by
 * depth-first search and reads the unread ones, which adds their parents as unread nodes. It then
 * counts each commit's reachable children and releases a commit through TimeQueue once all its
 * children are out, newest first.
 */
#include "repository/history_graph.h"

#include "repository/types.h"

#include <cstring>
#include <string_view>

namespace lorvex {

namespace {

// A commit with 255 or more parents is refused, since its count would equal this marker.
constexpr uint8_t UNREAD = 255;

bool take(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// Accepts only lowercase hex of exactly GIT_OID_HEXSZ digits followed by a newline; on failure
// `text` is left unchanged.
bool take_id_line(std::string_view& text, git_oid& id) {
    if (text.size() < GIT_OID_HEXSZ + 1 || text[GIT_OID_HEXSZ] != '\n') return false;
    for (size_t i = 0; i < GIT_OID_HEXSZ; ++i) {
        char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    if (git_oid_fromstrn(&id, text.data(), GIT_OID_HEXSZ) < 0) return false;
    text.remove_prefix(GIT_OID_HEXSZ + 1);
    return true;
}

// The time of a plain committer line: "... <email> SECONDS +HHMM". Anything
// else is left to libgit2.
bool committer_time(std::string_view line, int64_t& time) {
    // After the last '>' there must be one space, 1 to 15 digits (too few to overflow), then
    // exactly a space, a sign and four digits: ' 123 -0500' gives 123, and the zone is not kept.
    size_t close = line.rfind('>');
    if (close == std::string_view::npos || line.find('<') == std::string_view::npos) return false;
    std::string_view rest = line.substr(close + 1);
    if (!take(rest, " ")) return false;
    size_t digits = 0;
    int64_t value = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        if (digits >= 15) return false;
        value = value * 10 + (rest[digits] - '0');
        ++digits;
    }
    if (digits == 0) return false;
    rest.remove_prefix(digits);
    if (rest.size() != 6 || rest[0] != ' ' || (rest[1] != '+' && rest[1] != '-')) return false;
    for (size_t i = 2; i < 6; ++i) {
        if (rest[i] < '0' || rest[i] > '9') return false;
    }
    time = value;
    return true;
}

// The queue of libgit2's topological walk by time, step for step: a binary
// heap with the newest commit on top, whose sift-up and sift-down stop at
// the first commit of the same time. Commits of the same second then come
// out in the order this layout gives them, as they do from libgit2.
class TimeQueue {
public:
    // Keeps a reference to the graph's times, which must not be reallocated while the queue lives.
    explicit TimeQueue(const std::vector<int64_t>& times) : times_(times) {}

    bool empty() const { return items_.empty(); }

    // A parent moves down only when it is strictly older: pushing a then b, both at time 5, leaves
    // b at index 1, and pop returns a first.
    void push(uint32_t node) {
        size_t el = items_.size();
        items_.push_back(node);
        while (el > 0) {
            const size_t up = (el - 1) >> 1;
            if (times_[items_[up]] >= times_[node]) break;
            items_[el] = items_[up];
            el = up;
        }
        items_[el] = node;
    }

    // Requires a non-empty queue; a tie between two children goes to the left one.
    uint32_t pop() {
        const uint32_t top = items_[0];
        const uint32_t last = items_.back();
        items_.pop_back();
        if (items_.empty()) return top;
        size_t el = 0;
        for (;;) {
            size_t kid = 2 * el + 1;
            if (kid >= items_.size()) break;
            if (kid + 1 < items_.size() && times_[items_[kid]] < times_[items_[kid + 1]]) ++kid;
            if (times_[last] >= times_[items_[kid]]) break;
            items_[el] = items_[kid];
            el = kid;
        }
        items_[el] = last;
        return top;
    }

private:
    const std::vector<int64_t>& times_;
    std::vector<uint32_t> items_;
};

}  // namespace

// Releases the arrays' memory, not only their contents.
void HistoryGraph::clear() {
    ids_.clear();
    ids_.shrink_to_fit();
    times_.clear();
    times_.shrink_to_fit();
    parent_start_.clear();
    parent_start_.shrink_to_fit();
    parent_count_.clear();
    parent_count_.shrink_to_fit();
    parents_.clear();
    parents_.shrink_to_fit();
    table_.clear();
    table_.shrink_to_fit();
    reads_ = 0;
}

// Sizes stay powers of two (1024, then doubling) so that masking the hash picks a slot; every node
// is probed again for the new size.
void HistoryGraph::grow_table() {
    size_t size = table_.empty() ? 1024 : table_.size() * 2;
    table_.assign(size, NONE);
    const size_t mask = size - 1;
    for (uint32_t node = 0; node < ids_.size(); ++node) {
        size_t slot = OidHash{}(ids_[node]) & mask;
        while (table_[slot] != NONE) slot = (slot + 1) & mask;
        table_[slot] = node;
    }
}

uint32_t HistoryGraph::find_or_add(const git_oid& id) {
    // Keeps the load at one half or less, so probing always ends: 512 nodes fit in 1024 slots, and
    // the 513th doubles the table first.
    if ((ids_.size() + 1) * 2 > table_.size()) grow_table();
    const size_t mask = table_.size() - 1;
    size_t slot = OidHash{}(id) & mask;
    while (table_[slot] != NONE) {
        if (oid_equal(ids_[table_[slot]], id)) return table_[slot];
        slot = (slot + 1) & mask;
    }
    const uint32_t node = static_cast<uint32_t>(ids_.size());
    table_[slot] = node;
    ids_.push_back(id);
    times_.push_back(0);
    parent_start_.push_back(0);
    parent_count_.push_back(UNREAD);
    return node;
}

bool HistoryGraph::read_commit(git_odb* odb, uint32_t node) {
    git_odb_object* raw = nullptr;
    const git_oid id = ids_[node];
    if (git_odb_read(&raw, odb, &id) < 0) return false;
    // Counted even when the object then fails to parse.
    ++reads_;
    bool ok = git_odb_object_type(raw) == GIT_OBJECT_COMMIT;
    std::string_view text(static_cast<const char*>(git_odb_object_data(raw)), git_odb_object_size(raw));
    git_oid tree;
    ok = ok && take(text, "tree ") && take_id_line(text, tree);
    std::vector<git_oid> parent_ids;
    while (ok && take(text, "parent ")) {
        git_oid parent;
        ok = take_id_line(text, parent);
        parent_ids.push_back(parent);
    }
    int64_t time = 0;
    if (ok && take(text, "author ")) {
        size_t end = text.find('\n');
        ok = end != std::string_view::npos;
        if (ok) text.remove_prefix(end + 1);
        ok = ok && take(text, "committer ");
        size_t line_end = ok ? text.find('\n') : std::string_view::npos;
        ok = ok && line_end != std::string_view::npos && committer_time(text.substr(0, line_end), time);
    } else {
        ok = false;
    }
    git_odb_object_free(raw);
    // On failure the node stays unread and nothing is stored.
    if (!ok || parent_ids.size() >= UNREAD) return false;
    const uint32_t start = static_cast<uint32_t>(parents_.size());
    // May add new unread nodes, which grows ids_ and the table; `start` was taken first.
    for (const git_oid& parent : parent_ids) parents_.push_back(find_or_add(parent));
    times_[node] = time;
    parent_start_[node] = start;
    parent_count_[node] = static_cast<uint8_t>(parent_ids.size());
    return true;
}

std::optional<std::vector<git_oid>> HistoryGraph::walk(git_odb* odb,
                                                       const std::vector<git_oid>& seeds) {
    // Every commit reachable from the seeds, reading those not yet known.
    std::vector<uint8_t> reached(ids_.size(), 0);
    std::vector<uint32_t> stack;
    for (const git_oid& seed : seeds) stack.push_back(find_or_add(seed));
    std::vector<uint32_t> nodes;
    while (!stack.empty()) {
        const uint32_t node = stack.back();
        stack.pop_back();
        // New seeds, and parents added by the previous read, lie past the marks' size.
        if (reached.size() < ids_.size()) reached.resize(ids_.size(), 0);
        if (reached[node]) continue;
        reached[node] = 1;
        if (parent_count_[node] == UNREAD && !read_commit(odb, node)) return std::nullopt;
        nodes.push_back(node);
        if (reached.size() < ids_.size()) reached.resize(ids_.size(), 0);
        for (uint32_t i = 0; i < parent_count_[node]; ++i) {
            const uint32_t parent = parents_[parent_start_[node] + i];
            if (!reached[parent]) stack.push_back(parent);
        }
    }

    // Children not yet listed, per commit; commits with none are ready.
    std::vector<uint32_t> waiting(ids_.size(), 0);
    // A parent named twice is counted twice and released twice, so the counts stay balanced.
    for (uint32_t node : nodes) {
        for (uint32_t i = 0; i < parent_count_[node]; ++i) ++waiting[parents_[parent_start_[node] + i]];
    }
    // libgit2 queues the tips in the order its list of pushed commits holds
    // them: the last push first, each commit at its first place there.
    TimeQueue ready(times_);
    std::vector<uint8_t> queued(ids_.size(), 0);
    for (auto seed = seeds.rbegin(); seed != seeds.rend(); ++seed) {
        // Every seed was added above, so no node is added here and times_ is not reallocated under
        // the queue.
        const uint32_t node = find_or_add(*seed);
        if (queued[node]) continue;
        queued[node] = 1;
        // Every reachable commit that is not a seed was reached as the parent of a reachable
        // commit, so only seeds can start ready.
        if (waiting[node] == 0) ready.push(node);
    }
    std::vector<git_oid> order;
    order.reserve(nodes.size());
    while (!ready.empty()) {
        const uint32_t node = ready.pop();
        order.push_back(ids_[node]);
        for (uint32_t i = 0; i < parent_count_[node]; ++i) {
            const uint32_t parent = parents_[parent_start_[node] + i];
            // A parent enters the queue once its last reachable child is out.
            if (--waiting[parent] == 0) ready.push(parent);
        }
    }
    return order;
}

}  // namespace lorvex
