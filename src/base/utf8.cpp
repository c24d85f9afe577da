/*
 * Checks UTF-8 text with the inline decoder from utf8.h and repairs ill-formed text through ICU.
 * utf8_lossy returns valid input unchanged. Otherwise it decodes the input to UTF-16 with a
 * converter that substitutes ill-formed parts, then encodes that back to UTF-8 in two passes: one
 * to measure and one to write. Any ICU failure along the way gives the empty string.
 */
#include "base/utf8.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstdint>
#include <memory>

namespace lorvex {

// ASCII bytes are skipped without decoding. Any other byte must start a sequence that decode_utf8
// accepts, so one ill-formed sequence makes the whole text invalid. Empty text is valid.
bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        char32_t c = 0;
        const int length = decode_utf8(p, end, c);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

std::string utf8_or_empty(std::string_view text) {
    return is_valid_utf8(text) ? std::string(text) : std::string();
}

std::string utf8_lossy(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    if (text.size() >= INT32_MAX) return std::string();  // beyond ICU's lengths

    // ICU's UTF-8 converter substitutes per maximal subpart, as Unicode recommends.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("UTF-8", &status),
                                                                 &ucnv_close);
    if (U_FAILURE(status)) return std::string();
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr,
                        nullptr, &status);
    if (U_FAILURE(status)) return std::string();

    // Every input byte yields at most one UTF-16 unit.
    std::u16string wide(text.size() + 1, u'\0');
    // The buffer has one unit more than the input has bytes, which leaves ICU room for a
    // terminating NUL. wide_len counts only the units written before it.
    const int32_t wide_len =
        ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(wide.data()),
                      static_cast<int32_t>(wide.size()), text.data(),
                      static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::string();

    int32_t out_len = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &out_len, reinterpret_cast<const UChar*>(wide.data()), wide_len,
                &status);
    // With no buffer, the measuring pass reports U_BUFFER_OVERFLOW_ERROR and still sets out_len.
    // Only other failures end the conversion.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string();
    std::string out(static_cast<size_t>(out_len), '\0');
    status = U_ZERO_ERROR;
    // The string holds exactly out_len bytes. The missing room for a NUL only raises a warning,
    // which U_FAILURE does not count.
    u_strToUTF8(out.data(), out_len, nullptr, reinterpret_cast<const UChar*>(wide.data()),
                wide_len, &status);
    if (U_FAILURE(status)) return std::string();
    return out;
}

}  // namespace lorvex
