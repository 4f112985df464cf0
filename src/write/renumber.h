// Renumbering map of carried objects, and the rewriting of indirect references through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/doc.h"
#include "pdf/lex.h"
#include "pdf/token.h"

namespace qf {

struct renumber_map {
    std::vector<std::int32_t> old_nums;                         // input numbers, in carry order
    std::vector<std::int32_t> new_nums;                         // output numbers, parallel
    std::unordered_map<std::int32_t, std::int32_t> first_index; // old number -> first k
};

void map_add(renumber_map& m, std::int32_t old_num, std::int32_t new_num);
// New number of old_num, or -1 when it has none (or a new number of 0 or below).
std::int32_t map_lookup(const renumber_map& m, std::int32_t old_num);

// Where the reference whose "R" stands at `r` starts, and where its number's digits end, as
// the scan of for_each_ref finds it: reading back over white space, a digit run (the number,
// or the generation when another digit run stands before it, after white space). False when
// no digit stands before the "R".
inline bool reference_before(bytes text, std::size_t r, std::size_t& start,
                             std::size_t& digits_end) {
    std::size_t q = r;
    while (q > 0 && is_pdf_ws(text[q - 1])) --q;
    if (q == 0 || !is_digit(text[q - 1])) return false;
    std::size_t a = q - 1;
    while (a > 0 && is_digit(text[a - 1])) --a;
    digits_end = q;
    std::size_t before = a;
    while (before > 0 && is_pdf_ws(text[before - 1])) --before;
    if (before < a && before > 0 && is_digit(text[before - 1])) {
        digits_end = before;
        a = before - 1;
        while (a > 0 && is_digit(text[a - 1])) --a;
    }
    start = a;
    return true;
}

// Calls on_ref(start, end, num) for every reference "N G R" (as match_ref reads them) outside
// literal strings and comments, in order: the references that carried text holds. A digit run that
// begins no reference is passed over whole, so a later number of the text can still begin one.
template <class on_ref_fn> void for_each_ref(bytes text, on_ref_fn&& on_ref) {
    if (text.empty()) return;
    const std::uint8_t* const data = text.data();
    // Without strings and comments every reference ends at an "R" that ends a word: those are
    // found at memchr's speed and read backwards, which gives what the scan below gives, and
    // long runs of numbers (widths, coordinates) are not read at all.
    if (!std::memchr(data, '(', text.size()) && !std::memchr(data, '%', text.size())) {
        for (std::size_t from = 0; from < text.size();) {
            const void* hit = std::memchr(data + from, 'R', text.size() - from);
            if (!hit) return;
            const auto r = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
            from = r + 1;
            if (r + 1 < text.size() && is_alnum(text[r + 1])) continue;
            std::size_t start = 0, digits_end = 0;
            if (!reference_before(text, r, start, digits_end)) continue;
            on_ref(start, r + 1,
                   integer_text_value(text, static_cast<std::int32_t>(start),
                                      static_cast<std::int32_t>(digits_end)));
        }
        return;
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::uint8_t c = text[pos];
        if (c == '(' || c == '%') {
            // A string's text is data and a comment's is no part of the object, whatever they
            // look like; a string the text ends inside runs to the end.
            const token t = next_token(text, static_cast<std::int32_t>(pos),
                                       static_cast<std::int32_t>(text.size()));
            pos = static_cast<std::size_t>(t.to);
            continue;
        }
        if (!is_digit(c)) {
            ++pos;
            continue;
        }
        std::int32_t num = 0;
        std::size_t end = 0;
        if (match_ref(text, pos, num, end)) {
            on_ref(pos, end, num);
            pos = end;
            continue;
        }
        while (pos < text.size() && is_digit(text[pos])) ++pos;
    }
}

// Copy of `text` with every reference to a mapped number rewritten as "M 0 R".
std::string remap_res_n(bytes text, const renumber_map& m);

} // namespace qf
