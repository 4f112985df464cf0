// A view of bytes and the classes of PDF text bytes: what the tokenizer, the classic byte rules,
// the object table and the codecs all build on. Nothing here reads more than one byte.
#pragma once

#include <cstdint>
#include <span>

namespace qf {

using bytes = std::span<const std::uint8_t>;

// NUL, TAB, LF, FF, CR, space.
constexpr bool is_pdf_ws(std::uint8_t c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
// isspace in the C locale: TAB, LF, VT, FF, CR, space.
constexpr bool is_std_ws(std::uint8_t c) {
    return (c >= 9 && c <= 13) || c == 32;
}
// ASCII letters and digits only.
constexpr bool is_alnum(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool is_digit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}
// The value of a hexadecimal digit of either case, or -1.
constexpr int hex_digit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// PDF delimiters: ( ) < > [ ] { } / %.
constexpr bool is_pdf_delimiter(std::uint8_t c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

} // namespace qf
