// The classic byte rules: how the classic readers have always found keys, integers, object
// headers, stream keywords, dictionary ends and references. The classic interface's output
// depends on these rules byte for byte, so they all live here, each one named, and change only
// with its pinned outputs. Readers whose results the classic output does not depend on take
// PDF syntax from the tokenizer and dictionary view of token.h instead; these rules may use
// the tokenizer, never the other way round.
//
// No state kept between calls, no messages. Positions are int32 offsets into `d`; d.size() is
// the readable length ("len").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace qf {

// Where the value of the key /key found at key_pos may begin: just past the name.
constexpr std::int32_t past_key(std::int32_t key_pos, std::string_view key) {
    return key_pos + 1 + static_cast<std::int32_t>(key.size());
}

// First position at or after pos (below end) that is not PDF white space, or end.
std::int32_t skip_ws(bytes d, std::int32_t pos, std::int32_t end);

// First occurrence of kw at or after from obeying the word rule, or -1.
std::int32_t find_kw(bytes d, std::int32_t from, std::string_view kw);

// For each keyword, every position where find_kw would find it, ascending: the same lists as
// repeated find_kw calls, found in one pass over d however many keywords are asked for.
std::vector<std::vector<std::int32_t>> keyword_positions(bytes d,
                                                         const std::vector<std::string_view>& kws);
// The same for keywords of two or more bytes, looked at from..to only: each keyword is found
// by one pair of its bytes, and those pairs that start in from..to count. The lists of pieces
// that cover the buffer, joined in order, are the lists of the whole.
std::vector<std::vector<std::int32_t>> keyword_positions_in(bytes d,
                                                            const std::vector<std::string_view>& kws,
                                                            std::int64_t from, std::int64_t to);

// Whether "<<" stands at pos, below min(end, len).
bool dict_opens_at(bytes d, std::int32_t pos, std::int32_t end);

// Whether kw stands exactly at pos, obeying the word rule.
bool kw_at(bytes d, std::int32_t pos, std::string_view kw);

// Position of the "/" of the first key /name at or after from ending within min(end, len).
// A byte search: nesting, strings and comments are not told apart, as the classic key readers
// have always looked keys up.
std::int32_t find_name(bytes d, std::int32_t from, std::int32_t end, std::string_view name);

// A name token /key at dictionary depth 0 or 1, outside strings and comments. Unlike a
// dictionary lookup it also finds the key in value position: page-tree nodes have always been
// told apart by any such /Type.
std::int32_t find_name_top(bytes d, std::int32_t from, std::int32_t end, std::string_view key);

// 1 for a /Page, 2 for a /Pages node, 0 otherwise, by the dictionary text in [from, to): any
// /Type name at depth 0 or 1 followed by the name /Page or /Pages.
int page_node_type(bytes d, std::int32_t from, std::int32_t to);

// What the object table's dictionary walk sees at p (below end): "<<", ">>", the "(" of a
// string, a "<" or ">" on the range's last byte (the walk fails there), or any other byte.
enum class walk_byte : std::uint8_t { open, close, string, cut, other };
inline walk_byte dictionary_walk_at(bytes d, std::int32_t p, std::int32_t end) {
    // Inline: the object table's walks call it for every byte they pass.
    const std::uint8_t c = d[static_cast<std::size_t>(p)];
    if (c == '(') return walk_byte::string;
    if (c != '<' && c != '>') return walk_byte::other;
    if (p + 1 >= end) return walk_byte::cut;
    if (d[static_cast<std::size_t>(p) + 1] != c) return walk_byte::other; // a hex string's
    return c == '<' ? walk_byte::open : walk_byte::close;
}

// The ">>" closing the dictionary opened by the "<<" at open, within [open, end): strings are
// skipped (a backslash hides the next byte), comments and hex strings are not recognised —
// the object table's boundaries have always been found this way. -1 when the range ends
// first, also when a string closes on its last byte.
std::int32_t walked_dict_close(bytes d, std::int32_t open, std::int32_t end);

// Position of the "stream" keyword after the dictionary opened at pos, or -1.
std::int32_t dict_stream_kw(bytes d, std::int32_t pos);

// dict_stream_kw for every position in `starts` (ascending), with the same results, in time
// linear in the input for inputs whose dictionaries never close: one walk serves every start
// it passes.
std::vector<std::int32_t> dict_stream_kws(bytes d, const std::vector<std::int32_t>& starts);

// Integer at cursor ("-" allowed), cursor moved past it; -1 and cursor unchanged on failure.
std::int32_t parse_int_at(bytes d, std::int32_t& cursor);

// Integer at cursor bounded by end ("+" or "-" allowed); moves the cursor even on failure.
std::int32_t read_int_adv(bytes d, std::int32_t end, std::int32_t& cursor);

// A reference as the classic readers rewrite and follow it: digits, PDF white space, an
// optional generation, "R" not followed by a letter or digit; no comments between. The number
// wraps in 32 bits. Sets num and end (past the R).
bool match_ref(bytes text, std::size_t pos, std::int32_t& num, std::size_t& end);

// A number as box arrays are read, at pos (below end): an optional sign, then digits with at
// most one "."; reading stops at the first other byte, so "12x" reads as 12. Without a digit
// or point after the sign, ok is false and reading goes on one byte further.
struct number_read {
    double value = 0;
    std::int32_t next = 0; // where reading goes on
    bool ok = false;
};
number_read read_number(bytes d, std::int32_t pos, std::int32_t end);

// The numbers of a reference array as the page-tree and content readers take them, from just
// after its "[" to its "]" or end: each number with an optional generation and an optional
// R; other bytes are stepped over. At most `max_count` numbers are kept. Stops at a "<<" and
// then sets *inline_dict.
std::vector<std::int32_t> reference_list(bytes d, std::int32_t pos, std::int32_t end,
                                         std::size_t max_count, bool* inline_dict = nullptr);

// Past an object header "N G obj" that starts at pos: the number, the generation when a digit
// follows, and the keyword obj with the white space after it when it stands there; white space
// is skipped up to end. `has_obj` tells whether the keyword was there.
std::int32_t skip_obj_header(bytes d, std::int32_t pos, std::int32_t end, bool* has_obj = nullptr);

// Where the data of the stream whose keyword is at s begins: after its end-of-line, where
// spaces and tabs may stand before the LF or CR LF; without one, the single byte after
// "stream" is taken as its end of line.
std::int32_t stream_data_start(bytes d, std::int32_t s);

// A stream's /Length between from and end: sets at most one of direct / objnum (both -1 first).
void parse_length(bytes d, std::int32_t from, std::int32_t end, std::int32_t& direct,
                  std::int32_t& objnum);

// qsort comparator over pairs of int32 by their first element.
int sx_rng_cmp(const void* a, const void* b);

} // namespace qf
