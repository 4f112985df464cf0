/*
 * Finds entries of the loaded document's object table by number and turns an entry's recorded
 * offsets into byte ranges of its dictionary, its body or its stream data, each clamped to the
 * buffer it lies in. index_objects must run after d.objects changes and before find_obj is used.
 * When the table is already ascending it serves as its own index; otherwise find_obj searches
 * by_num. The call's decoding budget is also spent here.
 */
#include "pdf/doc.h"

#include <algorithm>
#include <array>
#include <new>

#include "pdf/lex.h"

namespace qf {

void doc_free(doc& d) {
    // Assigning a fresh doc releases every owned buffer and restores the defaults, including the 4
    // GiB budget and an empty index.
    d = doc{};
}

bool text_may_name_handler(std::string_view text) {
    return text.find("Standard") != std::string_view::npos ||
           text.find("Recipients") != std::string_view::npos ||
           text.find('#') != std::string_view::npos;
}

bool take_decode_budget(const doc& d, std::uint64_t n) {
    // A request for exactly what is left succeeds and leaves 0. decode_budget is mutable, so a
    // const doc can still be charged.
    if (n > d.decode_budget) return false;
    d.decode_budget -= n;
    return true;
}

std::vector<std::pair<std::int32_t, std::int32_t>> objects_by_number(const doc& d) {
    using entry = std::pair<std::int32_t, std::int32_t>;
    std::vector<entry> pairs;
    pairs.reserve(d.objects.size());
    bool ascending = true;
    for (std::size_t i = 0; i < d.objects.size(); ++i) {
        const std::int32_t num = d.objects[i].num;
        // Equal numbers count as ascending, so a table with duplicates in table order needs no
        // sort.
        ascending = ascending && (i == 0 || pairs.back().first <= num);
        pairs.emplace_back(num, static_cast<std::int32_t>(i));
    }
    if (ascending) return pairs;
    // The entries are in table order: a stable sort by number, a byte at a time from the
    // lowest (radix sort), orders them as sorting the pairs would, in linear time.
    std::vector<entry> moved(pairs.size());
    for (int shift = 0; shift < 32; shift += 8) {
        auto digit = [shift](const entry& e) {
            // Flipping the sign bit orders signed numbers as unsigned ones: -1 becomes 0x7FFFFFFF
            // and 0 becomes 0x80000000, so negatives come first.
            return ((static_cast<std::uint32_t>(e.first) ^ 0x80000000u) >> shift) & 0xFFu;
        };
        std::array<std::size_t, 257> start{};
        // Each byte is counted one slot up, so that after the running sum start[b] is the first
        // output slot for byte b.
        for (const entry& e : pairs) ++start[digit(e) + 1];
        // A byte that is the same in every number orders nothing.
        if (start[digit(pairs.front()) + 1] == pairs.size()) continue;
        for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
        // Entries are placed in their current order, which keeps each pass stable.
        for (const entry& e : pairs) moved[start[digit(e)]++] = e;
        pairs.swap(moved);
    }
    return pairs;
}

void index_objects(doc& d) {
    // The index is cleared first, so an ascending table keeps no stale pairs.
    d.by_num = std::vector<std::pair<std::int32_t, std::int32_t>>();
    d.objects_ascending = std::is_sorted(d.objects.begin(), d.objects.end(),
                                         [](const obj& a, const obj& b) { return a.num < b.num; });
    if (!d.objects_ascending) d.by_num = objects_by_number(d);
}

const obj* find_obj(const doc& d, std::int32_t num) {
    if (d.objects_ascending) {
        // The table is its own index: the first entry with the number is the lowest bound.
        const auto it = std::lower_bound(d.objects.begin(), d.objects.end(), num,
                                         [](const obj& o, std::int32_t n) { return o.num < n; });
        return it != d.objects.end() && it->num == num ? &*it : nullptr;
    }
    auto it = std::lower_bound(d.by_num.begin(), d.by_num.end(),
                               std::pair<std::int32_t, std::int32_t>(num, INT32_MIN));
    if (it == d.by_num.end() || it->first != num) return nullptr;
    auto idx = static_cast<std::size_t>(it->second);
    // An index past the end of the table yields null rather than a read outside it.
    return idx < d.objects.size() ? &d.objects[idx] : nullptr;
}

dict_range dict_range_of(const doc& d, const obj& o) {
    return dict_range_in(d.input(), o);
}

dict_range dict_range_in(bytes input, const obj& o) {
    const auto len = static_cast<std::int32_t>(input.size());
    dict_range r;
    if (o.in_objstm) {
        // An entry from an object stream has only its own text, so the range is the whole of it.
        if (!o.text) return r;
        r.buf = bytes(o.text, static_cast<std::size_t>(o.text_len));
        r.from = 0;
        r.to = o.text_len;
        r.ok = true;
        return r;
    }
    if (o.dict_start < 0 || o.dict_start > len) return r;
    r.buf = input;
    r.from = o.dict_start;
    // The dictionary ends at "stream", else at "endobj", else at the input's end. It is then
    // clamped so that from <= to <= len.
    r.to = o.stream_pos > 0 ? o.stream_pos : o.endobj_pos > 0 ? o.endobj_pos : len;
    if (r.to > len) r.to = len;
    if (r.to < r.from) r.to = r.from;
    r.ok = true;
    return r;
}

int obj_type(bytes input, const obj& o) {
    const dict_range range = dict_range_in(input, o);
    return range.ok ? page_node_type(range.buf, range.from, range.to) : 0;
}

dict_range body_range_of(const doc& d, const obj& o) {
    dict_range r;
    if (o.in_objstm) {
        if (!o.text) return r;
        r.buf = bytes(o.text, static_cast<std::size_t>(o.text_len));
        r.to = o.text_len;
        r.ok = true;
        return r;
    }
    if (o.hdr_pos < 0 || o.hdr_pos >= d.len) return r;
    r.buf = d.input();
    r.from = skip_obj_header(r.buf, o.hdr_pos, d.len);
    // An endobj before the header or past the input is not used; the range then runs to the
    // input's end.
    r.to = o.endobj_pos > o.hdr_pos && o.endobj_pos <= d.len ? o.endobj_pos : d.len;
    if (r.to < r.from) r.to = r.from;
    r.ok = true;
    return r;
}

std::optional<bytes> stream_data_of(const doc& d, const obj& o) {
    if (!o.has_stream || o.in_objstm || o.data_start < 0 || o.data_end < o.data_start ||
        o.data_end > d.len)
        return std::nullopt;
    return d.input().subspan(static_cast<std::size_t>(o.data_start),
                             static_cast<std::size_t>(o.data_end - o.data_start));
}

std::int32_t indirect_integer(const doc& d, std::int32_t num) {
    const obj* o = find_obj(d, num);
    // Streams, object-stream entries and entries without a header in the input give -1.
    if (!o || o->has_stream || o->in_objstm || o->hdr_pos < 0 || o->hdr_pos >= d.len) return -1;
    std::int32_t cursor = skip_obj_header(d.input(), o->hdr_pos, d.len);
    return parse_int_at(d.input(), cursor);
}

} // namespace qf
