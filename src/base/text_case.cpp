/*
 * Lower-cases UTF-8 text. Pure ASCII text is changed in place; anything else goes through an ICU
 * case map, kept one per thread. Returns an empty string when the input is empty or when ICU
 * fails.
 */
#include "base/text_case.h"

#include <unicode/ucasemap.h>

#include "base/utf8.h"

#include <memory>

namespace lorvex {

namespace {
struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};
}  // namespace

std::string lower_case(std::string_view utf8) {
    if (utf8.empty()) return {};
    // ASCII needs no tables; most of a history is ASCII.
    if (all_ascii(utf8)) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // Opened once per thread with the root locale, so the result does not depend on the user's
    // language.
    thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
    }();
    if (!map) return {};
    // The first try allows 8 spare bytes. On overflow ICU reports the length it needs, and the
    // second try uses exactly that size.
    std::string out(utf8.size() + 8, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                              utf8.data(), static_cast<int32_t>(utf8.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) return {};
        out.resize(static_cast<size_t>(length));
        return out;
    }
    return {};
}

}  // namespace lorvex
