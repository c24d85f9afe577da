/*
 * Gives googletest PrintTo overloads for DiffLine and FileEntry, so a failed comparison prints a
 * line's text with line feeds and carriage returns escaped, plus its numeric kind, and a file's
 * path, counts and first line.
 */
#pragma once

// Readable failure output for the diff types.

#include <ostream>

#include "repository/types.h"

namespace lorvex {

inline void PrintTo(const DiffLine& line, std::ostream* os) {
    *os << "{\"";
    for (char c : line.text) {
        if (c == '\n') *os << "\\n";
        else if (c == '\r') *os << "\\r";
        else *os << c;
    }
    *os << "\", kind " << static_cast<int>(line.kind) << "}";
}

inline void PrintTo(const FileEntry& f, std::ostream* os) {
    *os << "{\"" << f.path << "\", +" << f.additions << " -" << f.deletions << " @"
        << f.first_line << "}";
}

}  // namespace lorvex
