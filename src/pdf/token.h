// PDF tokens and a dictionary view over them. The tokenizer knows every lexical element of
// the format (white space, comments, names, numbers, literal and hex strings, keywords and
// delimiters), so readers built on it respect nesting, strings and comments. It stands on the
// byte classes alone; the simpler byte rules the classic output depends on are in lex.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace qf {

enum class token_kind : std::uint8_t {
    end,         // nothing left before the end of the range
    bad,         // a lone ">", or a string or hex string the range ends inside
    comment,     // "%" up to (not including) the end of its line
    name,        // "/" and the regular bytes after it
    integer,     // [+-]digits
    real,        // [+-]digits.digits, either side of the point may be empty (not both)
    string,      // "(" ... ")" with balanced parentheses and escapes
    hex_string,  // "<" ... ">"
    keyword,     // any other run of regular bytes: true, null, R, obj, stream, ...
    array_open,  // [
    array_close, // ]
    dict_open,   // <<
    dict_close,  // >>
    brace_open,  // {
    brace_close, // }
};

struct token {
    token_kind kind = token_kind::end;
    std::int32_t from = 0; // first byte
    std::int32_t to = 0;   // one past the last byte
};

// The token at or after pos, white space skipped; nothing is read at or past end (cut to the
// buffer). A token never ends before it starts, and a non-end token is never empty.
token next_token(bytes d, std::int32_t pos, std::int32_t end);

// next_token with comments skipped.
token next_significant(bytes d, std::int32_t pos, std::int32_t end);

// The text of a token.
std::string_view token_text(bytes d, const token& t);

// A name token's name without its "/", with #xx escapes decoded.
std::string name_of(bytes d, const token& t);

// Whether a name token names `key` (escapes decoded).
bool name_is(bytes d, const token& t, std::string_view key);

// The bytes a literal or hex string token stands for: escapes (\n \r \t \b \f \( \) \\,
// octal \ddd, a backslash before a line end) undone, hex digits paired (a last odd one
// followed by 0); nullopt for any other token.
std::optional<std::string> string_of(bytes d, const token& t);

// The value of an integer token, wrapping in 32 bits; nullopt for any other token.
std::optional<std::int32_t> integer_of(bytes d, const token& t);

// The value of an integer or real token.
std::optional<double> number_of(bytes d, const token& t);

// The value of number text in [from, to): an optional sign, then digits with at most one ".";
// conversion stops at the first other byte. Nothing is read at or past `to`.
double number_text_value(bytes d, std::int32_t from, std::int32_t to);

// The value of an optional sign and digits in [from, to), wrapping in 32 bits; conversion stops
// at the first other byte.
std::int32_t integer_text_value(bytes d, std::int32_t from, std::int32_t to);

// Where the object that starts with token `first` ends: past its closing bracket for an array
// or dictionary (nesting, strings and comments respected), past "R" for a reference "N G R",
// else past the token itself. -1 when the range ends inside it; -2 when it is no object (a
// closing bracket, one closed by the other kind, a stray ")" or ">").
std::int32_t object_end(bytes d, const token& first, std::int32_t end);

// An indirect reference "N G R" read as tokens, comments allowed between them.
struct reference {
    std::int32_t num = 0;
    std::int32_t gen = 0;
    std::int32_t end = 0; // past the R
};
std::optional<reference> reference_at(bytes d, const token& first, std::int32_t end);

// The keys and values of one dictionary, in order.
struct dict_entry {
    token key;   // a name token
    token value; // the first token of the value
    std::int32_t value_end = 0;
};
struct dict_view {
    bytes text;
    std::int32_t open = 0; // where its "<<" stands
    std::vector<dict_entry> entries;
    std::int32_t end = 0; // past its ">>", or where reading stopped
    bool closed = false;  // whether its ">>" was found
};

// The dictionary whose "<<" is the first token at or after pos. Entries are read up to its
// ">>"; when the range ends first, the last entry's value runs to the end (`closed` is then
// false). Reading stops at a token that cannot begin an entry. nullopt when no "<<" stands
// there.
std::optional<dict_view> read_dict(bytes d, std::int32_t pos, std::int32_t end);
// The same read no further than the first entry whose key is `key`: dict_find of `key` gives
// what it gives on the whole dictionary, without the reading of the entries after it.
std::optional<dict_view> read_dict_until(bytes d, std::int32_t pos, std::int32_t end,
                                         std::string_view key);

// The first entry with this key.
const dict_entry* dict_find(const dict_view& v, std::string_view key);

} // namespace qf
