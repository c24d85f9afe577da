#pragma once

// A table keyed by commit id in one flat open-addressed array, hashed by
// OidHash: node-based maps cost an allocation per entry, most of the time of
// building a table for tens of thousands of rows. Entries are never removed.

#include "repository/types.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>
#include <vector>

namespace lorvex {

template <class Value>
class OidTable {
public:
    // Room for `expected` entries before the table grows.
    explicit OidTable(size_t expected = 0) { reset(std::bit_ceil(std::max<size_t>(16, expected * 2))); }

    // Adds `id` with `value` unless it is there already; returns its value
    // (the one kept) and whether it was added.
    std::pair<Value*, bool> insert(const git_oid& id, const Value& value) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        Slot& slot = slots_[place_of(id)];
        if (slot.used) return {&slot.value, false};
        slot = Slot{id, true, value};
        ++count_;
        return {&slot.value, true};
    }

    // The value of `id`; null when it is not there.
    const Value* find(const git_oid& id) const {
        const Slot& slot = slots_[place_of(id)];
        return slot.used ? &slot.value : nullptr;
    }

    size_t size() const { return count_; }

private:
    struct Slot {
        git_oid id{};
        bool used = false;
        Value value{};
    };

    // The slot holding `id`, or the free one where it would go.
    size_t place_of(const git_oid& id) const {
        size_t i = OidHash{}(id) & mask_;
        while (slots_[i].used && !oid_equal(slots_[i].id, id)) i = (i + 1) & mask_;
        return i;
    }
    void reset(size_t capacity) {
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        reset(old.size() * 2);
        for (Slot& slot : old) {
            if (slot.used) slots_[place_of(slot.id)] = std::move(slot);
        }
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t count_ = 0;
};

}  // namespace lorvex
