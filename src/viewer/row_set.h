/*
 * A set of row numbers kept as a bit vector, where row r is bit r % 64 of word r / 64, with a
 * separate count of set bits. Inserting grows the vector just enough to hold the row's word, and
 * nothing shrinks it except clear. The const_iterator reads the same words in place and jumps
 * straight to the next set bit. It therefore runs in ascending order without a sorted copy, but it
 * must not outlive the set or span an insert that grows the vector.
 */
#pragma once

// A set of row indices as one bit per row: the highlight set of a long
// history holds most of its rows, and is rebuilt on every selection.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace lorvex {

class RowSet {
public:
    RowSet() = default;
    // Duplicates in the list are absorbed by insert, so {3, 3, 5} has size 2.
    RowSet(std::initializer_list<uint64_t> rows) {
        for (uint64_t row : rows) insert(row);
    }

    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    bool contains(uint64_t row) const {
        // Rows past the last word are simply absent; the bounds test comes first so lookups never
        // grow the set. Row 70 reads bit 6 of word 1.
        return row / 64 < words_.size() && (words_[row / 64] >> (row % 64) & 1) != 0;
    }
    // Gives 0 or 1 so callers can treat the set as a std::set of rows.
    size_t count(uint64_t row) const { return contains(row) ? 1 : 0; }
    // True when `row` was not in the set.
    bool insert(uint64_t row) {
        // New words are zero-filled; inserting row 130 into an empty set makes three words
        // (indices 0 to 2).
        if (row / 64 >= words_.size()) words_.resize(row / 64 + 1, 0);
        const uint64_t bit = uint64_t{1} << (row % 64);
        // The duplicate check keeps count_ equal to the number of set bits, which size, empty and
        // operator== rely on.
        if ((words_[row / 64] & bit) != 0) return false;
        words_[row / 64] |= bit;
        ++count_;
        return true;
    }
    void clear() {
        words_.clear();
        count_ = 0;
    }
    // Room for rows below `rows` without growing.
    void reserve_rows(uint64_t rows) { words_.reserve(rows / 64 + 1); }

    // The rows in ascending order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = uint64_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const uint64_t*;
        using reference = uint64_t;

        const_iterator() = default;
        // Settling here lets begin() land on the first set row instead of row 0.
        const_iterator(const std::vector<uint64_t>* words, uint64_t at) : words_(words), at_(at) { settle(); }
        uint64_t operator*() const { return at_; }
        const_iterator& operator++() {
            ++at_;
            settle();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        // Only positions are compared, so both iterators must come from the same set; end() and an
        // exhausted iterator both sit at words_->size() * 64.
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        // Moves at_ forward to the next set bit at or after it, or to the end position if there is
        // none.
        void settle() {
            const uint64_t end = words_->size() * 64;
            while (at_ < end) {
                // The shift drops bits below at_, so the trailing-zero count is the distance to
                // the next set row. With at_ = 65 and word 1 holding bit 3, rest has bit 2 set and
                // at_ becomes 67.
                const uint64_t rest = (*words_)[at_ / 64] >> (at_ % 64);
                if (rest != 0) {
                    at_ += static_cast<uint64_t>(__builtin_ctzll(rest));
                    return;
                }
                // The rest of this word is empty, so jump to the first row of the next word.
                at_ = (at_ / 64 + 1) * 64;
            }
            // Clamped so an exhausted iterator compares equal to end().
            at_ = end;
        }
        const std::vector<uint64_t>* words_ = nullptr;
        uint64_t at_ = 0;
    };
    const_iterator begin() const { return const_iterator(&words_, 0); }
    const_iterator end() const { return const_iterator(&words_, words_.size() * 64); }

    bool operator==(const RowSet& other) const {
        // Equal counts plus every row of this set being in the other proves equality; the lengths
        // of the two word vectors are not compared.
        if (count_ != other.count_) return false;
        for (uint64_t row : *this)
            if (!other.contains(row)) return false;
        return true;
    }

private:
    std::vector<uint64_t> words_;
    size_t count_ = 0;
};

}  // namespace lorvex
