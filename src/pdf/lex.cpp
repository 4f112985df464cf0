#include "pdf/lex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include "pdf/token.h"

namespace qf {

namespace {

std::int32_t size_of(bytes d) {
    return static_cast<std::int32_t>(d.size());
}

std::uint8_t byte_at(bytes d, std::int64_t p) {
    return d[static_cast<std::size_t>(p)];
}

// A key name ends where the next byte cannot continue it.
bool ends_name(std::uint8_t c) {
    return !is_alnum(c) && c != '+' && c != '-' && c != '_';
}

// Whether the n bytes at pos equal s; the caller has checked that they lie in d.
bool bytes_equal(bytes d, std::int64_t pos, std::string_view s) {
    return s.empty() || std::memcmp(d.data() + pos, s.data(), s.size()) == 0;
}

// A key /name at p with its last byte before end: is the name not continued after it?
bool name_complete_at(bytes d, std::int64_t after_name, std::int64_t end) {
    return after_name == end || ends_name(d[static_cast<std::size_t>(after_name)]);
}

} // namespace

std::int32_t skip_ws(bytes d, std::int32_t pos, std::int32_t end) {
    if (pos < 0 || pos >= end) return pos;
    std::int32_t limit = std::min(end, size_of(d));
    while (pos < limit && is_pdf_ws(d[static_cast<std::size_t>(pos)])) ++pos;
    // Bytes past the buffer do not exist: a skip that runs out of them has reached end.
    return pos < limit ? pos : end;
}

namespace {

// The byte of a keyword that is rarest in text, found first: searching for it skips most of
// the input at memchr's speed.
std::size_t rarest_byte(std::string_view kw) {
    constexpr std::string_view common = "etaoinshrdlcumwfgypbvkjxqz";
    std::size_t best = 0, best_rank = 0;
    for (std::size_t i = 0; i < kw.size(); ++i) {
        const std::size_t at = common.find(kw[i]);
        const std::size_t rank = at == std::string_view::npos ? common.size() : at;
        if (i == 0 || rank > best_rank) best = i, best_rank = rank;
    }
    return best;
}

} // namespace

std::int32_t find_kw(bytes d, std::int32_t from, std::string_view kw) {
    const std::int64_t len = d.size();
    const std::int64_t n = kw.size();
    if (n == 0) return -1;
    const std::size_t k = rarest_byte(kw);
    const auto key = static_cast<std::uint8_t>(kw[k]);
    std::int64_t i = std::max<std::int32_t>(from, 0);
    while (i + n <= len) {
        const std::uint8_t* base = d.data();
        const void* hit = std::memchr(base + i + static_cast<std::int64_t>(k), key,
                                      static_cast<std::size_t>(len - n + 1 - i));
        if (!hit) return -1;
        i = static_cast<const std::uint8_t*>(hit) - base - static_cast<std::int64_t>(k);
        if (bytes_equal(d, i, kw) && !(i > 0 && is_alnum(d[static_cast<std::size_t>(i - 1)])) &&
            !(i + n < len && is_alnum(d[static_cast<std::size_t>(i + n)])))
            return static_cast<std::int32_t>(i);
        ++i;
    }
    return -1;
}

namespace {

// Sixteen bytes compared at once: SSE2 natively, SIMD128 in WebAssembly.
using byte_block = std::uint8_t __attribute__((vector_size(16)));
using block_mask = std::int8_t __attribute__((vector_size(16)));

bool any_set(block_mask m) {
    std::uint64_t halves[2];
    std::memcpy(halves, &m, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// One bit per byte of the mask (whose bytes are 0 or all ones), lowest byte first.
std::uint32_t mask_bits(block_mask m) {
    std::uint64_t halves[2];
    std::memcpy(halves, &m, sizeof halves);
    constexpr std::uint64_t highs = 0x8080808080808080u, gather = 0x0002040810204081u;
    const auto low = static_cast<std::uint32_t>(((halves[0] & highs) * gather) >> 56);
    const auto high = static_cast<std::uint32_t>(((halves[1] & highs) * gather) >> 56);
    return low | high << 8;
}

} // namespace

std::vector<std::vector<std::int32_t>> keyword_positions(bytes d,
                                                         const std::vector<std::string_view>& kws) {
    std::vector<std::vector<std::int32_t>> out = keyword_positions_in(d, kws, 0, size_of(d));
    for (std::size_t i = 0; i < kws.size(); ++i) {
        if (kws[i].size() != 1) continue;
        for (std::int32_t q = find_kw(d, 0, kws[i]); q >= 0; q = find_kw(d, q + 1, kws[i]))
            out[i].push_back(q);
    }
    return out;
}

std::vector<std::vector<std::int32_t>> keyword_positions_in(bytes d,
                                                            const std::vector<std::string_view>& kws,
                                                            std::int64_t from, std::int64_t to) {
    std::vector<std::vector<std::int32_t>> out(kws.size());
    // Each keyword is looked for where its rarest byte stands next to a neighbour: two bytes
    // that seldom meet by chance in compressed data, so few candidates need a closer look.
    struct wanted {
        std::uint8_t first, second; // the pair, at offset and offset + 1 in the keyword
        std::int64_t offset;
        std::size_t index;
    };
    std::vector<wanted> wants;
    std::vector<std::pair<byte_block, byte_block>> pairs;
    for (std::size_t i = 0; i < kws.size(); ++i) {
        const std::string_view kw = kws[i];
        if (kw.size() < 2) continue;
        const std::size_t rare = rarest_byte(kw);
        const std::size_t k = rare + 1 < kw.size() ? rare : rare - 1;
        const wanted w{static_cast<std::uint8_t>(kw[k]), static_cast<std::uint8_t>(kw[k + 1]),
                       static_cast<std::int64_t>(k), i};
        const bool known = std::any_of(wants.begin(), wants.end(), [&](const wanted& o) {
            return o.first == w.first && o.second == w.second;
        });
        if (!known) pairs.emplace_back(byte_block{} + w.first, byte_block{} + w.second);
        wants.push_back(w);
    }

    const std::int64_t len = d.size();
    const std::uint8_t* base = d.data();
    // q holds the first byte of a pair.
    auto check = [&](std::int64_t q) {
        for (const wanted& w : wants) {
            if (base[q] != w.first || base[q + 1] != w.second) continue;
            const std::int64_t i = q - w.offset;
            const std::string_view kw = kws[w.index];
            const auto n = static_cast<std::int64_t>(kw.size());
            if (i >= 0 && i + n <= len && bytes_equal(d, i, kw) &&
                !(i > 0 && is_alnum(base[i - 1])) && !(i + n < len && is_alnum(base[i + n])))
                out[w.index].push_back(static_cast<std::int32_t>(i));
        }
    };
    // Pairs that start in from..to, the rest of a keyword reaching past `to` if need be.
    const std::int64_t stop = std::min(to, len);
    std::int64_t p = std::max<std::int64_t>(from, 0);
    if (!pairs.empty()) {
        for (; p + 16 <= stop && p + 17 <= len; p += 16) {
            byte_block here, next;
            std::memcpy(&here, base + p, sizeof here);
            std::memcpy(&next, base + p + 1, sizeof next);
            block_mask hit = (here == pairs[0].first) & (next == pairs[0].second);
            for (std::size_t k = 1; k < pairs.size(); ++k)
                hit |= (here == pairs[k].first) & (next == pairs[k].second);
            if (!any_set(hit)) continue;
            for (std::uint32_t bits = mask_bits(hit); bits != 0; bits &= bits - 1)
                check(p + std::countr_zero(bits));
        }
        for (; p < stop && p + 1 < len; ++p) check(p);
    }
    return out;
}

bool dict_opens_at(bytes d, std::int32_t pos, std::int32_t end) {
    const std::int64_t limit = std::min(end, size_of(d));
    return pos >= 0 && pos + 1 < limit && d[static_cast<std::size_t>(pos)] == '<' &&
           d[static_cast<std::size_t>(pos) + 1] == '<';
}

bool kw_at(bytes d, std::int32_t pos, std::string_view kw) {
    const std::int64_t len = d.size();
    const std::int64_t n = kw.size();
    if (pos < 0 || pos + n > len) return false;
    if (!bytes_equal(d, pos, kw)) return false;
    if (pos > 0 && is_alnum(d[static_cast<std::size_t>(pos - 1)])) return false;
    if (pos + n == len) return true;
    return !is_alnum(d[static_cast<std::size_t>(pos + n)]);
}

std::int32_t find_name(bytes d, std::int32_t from, std::int32_t end, std::string_view name) {
    const std::int64_t limit = std::min(end, size_of(d));
    const std::int64_t n = name.size();
    for (std::int64_t p = std::max<std::int32_t>(from, 0); p + n + 1 <= limit; ++p) {
        if (d[static_cast<std::size_t>(p)] != '/' || !bytes_equal(d, p + 1, name)) continue;
        if (name_complete_at(d, p + n + 1, limit)) return static_cast<std::int32_t>(p);
    }
    return -1;
}

std::int32_t find_name_top(bytes d, std::int32_t from, std::int32_t end, std::string_view key) {
    int depth = 0;
    for (token t = next_token(d, from, end); t.kind != token_kind::end;
         t = next_token(d, t.to, end)) {
        if (t.kind == token_kind::dict_open) ++depth;
        if (t.kind == token_kind::dict_close && depth > 0) --depth;
        if (t.kind == token_kind::name && depth <= 1 && name_is(d, t, key)) return t.from;
    }
    return -1;
}

int page_node_type(bytes d, std::int32_t from, std::int32_t to) {
    to = std::min(to, size_of(d));
    if (from < 0 || to <= from) return 0;
    const bytes r = d.first(static_cast<std::size_t>(to));
    auto at = [&](std::int64_t p) { return r[static_cast<std::size_t>(p)]; };

    for (std::int32_t p = find_name_top(r, from, to, "Type"); p >= 0;
         p = find_name_top(r, p + 1, to, "Type")) {
        const std::int64_t v = skip_ws(r, std::min(past_key(p, "Type"), to), to);
        if (v >= to || at(v) != '/' || v + 5 > to || !bytes_equal(r, v + 1, "Page")) continue;
        const std::int64_t after = v + 5;
        if (after == to || !is_alnum(at(after))) return 1;
        if (at(after) != 's') return 0;
        return after + 1 == to || !is_alnum(at(after + 1)) ? 2 : 0;
    }
    return 0;
}

std::int32_t walked_dict_close(bytes d, std::int32_t open, std::int32_t end) {
    end = std::min(end, static_cast<std::int32_t>(d.size()));
    if (open < 0) return -1;
    int depth = 0;
    for (std::int32_t p = open; p < end;) {
        switch (dictionary_walk_at(d, p, end)) {
        case walk_byte::cut:
            return -1;
        case walk_byte::open:
            ++depth;
            p += 2;
            break;
        case walk_byte::close:
            if (--depth == 0) return p;
            p += 2;
            break;
        case walk_byte::string: {
            const token string = next_token(d, p, end);
            // A string that closes on the range's last byte leaves nothing to close the
            // dictionary with.
            if (string.kind != token_kind::string || string.to >= end) return -1;
            p = string.to;
            break;
        }
        case walk_byte::other:
            ++p;
            break;
        }
    }
    return -1;
}

namespace {

// The stream keyword right after the ">>" at close, or -1.
std::int32_t stream_kw_after(bytes d, std::int64_t close) {
    const std::int32_t s = skip_ws(d, static_cast<std::int32_t>(close + 2), size_of(d));
    return kw_at(d, s, "stream") ? s : -1;
}

} // namespace

std::int32_t dict_stream_kw(bytes d, std::int32_t pos) {
    const std::int32_t close = walked_dict_close(d, pos, size_of(d));
    return close < 0 ? -1 : stream_kw_after(d, close);
}

namespace {

// One walk of dict_stream_kws: where it stood, its brackets and its closings, and how it ended.
struct dict_walk {
    std::vector<std::pair<std::int64_t, std::int64_t>> brackets; // (position, depth after)
    std::vector<std::pair<std::int64_t, std::int64_t>> closes;   // (depth after, position) of >>
    std::int64_t end_pos = 0, end_depth = 0;
    std::int32_t joined = -1; // the earlier walk it ran into, or -1 when the input ended it
};

// The walk's depth just before it stands at p (0 before its first bracket).
std::int64_t depth_before(const dict_walk& w, std::int64_t p) {
    auto it = std::lower_bound(w.brackets.begin(), w.brackets.end(),
                               std::pair<std::int64_t, std::int64_t>{p, INT64_MIN});
    return it == w.brackets.begin() ? 0 : std::prev(it)->second;
}

// The first ">>" at or after p that brings the walk to `level`, or -1 before its end.
std::int64_t first_close(const dict_walk& w, std::int64_t level, std::int64_t p) {
    auto it = std::lower_bound(w.closes.begin(), w.closes.end(),
                               std::pair<std::int64_t, std::int64_t>{level, p});
    return it != w.closes.end() && it->first == level ? it->second : -1;
}

// Whether any of the eight bytes at p is "(", ")" or "\\" (a zero byte after the xor with
// that value; the test has no false negatives).
inline bool has_string_byte(const std::uint8_t* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, 8);
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    auto has_zero = [](std::uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
    return has_zero(v ^ (ones * '(')) || has_zero(v ^ (ones * ')')) || has_zero(v ^ (ones * '\\'));
}

// The first position in [from, limit) whose byte is "(", "<" or ">" (the bytes that can
// change a dictionary walk), or `limit` (at most the input's length).
std::int64_t next_walk_byte(bytes d, std::int64_t from, std::int64_t limit) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    auto has_zero = [](std::uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
    const auto len = std::min(static_cast<std::int64_t>(d.size()), limit);
    std::int64_t p = from;
    while (p + 8 <= len) {
        std::uint64_t v = 0;
        std::memcpy(&v, d.data() + p, 8);
        if (has_zero(v ^ (ones * '(')) || has_zero(v ^ (ones * '<')) || has_zero(v ^ (ones * '>')))
            break;
        p += 8;
    }
    for (; p < len; ++p) {
        const std::uint8_t c = d[static_cast<std::size_t>(p)];
        if (c == '(' || c == '<' || c == '>') return p;
    }
    return len;
}

// The first position in [from, to) set in the bit set, or `to`.
std::int64_t first_stood(const std::vector<std::uint64_t>& bits, std::int64_t from,
                         std::int64_t to) {
    std::int64_t p = from;
    while (p < to) {
        const std::uint64_t word = bits[static_cast<std::size_t>(p) >> 6] >> (p & 63);
        if (word != 0) return std::min(to, p + std::countr_zero(word));
        p = (p | 63) + 1;
    }
    return to;
}

// Sets the bits of [from, to).
void mark_stood(std::vector<std::uint64_t>& bits, std::int64_t from, std::int64_t to) {
    std::int64_t p = from;
    while (p < to) {
        const std::int64_t word_end = std::min(to, (p | 63) + 1);
        const std::int64_t count = word_end - p;
        const std::uint64_t mask =
            count == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << count) - 1) << (p & 63);
        bits[static_cast<std::size_t>(p) >> 6] |= mask;
        p = word_end;
    }
}

// Which walk stood on a position: the one whose run of positions began last at or before it.
// Runs mostly come in increasing order (a walk goes forward); those are appended to a sorted
// list, the few others kept in a map.
struct run_owners {
    std::vector<std::pair<std::int64_t, std::int32_t>> ordered;
    std::map<std::int64_t, std::int32_t> others;

    void add(std::int64_t start, std::int32_t walk) {
        if (ordered.empty() || start > ordered.back().first)
            ordered.emplace_back(start, walk);
        else
            others[start] = walk;
    }
    std::int32_t owner(std::int64_t p) const {
        auto it = std::upper_bound(ordered.begin(), ordered.end(),
                                   std::pair<std::int64_t, std::int32_t>{p, INT32_MAX});
        std::int64_t start = -1;
        std::int32_t walk = -1;
        if (it != ordered.begin()) std::tie(start, walk) = *std::prev(it);
        auto m = others.upper_bound(p);
        if (m != others.begin() && std::prev(m)->first >= start) walk = std::prev(m)->second;
        return walk;
    }
};

// Where the literal strings the walks enter end, for any opening position at once. A string
// walk steps over a backslash and the byte after it, so which bytes it sees as brackets does
// not depend on where it began: a byte is hidden when an odd run of backslashes stands right
// before it. Counting the brackets it sees (+1 for "(", -1 for ")") from the start of the
// input, the string opened at p ends at the first ")" after p that brings the count below its
// value just after p.
struct string_ends {
    std::vector<std::pair<std::int64_t, std::int64_t>> steps;  // (position, count after)
    std::vector<std::pair<std::int64_t, std::int64_t>> closes; // (count after, position)

    explicit string_ends(bytes d) {
        std::int64_t count = 0;
        bool hidden = false;
        for (std::size_t x = 0; x < d.size(); ++x) {
            // Eight bytes at a time while none of them is a bracket or a backslash.
            while (!hidden && x + 8 <= d.size() && !has_string_byte(d.data() + x)) x += 8;
            if (x >= d.size()) break;
            const std::uint8_t c = d[x];
            if (hidden) {
                hidden = false;
            } else if (c == '\\') {
                hidden = true;
            } else if (c == '(' || c == ')') {
                count += c == '(' ? 1 : -1;
                steps.emplace_back(static_cast<std::int64_t>(x), count);
                if (c == ')') closes.emplace_back(count, static_cast<std::int64_t>(x));
            }
        }
        sort_by_count(closes);
    }

    // Sorts (count, position) pairs that come in increasing position: a counting sort by count
    // keeps positions in order within each count.
    static void sort_by_count(std::vector<std::pair<std::int64_t, std::int64_t>>& pairs) {
        if (pairs.empty()) return;
        std::int64_t low = pairs[0].first, high = low;
        for (const auto& pr : pairs) low = std::min(low, pr.first), high = std::max(high, pr.first);
        std::vector<std::size_t> start(static_cast<std::size_t>(high - low) + 2, 0);
        for (const auto& pr : pairs) ++start[static_cast<std::size_t>(pr.first - low) + 1];
        for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
        std::vector<std::pair<std::int64_t, std::int64_t>> sorted(pairs.size());
        for (const auto& pr : pairs) sorted[start[static_cast<std::size_t>(pr.first - low)]++] = pr;
        pairs.swap(sorted);
    }

    // Past the string that opens at p, as walked_dict_close steps over it; -1 as it fails.
    std::int64_t past(std::int64_t p, std::int64_t len) const {
        auto step = std::upper_bound(steps.begin(), steps.end(),
                                     std::pair<std::int64_t, std::int64_t>{p, INT64_MAX});
        const std::int64_t count = step == steps.begin() ? 0 : std::prev(step)->second;
        auto end = std::lower_bound(closes.begin(), closes.end(),
                                    std::pair<std::int64_t, std::int64_t>{count - 1, p + 1});
        if (end == closes.end() || end->first != count - 1) return -1;
        return end->second + 1 < len ? end->second + 1 : -1;
    }
};

// Where the walk from `open` (as walked_dict_close takes it over the whole input) closes: the
// ">>", or -1 where it fails; -2 when it reaches `stop` before either, which leaves it open.
std::int64_t walk_closing_before(bytes d, std::int64_t open, std::int64_t stop) {
    const auto len = static_cast<std::int64_t>(d.size());
    std::int64_t depth = 0;
    std::int64_t p = open;
    while (p < len) {
        if (p >= stop) return -2;
        const std::uint8_t c = d[static_cast<std::size_t>(p)];
        if (c == '(') {
            // The string, as past_string steps over it.
            std::int64_t nesting = 0;
            for (;;) {
                if (p >= len) return -1;
                if (p >= stop) return -2;
                const std::uint8_t b = d[static_cast<std::size_t>(p)];
                if (b == '\\') {
                    p += 2;
                    continue;
                }
                ++p;
                if (b == '(') ++nesting;
                if (b == ')' && --nesting == 0) break;
            }
            if (p >= len) return -1;
            continue;
        }
        if (c != '<' && c != '>') {
            p = next_walk_byte(d, p + 1, std::min(stop, len));
            continue;
        }
        if (p + 1 >= len) return -1;
        if (d[static_cast<std::size_t>(p) + 1] != c) {
            ++p;
            continue;
        }
        if (c == '<') {
            ++depth;
        } else if (--depth == 0) {
            return p;
        }
        p += 2;
    }
    return -1;
}

// dict_stream_kws for any starts: walks that share what they have walked.
std::vector<std::int32_t> shared_walks(bytes d, const std::vector<std::int32_t>& starts) {
    const std::int64_t len = d.size();
    const std::size_t n = starts.size();
    std::vector<std::int32_t> result(n, -1);
    std::vector<std::uint8_t> taken(n, 0);
    auto after_close = [&](std::int64_t p) { return stream_kw_after(d, p); };

    // A walk stands on positions; from a position it stands on, every walk goes on the same
    // way. So no position is walked twice: a walk that reaches a position an earlier walk stood
    // on joins it, and its waiting starts are answered from the earlier walk's closings.
    std::vector<std::uint64_t> stood((static_cast<std::size_t>(len) + 64) / 64, 0);
    auto has_stood = [&](std::int64_t p) {
        return (stood[static_cast<std::size_t>(p) >> 6] >> (p & 63)) & 1u;
    };
    std::unique_ptr<string_ends> strings;
    std::vector<dict_walk> walks;
    run_owners runs;
    std::map<std::pair<std::int32_t, std::int64_t>, std::int64_t> after_end; // memo

    // The first ">>" bringing walk w to `level` after its end, through the walks it joined.
    auto close_after_end = [&](std::int32_t w, std::int64_t level) {
        std::vector<std::pair<std::int32_t, std::int64_t>> asked;
        std::int64_t found = -1;
        for (;;) {
            if (auto m = after_end.find({w, level}); m != after_end.end()) {
                found = m->second;
                break;
            }
            asked.emplace_back(w, level);
            const dict_walk& from = walks[static_cast<std::size_t>(w)];
            if (from.joined < 0) break;
            const dict_walk& into = walks[static_cast<std::size_t>(from.joined)];
            level = level - from.end_depth + depth_before(into, from.end_pos);
            w = from.joined;
            found = first_close(into, level, from.end_pos);
            if (found >= 0) break;
        }
        for (const auto& key : asked) after_end[key] = found;
        return found;
    };

    for (std::size_t first = 0; first < n; ++first) {
        if (taken[first] || starts[first] < 0 || starts[first] >= len) continue;
        const auto self = static_cast<std::int32_t>(walks.size());
        walks.emplace_back();
        dict_walk& walk = walks.back();
        // A start the walk stands on at depth D ends at the first ">>" back to D.
        std::map<std::int64_t, std::vector<std::size_t>> waiting;
        std::size_t next = first;
        std::int64_t depth = 0;
        std::int64_t p = starts[first];
        std::int64_t run_start = -1;
        auto close_run = [&]() {
            if (run_start >= 0) runs.add(run_start, self);
            run_start = -1;
        };
        while (p < len) {
            if (has_stood(p)) {
                // Joined: the rest is the earlier walk's.
                close_run();
                const std::int32_t owner = runs.owner(p);
                const dict_walk& into = walks[static_cast<std::size_t>(owner)];
                const std::int64_t offset = depth_before(into, p) - depth;
                for (const auto& [level, ks] : waiting) {
                    std::int64_t q = first_close(into, level + offset, p);
                    if (q < 0) q = close_after_end(owner, level + offset);
                    for (std::size_t k : ks) result[k] = q >= 0 ? after_close(q) : -1;
                }
                waiting.clear();
                walk.joined = owner;
                break;
            }
            stood[static_cast<std::size_t>(p) >> 6] |= std::uint64_t{1} << (p & 63);
            if (run_start < 0) run_start = p;
            while (next < n && starts[next] < p) ++next;
            while (next < n && starts[next] == p) {
                if (!taken[next]) {
                    taken[next] = 1;
                    waiting[depth].push_back(next);
                }
                ++next;
            }
            const walk_byte seen =
                dictionary_walk_at(d, static_cast<std::int32_t>(p), static_cast<std::int32_t>(len));
            if (seen == walk_byte::cut) {
                close_run();
                break;
            }
            if (seen == walk_byte::other) {
                // The run of other bytes up to the next bracket or string, the next start or a
                // position stood on: nothing in it changes the walk, so it is stood on at once.
                std::int64_t q = next_walk_byte(d, p + 1, len);
                if (next < n && starts[next] < q) q = starts[next];
                q = first_stood(stood, p + 1, q);
                mark_stood(stood, p + 1, q);
                p = q;
                continue;
            }
            if (seen == walk_byte::string) {
                close_run();
                // Strings can hold much of the input; many walks entering them would each read
                // to their ends, so their ends are found once for all.
                if (!strings) strings = std::make_unique<string_ends>(d);
                p = strings->past(p, len);
                if (p < 0) break;
                continue;
            }
            depth += seen == walk_byte::open ? 1 : -1;
            walk.brackets.emplace_back(p, depth);
            if (seen == walk_byte::close) {
                walk.closes.emplace_back(depth, p);
                if (auto w = waiting.find(depth); w != waiting.end()) {
                    const std::int32_t kw = after_close(p);
                    for (std::size_t k : w->second) result[k] = kw;
                    waiting.erase(w);
                }
            }
            close_run();
            p += 2;
        }
        close_run();
        // Starts still waiting ran into the end of the input: -1, as result[] already holds.
        walk.end_pos = p;
        walk.end_depth = depth;
        std::sort(walk.closes.begin(), walk.closes.end());
    }
    return result;
}

} // namespace

std::vector<std::int32_t> dict_stream_kws(bytes d, const std::vector<std::int32_t>& starts) {
    // Dictionaries of a sound file close before the next one opens: each start is walked on
    // its own up to the next start, so together the walks read each byte once. Starts whose
    // walk runs on past the next start (damaged files) are left to the shared walks.
    const auto len = static_cast<std::int64_t>(d.size());
    const std::size_t n = starts.size();
    std::vector<std::int32_t> result(n, -1);
    if (!std::is_sorted(starts.begin(), starts.end())) return shared_walks(d, starts);
    std::vector<std::int32_t> open_starts;
    std::vector<std::size_t> open_index;
    std::size_t next = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t s = starts[k];
        if (s < 0 || s >= len) continue;
        while (next < n && starts[next] <= s) ++next;
        const std::int64_t stop = next < n ? starts[next] : len;
        const std::int64_t close = walk_closing_before(d, s, stop);
        if (close == -2) {
            open_starts.push_back(starts[k]);
            open_index.push_back(k);
        } else if (close >= 0) {
            result[k] = stream_kw_after(d, close);
        }
    }
    if (!open_starts.empty()) {
        const std::vector<std::int32_t> shared = shared_walks(d, open_starts);
        for (std::size_t i = 0; i < open_index.size(); ++i) result[open_index[i]] = shared[i];
    }
    return result;
}

namespace {

// Past the decimal digits from p, below limit.
std::int32_t past_digits(bytes d, std::int32_t p, std::int32_t limit) {
    while (p < limit && is_digit(byte_at(d, p))) ++p;
    return p;
}

} // namespace

std::int32_t parse_int_at(bytes d, std::int32_t& cursor) {
    const std::int32_t len = size_of(d);
    if (cursor < 0 || cursor >= len) return -1;
    std::int32_t p = skip_ws(d, cursor, len);
    if (p >= len) return -1;
    const std::int32_t start = p;
    if (byte_at(d, p) == '-' && ++p >= len) return -1;
    const std::int32_t digits_end = past_digits(d, p, len);
    if (digits_end == p) return -1;
    cursor = digits_end;
    return integer_text_value(d, start, digits_end);
}

std::int32_t read_int_adv(bytes d, std::int32_t end, std::int32_t& cursor) {
    if (cursor < 0 || cursor >= end) return -1;
    // Reading stops at the buffer's end too; the cursor still moves to end as if the
    // missing bytes had been skipped, so a caller's loop up to end always finishes.
    const std::int32_t limit = std::min(end, size_of(d));
    std::int32_t p = cursor;
    while (p < limit && is_pdf_ws(d[static_cast<std::size_t>(p)])) ++p;
    if (p >= limit) {
        cursor = end;
        return -1;
    }
    const std::int32_t start = p;
    if ((byte_at(d, p) == '+' || byte_at(d, p) == '-') && ++p >= limit) {
        cursor = end;
        return -1;
    }
    const std::int32_t digits_end = past_digits(d, p, limit);
    if (digits_end == p) {
        // Step over the offending byte, but leave a reference's "R" for the caller to see.
        cursor = byte_at(d, p) == 'R' ? p : p + 1;
        return -1;
    }
    cursor = digits_end;
    return integer_text_value(d, start, digits_end);
}

number_read read_number(bytes d, std::int32_t pos, std::int32_t end) {
    std::int32_t i = pos;
    if (byte_at(d, i) == '+' || byte_at(d, i) == '-') ++i;
    if (i >= end || !(is_digit(byte_at(d, i)) || byte_at(d, i) == '.')) return {0, pos + 1, false};
    bool after_point = false;
    for (; i < end; ++i) {
        const std::uint8_t c = byte_at(d, i);
        if (c == '.' && !after_point)
            after_point = true;
        else if (!is_digit(c))
            break;
    }
    return {number_text_value(d, pos, i), i, true};
}

bool match_ref(bytes text, std::size_t pos, std::int32_t& num, std::size_t& end) {
    if (pos >= text.size() || !is_digit(text[pos])) return false;
    const auto size = static_cast<std::int32_t>(text.size());
    auto p = static_cast<std::int32_t>(pos);
    const std::int32_t value = parse_int_at(text, p);
    p = skip_ws(text, p, size);
    if (p < size && is_digit(text[static_cast<std::size_t>(p)])) {
        parse_int_at(text, p); // the generation, whatever its length or value
        p = skip_ws(text, p, size);
    }
    if (p >= size || text[static_cast<std::size_t>(p)] != 'R') return false;
    // "R" must end a word: /Rotate, /RGB and "RG" never complete a reference.
    if (p + 1 < size && is_alnum(text[static_cast<std::size_t>(p) + 1])) return false;
    num = value;
    end = static_cast<std::size_t>(p) + 1;
    return true;
}

std::vector<std::int32_t> reference_list(bytes d, std::int32_t pos, std::int32_t end,
                                         std::size_t max_count, bool* inline_dict) {
    if (inline_dict) *inline_dict = false;
    std::vector<std::int32_t> numbers;
    end = std::min(end, static_cast<std::int32_t>(d.size()));
    pos = skip_ws(d, pos, end);
    while (pos >= 0 && pos < end && byte_at(d, pos) != ']') {
        if (byte_at(d, pos) == '<' && pos + 1 < end && byte_at(d, pos + 1) == '<') {
            if (inline_dict) *inline_dict = true;
            break;
        }
        if (!is_digit(byte_at(d, pos))) {
            ++pos;
            continue;
        }
        const std::int32_t num = parse_int_at(d, pos);
        if (num > 0 && numbers.size() < max_count) numbers.push_back(num);
        pos = skip_ws(d, pos, end);
        if (pos < end && is_digit(byte_at(d, pos))) parse_int_at(d, pos);
        pos = skip_ws(d, pos, end);
        if (pos < end && byte_at(d, pos) == 'R') ++pos;
        pos = skip_ws(d, pos, end);
    }
    return numbers;
}

std::int32_t skip_obj_header(bytes d, std::int32_t pos, std::int32_t end, bool* has_obj) {
    if (has_obj) *has_obj = false;
    pos = skip_ws(d, pos, end);
    parse_int_at(d, pos);
    pos = skip_ws(d, pos, end);
    if (pos >= 0 && pos < end && static_cast<std::size_t>(pos) < d.size() &&
        is_digit(d[static_cast<std::size_t>(pos)])) {
        parse_int_at(d, pos);
        pos = skip_ws(d, pos, end);
    }
    if (kw_at(d, pos, "obj")) {
        if (has_obj) *has_obj = true;
        pos = skip_ws(d, pos + 3, end);
    }
    return pos;
}

std::int32_t stream_data_start(bytes d, std::int32_t s) {
    const std::int32_t len = size_of(d);
    auto at = [&](std::int32_t p) { return d[static_cast<std::size_t>(p)]; };
    const std::int32_t c = s + 6;
    if (c >= len) return c;
    std::int32_t q = c;
    while (q < len && (at(q) == ' ' || at(q) == '\t')) ++q;
    if (q < len && at(q) == '\n') return q + 1;
    if (q < len && at(q) == '\r') return q + 1 < len && at(q + 1) == '\n' ? q + 2 : q + 1;
    return c + 1;
}

void parse_length(bytes d, std::int32_t from, std::int32_t end, std::int32_t& direct,
                  std::int32_t& objnum) {
    direct = -1;
    objnum = -1;
    const std::int32_t limit = std::min(end, size_of(d));
    const bytes bounded = d.first(static_cast<std::size_t>(std::max(limit, 0)));
    auto at = [&](std::int32_t p) { return d[static_cast<std::size_t>(p)]; };

    for (std::int32_t key = find_name(d, from, end, "Length"); key >= 0;
         key = find_name(d, key + 1, end, "Length")) {
        // The value starts one byte after the byte that ends the name.
        const std::int64_t start = static_cast<std::int64_t>(past_key(key, "Length")) + 1;
        if (start >= limit) return;
        std::int32_t p = skip_ws(d, static_cast<std::int32_t>(start), end);
        if (p >= limit) return;
        const std::uint8_t c = at(p);

        if (c == '[') {
            std::int32_t last = -1;
            std::int32_t cur = p + 1;
            while (cur < limit && at(cur) != ']') {
                const std::int32_t before = cur;
                const std::int32_t v = parse_int_at(bounded, cur);
                if (cur == before)
                    ++cur;
                else if (v >= 0)
                    last = v;
            }
            if (last >= 0) {
                direct = last;
                return;
            }
            continue;
        }
        if (!is_digit(c) && c != '-') continue;

        std::int32_t cur = p;
        const std::int32_t n = parse_int_at(d, cur);
        if (n < 0) continue;
        std::int32_t ref_num = 0;
        std::size_t ref_end = 0;
        const auto digits = static_cast<std::size_t>(c == '-' ? p + 1 : p);
        if (match_ref(bounded, digits, ref_num, ref_end))
            objnum = n;
        else
            direct = n;
        return;
    }
}

int sx_rng_cmp(const void* a, const void* b) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace qf
