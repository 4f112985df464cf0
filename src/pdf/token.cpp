/*
 * Splits a byte range into PDF tokens and builds on them to find where an object ends and to read
 * a dictionary's entries. next_token classifies one token by its first byte. next_significant,
 * reference_at, object_end and read_entries call it over and over, each resuming at the previous
 * token's `to`. A token holds only offsets, so name_of, string_of, integer_of and number_of must
 * be given the same buffer the token was read from. A dict_view keeps that buffer as `text` for
 * the same reason.
 */
#include "pdf/token.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qf {

namespace {

// No bounds check here: the callers keep p below the end or token `to` they were given.
std::uint8_t byte_at(bytes d, std::int32_t p) {
    return d[static_cast<std::size_t>(p)];
}

// Regular bytes (neither white space nor delimiters) by table: the tokenizer's loops test
// every byte of every name, number and keyword.
constexpr std::array<bool, 256> regular_bytes = [] {
    // Built at compile time from the two byte-class predicates, so each test of a byte is one
    // table lookup instead of two calls.
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        const auto b = static_cast<std::uint8_t>(c);
        table[c] = !is_pdf_ws(b) && !is_pdf_delimiter(b);
    }
    return table;
}();

inline bool is_regular(std::uint8_t c) {
    return regular_bytes[c];
}

// Past the literal string whose "(" is at p, or -1 when the range ends inside it.
std::int32_t past_string(bytes d, std::int32_t p, std::int32_t end) {
    // nesting counts the "(" still open: the opening one makes it 1, and the ")" that brings it
    // back to 0 closes the string, so "(a(b)c)" goes 1, 2, 1, 0. An escape skips two bytes, so
    // "\)" never closes it; a backslash as the last byte jumps past end and gives -1.
    int nesting = 0;
    while (p < end) {
        const std::uint8_t c = byte_at(d, p);
        if (c == '\\') {
            p += 2;
            continue;
        }
        ++p;
        if (c == '(') ++nesting;
        if (c == ')' && --nesting == 0) return p;
    }
    return -1;
}

// Past an optional "+" or "-" at p (below to); `negative` tells which.
std::int32_t past_sign(bytes d, std::int32_t p, std::int32_t to, bool& negative) {
    negative = p < to && byte_at(d, p) == '-';
    return p < to && (negative || byte_at(d, p) == '+') ? p + 1 : p;
}

// Whether the regular bytes [from, to) form a number, and which kind.
token_kind number_kind(bytes d, std::int32_t from, std::int32_t to) {
    // Only reached with at least one regular byte. A lone sign or point has no digits, and a
    // second "." or any other byte such as "e" makes a keyword, so "1e5" and "1.2.3" are not
    // numbers.
    std::int32_t p = from;
    if (byte_at(d, p) == '+' || byte_at(d, p) == '-') ++p;
    int digits = 0;
    int points = 0;
    for (; p < to; ++p) {
        const std::uint8_t c = byte_at(d, p);
        if (is_digit(c))
            ++digits;
        else if (c == '.' && points == 0)
            ++points;
        else
            return token_kind::keyword;
    }
    if (digits == 0) return token_kind::keyword;
    return points ? token_kind::real : token_kind::integer;
}

} // namespace

// Clamping end to the buffer and pos to 0 lets callers pass loose bounds without reading outside
// the bytes.
token next_token(bytes d, std::int32_t pos, std::int32_t end) {
    end = std::min(end, static_cast<std::int32_t>(d.size()));
    pos = std::max(pos, 0);
    while (pos < end && is_pdf_ws(byte_at(d, pos))) ++pos;
    if (pos >= end) return {token_kind::end, end, end};
    const std::uint8_t c = byte_at(d, pos);
    auto single = [&](token_kind k) { return token{k, pos, pos + 1}; };
    switch (c) {
    case '[':
        return single(token_kind::array_open);
    case ']':
        return single(token_kind::array_close);
    case '{':
        return single(token_kind::brace_open);
    case '}':
        return single(token_kind::brace_close);
    // A ")" outside a string begins no token, so it is bad on its own one byte; object_end turns
    // that into -2.
    case ')':
        return single(token_kind::bad);
    // The comment stops before "\r" or "\n", leaving the line end to be skipped as white space by
    // the next call.
    case '%': {
        std::int32_t p = pos + 1;
        while (p < end && byte_at(d, p) != '\r' && byte_at(d, p) != '\n') ++p;
        return {token_kind::comment, pos, p};
    }
    case '(': {
        const std::int32_t p = past_string(d, pos, end);
        return p < 0 ? token{token_kind::bad, pos, end} : token{token_kind::string, pos, p};
    }
    case '<': {
        if (pos + 1 < end && byte_at(d, pos + 1) == '<')
            return {token_kind::dict_open, pos, pos + 2};
        // A hex string ends at the first ">", whatever stands between; its digits are checked only
        // when string_of decodes it.
        std::int32_t p = pos + 1;
        while (p < end && byte_at(d, p) != '>') ++p;
        return p < end ? token{token_kind::hex_string, pos, p + 1}
                       : token{token_kind::bad, pos, end};
    }
    case '>':
        if (pos + 1 < end && byte_at(d, pos + 1) == '>')
            return {token_kind::dict_close, pos, pos + 2};
        return single(token_kind::bad);
    // A bare "/" followed by a delimiter or white space still makes a one-byte name.
    case '/': {
        std::int32_t p = pos + 1;
        while (p < end && is_regular(byte_at(d, p))) ++p;
        return {token_kind::name, pos, p};
    }
    default: {
        std::int32_t p = pos;
        while (p < end && is_regular(byte_at(d, p))) ++p;
        return {number_kind(d, pos, p), pos, p};
    }
    }
}

// This always advances, since a comment token holds at least its "%".
token next_significant(bytes d, std::int32_t pos, std::int32_t end) {
    token t = next_token(d, pos, end);
    while (t.kind == token_kind::comment) t = next_token(d, t.to, end);
    return t;
}

std::string_view token_text(bytes d, const token& t) {
    return {reinterpret_cast<const char*>(d.data()) + t.from,
            static_cast<std::size_t>(t.to - t.from)};
}

// A "#" is decoded only when two more bytes follow inside the token and both are hex digits;
// otherwise it is kept as is. "/A#20B" gives "A", the byte 0x20, then "B".
std::string name_of(bytes d, const token& t) {
    std::string out;
    if (t.kind != token_kind::name) return out;
    for (std::int32_t p = t.from + 1; p < t.to; ++p) {
        const std::uint8_t c = byte_at(d, p);
        if (c == '#' && p + 2 < t.to) {
            const int high = hex_digit(byte_at(d, p + 1));
            const int low = hex_digit(byte_at(d, p + 2));
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high << 4 | low));
                p += 2;
                continue;
            }
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

bool name_is(bytes d, const token& t, std::string_view key) {
    if (t.kind != token_kind::name) return false;
    // Most names carry no escapes: compare in place.
    const std::string_view raw = token_text(d, t).substr(1);
    if (raw.find('#') == std::string_view::npos) return raw == key;
    return name_of(d, t) == key;
}

std::optional<std::string> string_of(bytes d, const token& t) {
    std::string out;
    // Bytes other than hex digits, white space included, are skipped; a last unpaired digit
    // becomes the high half of a byte, so "<ABC>" gives 0xAB and 0xC0.
    if (t.kind == token_kind::hex_string) {
        int high = -1;
        for (std::int32_t p = t.from + 1; p < t.to - 1; ++p) {
            const int v = hex_digit(byte_at(d, p));
            if (v < 0) continue; // white space between the digits
            if (high < 0) {
                high = v;
            } else {
                out.push_back(static_cast<char>(high << 4 | v));
                high = -1;
            }
        }
        if (high >= 0) out.push_back(static_cast<char>(high << 4));
        return out;
    }
    if (t.kind != token_kind::string) return std::nullopt;
    const std::int32_t last = t.to - 1; // the closing ")"
    for (std::int32_t p = t.from + 1; p < last; ++p) {
        const std::uint8_t c = byte_at(d, p);
        if (c != '\\') {
            // An end of line in a string is read as a line feed, whatever its bytes.
            if (c == '\r') {
                out.push_back('\n');
                if (p + 1 < last && byte_at(d, p + 1) == '\n') ++p;
            } else {
                out.push_back(static_cast<char>(c));
            }
            continue;
        }
        // A backslash right before the closing ")" ends the string with nothing added.
        if (++p >= last) break;
        const std::uint8_t e = byte_at(d, p);
        // Up to three octal digits are taken and the value kept to 8 bits: "\101" gives 65, the
        // byte "A".
        if (e >= '0' && e <= '7') {
            int value = e - '0';
            for (int k = 0;
                 k < 2 && p + 1 < last && byte_at(d, p + 1) >= '0' && byte_at(d, p + 1) <= '7'; ++k)
                value = value * 8 + (byte_at(d, ++p) - '0');
            out.push_back(static_cast<char>(value & 0xFF));
            continue;
        }
        // \n \r \t \b \f stand for their control bytes; a backslash before a line end
        // continues the line; any other escaped byte, \( \) \\ included, is itself.
        constexpr std::string_view letters = "nrtbf", controls = "\n\r\t\b\f";
        // A backslash before "\r\n" drops both bytes, and one before a lone "\r" or "\n" drops
        // that byte, so the line continues.
        if (const std::size_t k = letters.find(static_cast<char>(e)); k != letters.npos)
            out.push_back(controls[k]);
        else if (e == '\r' && p + 1 < last && byte_at(d, p + 1) == '\n')
            ++p;
        else if (e != '\r' && e != '\n')
            out.push_back(static_cast<char>(e));
    }
    return out;
}

std::optional<std::int32_t> integer_of(bytes d, const token& t) {
    if (t.kind != token_kind::integer) return std::nullopt;
    return integer_text_value(d, t.from, t.to);
}

std::optional<double> number_of(bytes d, const token& t) {
    if (t.kind != token_kind::integer && t.kind != token_kind::real) return std::nullopt;
    const double value = number_text_value(d, t.from, t.to);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Digits after the point add digit times place, place shrinking tenfold: "-1.25" reads 1, then
// 0.2, then 0.05, and is negated to about -1.25. A long run of digits can reach infinity, which
// number_of turns into nullopt.
double number_text_value(bytes d, std::int32_t from, std::int32_t to) {
    bool negative = false;
    std::int32_t i = past_sign(d, from, to, negative);
    double value = 0;
    double place = 0.1;
    bool after_point = false;
    for (; i < to; ++i) {
        const std::uint8_t c = byte_at(d, i);
        if (is_digit(c)) {
            if (after_point) {
                value += (c - '0') * place;
                place *= 0.1;
            } else {
                value = value * 10 + (c - '0');
            }
        } else if (c == '.' && !after_point) {
            after_point = true;
        } else {
            break;
        }
    }
    return negative ? -value : value;
}

// Accumulating unsigned makes overflow wrap rather than be undefined; 0u - value negates modulo
// 2^32, so "-5" becomes 4294967291, which reads back as -5 in 32 bits.
std::int32_t integer_text_value(bytes d, std::int32_t from, std::int32_t to) {
    bool negative = false;
    std::int32_t i = past_sign(d, from, to, negative);
    std::uint32_t value = 0;
    for (; i < to && is_digit(byte_at(d, i)); ++i)
        value = value * 10u + static_cast<std::uint32_t>(byte_at(d, i) - '0');
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

// The object number must be positive and written without "+", the generation non-negative.
// Comments may sit between the three tokens because each step uses next_significant. "12 0 R"
// gives num 12, gen 0 and end just past the R.
std::optional<reference> reference_at(bytes d, const token& first, std::int32_t end) {
    const std::optional<std::int32_t> num = integer_of(d, first);
    if (!num || *num <= 0 || token_text(d, first).front() == '+') return std::nullopt;
    const token gen_token = next_significant(d, first.to, end);
    const std::optional<std::int32_t> gen = integer_of(d, gen_token);
    if (!gen || *gen < 0) return std::nullopt;
    const token r = next_significant(d, gen_token.to, end);
    if (r.kind != token_kind::keyword || token_text(d, r) != "R") return std::nullopt;
    return reference{*num, *gen, r.to};
}

// An integer that begins a reference takes the whole "N G R" with it; any other integer ends right
// after itself.
std::int32_t object_end(bytes d, const token& first, std::int32_t end) {
    end = std::min(end, static_cast<std::int32_t>(d.size()));
    // A token the range cuts short (an unclosed string) is an object the range ends inside.
    auto failed = [end](const token& t) {
        return t.kind == token_kind::end || t.to >= end ? -1 : -2;
    };
    switch (first.kind) {
    case token_kind::end:
    case token_kind::bad:
        return failed(first);
    case token_kind::array_close:
    case token_kind::dict_close:
    case token_kind::brace_close:
        return -2;
    case token_kind::integer:
        if (auto ref = reference_at(d, first, end)) return ref->end;
        return first.to;
    case token_kind::array_open:
    case token_kind::dict_open:
        break;
    default:
        return first.to;
    }
    // Brackets of both kinds nest; each must be closed by its own kind. The open ones are a
    // bit each (1 for a dictionary): 64 of them in a word, those nested deeper in a vector.
    std::uint64_t near = first.kind == token_kind::dict_open ? 1 : 0;
    std::vector<bool> deeper;
    std::size_t depth = 1;
    std::int32_t p = first.to;
    // Worked example: for "<< /A [ 1 ] >>" near starts at 1; "[" shifts in a 0 (binary 10), depth
    // 2; "]" finds bit 0 clear, as an array should, and shifts back to 1; ">>" finds bit 0 set and
    // depth reaches 0.
    while (depth > 0) {
        const token t = next_token(d, p, end);
        if (t.kind == token_kind::end || t.kind == token_kind::bad) return failed(t);
        if (t.kind == token_kind::array_open || t.kind == token_kind::dict_open) {
            const bool dict = t.kind == token_kind::dict_open;
            // Once 63 openings are stacked in the word, further ones go to the vector; closings
            // pop the vector while depth is above 64, so each bracket is popped from where it was
            // pushed.
            if (depth >= 64) {
                deeper.push_back(dict);
            } else {
                near = near << 1 | (dict ? 1 : 0);
            }
            ++depth;
        } else if (t.kind == token_kind::array_close || t.kind == token_kind::dict_close) {
            const bool innermost_dict = depth > 64 ? deeper.back() : (near & 1) != 0;
            // A "]" closing a dictionary or a ">>" closing an array makes the whole thing no
            // object.
            if (innermost_dict != (t.kind == token_kind::dict_close)) return -2;
            if (depth > 64) {
                deeper.pop_back();
            } else {
                near >>= 1;
            }
            --depth;
        }
        p = t.to;
    }
    return p;
}

namespace {

// The reading of read_dict; with a key to stop at, it stops after the first entry with that key.
std::optional<dict_view> read_entries(bytes d, std::int32_t pos, std::int32_t end,
                                      std::string_view stop_at) {
    // The view's end starts just past "<<" and moves after each complete entry, so an unfinished
    // dictionary still tells how far it was read.
    end = std::min(end, static_cast<std::int32_t>(d.size()));
    const token open = next_significant(d, pos, end);
    if (open.kind != token_kind::dict_open) return std::nullopt;
    dict_view v;
    v.text = d;
    v.open = open.from;
    v.end = open.to;
    std::int32_t p = open.to;
    for (;;) {
        const token key = next_significant(d, p, end);
        if (key.kind == token_kind::dict_close) {
            v.end = key.to;
            v.closed = true;
            return v;
        }
        // Any other token, including a stray value, stops reading with closed still false.
        if (key.kind != token_kind::name) return v; // the end of the range, or a broken entry
        const token value = next_significant(d, key.to, end);
        if (value.kind == token_kind::end) return v;
        const std::int32_t value_end = object_end(d, value, end);
        if (value_end == -1) {
            // The range ends inside the value: the key is known, its value runs to the end.
            v.entries.push_back({key, value, end});
            v.end = end;
            return v;
        }
        if (value_end < 0) return v;
        v.entries.push_back({key, value, value_end});
        p = v.end = value_end;
        // The check comes after the push, so the entry with the stop key is kept and dict_find can
        // return it.
        if (!stop_at.empty() && name_is(d, key, stop_at)) return v;
    }
}

} // namespace

std::optional<dict_view> read_dict(bytes d, std::int32_t pos, std::int32_t end) {
    return read_entries(d, pos, end, {});
}

std::optional<dict_view> read_dict_until(bytes d, std::int32_t pos, std::int32_t end,
                                         std::string_view key) {
    return read_entries(d, pos, end, key);
}

// Linear search for the first match; a later duplicate key is never returned. Escapes are decoded
// before comparing, so "/Ty#70e" matches "Type".
const dict_entry* dict_find(const dict_view& v, std::string_view key) {
    for (const dict_entry& e : v.entries)
        if (name_is(v.text, e.key, key)) return &e;
    return nullptr;
}

} // namespace qf
