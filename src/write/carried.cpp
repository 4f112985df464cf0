// Carried objects: everything the pages' resources reference, directly or through other
// carried objects, copied into the output after the sheet objects under new numbers.
#include "write/carried.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>

#include "base/error.h"
#include "base/workers.h"
#include "codec/deflate.h"
#include "pdf/resources.h"
#include "pdf/token.h"

namespace qf {

namespace {

constexpr std::int64_t max_body_len = 268435455; // 2^28 - 1

// The text whose references the closure follows: the dictionary range, or for an object whose
// body is not a dictionary, its whole body. Empty when there is none.
bytes closure_range(const doc& d, const obj& o) {
    dict_range r = dict_range_of(d, o);
    if (!r.ok) r = o.in_objstm ? dict_range{} : body_range_of(d, o);
    if (!r.ok || r.to <= r.from) return {};
    return r.buf.subspan(static_cast<std::size_t>(r.from), static_cast<std::size_t>(r.to - r.from));
}

// The body written for a carried object: its object-stream text, a stream's dictionary, or
// the text between the header and endobj with trailing white space cut. Empty when there is
// none.
bytes write_range(const doc& d, const obj& o) {
    if (o.in_objstm) {
        if (!o.text || o.text_len <= 0) return {};
        return {o.text, static_cast<std::size_t>(o.text_len)};
    }
    if (o.has_stream) {
        const dict_range r = dict_range_of(d, o);
        if (!r.ok || r.to <= r.from) return {};
        return r.buf.subspan(static_cast<std::size_t>(r.from),
                             static_cast<std::size_t>(r.to - r.from));
    }
    // Anything else: its body with the trailing blanks cut.
    const dict_range r = body_range_of(d, o);
    if (!r.ok) return {};
    const bytes in = r.buf;
    const std::int32_t start = r.from;
    std::int32_t end = r.to;
    while (end > start) {
        std::uint8_t c = in[static_cast<std::size_t>(end - 1)];
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ') break;
        --end;
    }
    std::int64_t body_len = static_cast<std::int64_t>(end) - start;
    if (body_len < 1 || body_len > max_body_len) return {};
    return in.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(body_len));
}

// The carry list with membership flags: one flag per number from 0 to highest, a set for the
// numbers outside that range (wrapped, negative, or naming no object).
struct carry_set {
    std::vector<std::int32_t> order;
    std::vector<std::uint8_t> seen;
    std::unordered_set<std::int32_t> seen_outside;

    explicit carry_set(std::int32_t highest)
        : seen(static_cast<std::size_t>(highest < 0 ? 0 : highest) + 1, 0) {}

    // True when num was new and has been appended.
    bool add(std::int32_t num) {
        if (num >= 0 && static_cast<std::size_t>(num) < seen.size()) {
            auto& flag = seen[static_cast<std::size_t>(num)];
            if (flag) return false;
            flag = 1;
        } else if (!seen_outside.insert(num).second) {
            return false;
        }
        order.push_back(num);
        return true;
    }
};

int collect_into(const doc& d, std::int64_t numbers_taken, renumber_map& map,
                 const std::vector<std::uint8_t>* placed,
                 const std::vector<page_annotations>* annotations) {
    // Resource references, in order of first appearance over the pages; then the appearance
    // streams of the page's annotations.
    carry_set carry(d.highest);
    for (std::size_t i = 0; i < d.pages.size(); ++i) {
        if (placed && (i >= placed->size() || !(*placed)[i])) continue;
        const pageinfo& page = d.pages[i];
        const obj* o = find_obj(d, page.obj_num);
        if (!o) continue;
        std::optional<std::string> res = get_resources_inherited(d, o, page.parent_num);
        if (res && !res->empty())
            for (std::int32_t num :
                 scan_refs(bytes(reinterpret_cast<const std::uint8_t*>(res->data()), res->size())))
                carry.add(num);
        if (annotations && i < annotations->size())
            for (const printed_annotation& a : (*annotations)[i].drawn)
                if (a.appearance > 0) carry.add(a.appearance);
    }
    if (carry.order.empty()) return 0;

    // Closure in breadth-first order: walking the list while it grows examines each pass's
    // additions after the entries of the pass before, each object's references in order.
    // The flags bound the work: every number is examined at most once.
    for (std::size_t k = 0; k < carry.order.size(); ++k) {
        const obj* o = find_obj(d, carry.order[k]);
        if (!o) continue;
        for (std::int32_t num : scan_refs(closure_range(d, *o))) carry.add(num);
    }

    const std::int64_t first_new = numbers_taken + 1;
    if (first_new + static_cast<std::int64_t>(carry.order.size()) - 1 > INT32_MAX) {
        // More objects than an output number can name.
        set_error("out of memory");
        return -1;
    }
    map.old_nums.reserve(carry.order.size());
    map.new_nums.reserve(carry.order.size());
    for (std::size_t k = 0; k < carry.order.size(); ++k)
        map_add(map, carry.order[k],
                static_cast<std::int32_t>(first_new + static_cast<std::int64_t>(k)));
    return 0;
}

void append(buf& out, bytes b) {
    if (!b.empty()) buf_bytes(out, b.data(), b.size());
}

} // namespace

std::vector<std::int32_t> scan_refs(bytes text) {
    std::vector<std::int32_t> refs;
    for_each_ref(text, [&](std::size_t, std::size_t, std::int32_t num) { refs.push_back(num); });
    return refs;
}

int collect_carried(const doc& d, std::int64_t numbers_taken, renumber_map& map,
                    const std::vector<std::uint8_t>* placed,
                    const std::vector<page_annotations>* annotations) {
    map = renumber_map{};
    try {
        if (collect_into(d, numbers_taken, map, placed, annotations) == 0) return 0;
    } catch (const std::bad_alloc&) {
        set_error("out of memory");
    }
    map = renumber_map{};
    return -1;
}

std::optional<std::string> flate_dictionary(std::string_view dict, std::size_t length) {
    const bytes text(reinterpret_cast<const std::uint8_t*>(dict.data()), dict.size());
    const std::optional<dict_view> view =
        read_dict(text, 0, static_cast<std::int32_t>(text.size()));
    if (!view || !view->closed) return std::nullopt;
    for (std::string_view key : {"Filter", "DecodeParms", "DP", "F"})
        if (dict_find(*view, key)) return std::nullopt;
    const dict_entry* length_entry = dict_find(*view, "Length");
    if (!length_entry || length_entry->value.kind != token_kind::integer) return std::nullopt;
    // The filter goes right after the "<<"; the length's value (a number or a reference) is
    // replaced in place.
    const auto open_end = static_cast<std::size_t>(view->open) + 2;
    const auto value = static_cast<std::size_t>(length_entry->value.from);
    std::string out;
    out.reserve(dict.size() + 32);
    out.append(dict.substr(0, open_end));
    out.append(" /Filter /FlateDecode");
    out.append(dict.substr(open_end, value - open_end));
    out.append(std::to_string(length));
    out.append(dict.substr(static_cast<std::size_t>(length_entry->value_end)));
    return out;
}

namespace {

// A carried object on its way out: its renumbered body and its data, compressed when it was
// stored without a filter and that makes it smaller.
struct carried_item {
    std::int32_t num = 0;
    const obj* source = nullptr;
    std::string body;
    bytes data;
    bool stream = false;
    bool compressed = false;
    std::vector<std::uint8_t> packed;
};

// How many carried objects are prepared (and their compression run) together, and the most
// data those compressions take in at once.
constexpr std::size_t items_per_batch = 256;
constexpr std::size_t batch_plain_bytes = std::size_t{16} << 20;

void write_item(obj_writer& w, carried_item& it) {
    buf& out = obj_begin(w, it.num, it.stream);
    if (!it.source) {
        // A number no input object has: an empty object keeps its new number valid.
        buf_text(out, "\n");
        obj_end(w);
        return;
    }
    buf_text(out, it.body);
    buf_text(out, "\n");
    if (it.stream) {
        // The data is copied as it stands (no decoding, no renumbering), or compressed.
        buf_text(out, "stream\n");
        if (it.compressed)
            append(out, bytes(it.packed));
        else
            append(out, it.data);
        buf_text(out, "\nendstream\n");
    }
    obj_end(w);
}

} // namespace

void write_carried(const doc& d, obj_writer& w, const renumber_map& map, bool compress,
                   workers* pool) {
    if (pool && pool->threads() < 2) pool = nullptr;
    // Jobs in flight write into the batch: both outlive every path out, the failing one too.
    std::vector<carried_item> batch;
    job_group jobs;
    try {
        batch.reserve(std::min(items_per_batch, map.old_nums.size()));
        const std::size_t total = std::min(map.old_nums.size(), map.new_nums.size());
        std::size_t k = 0;
        while (k < total) {
            // Prepare a batch; the streams stored without a filter are compressed meanwhile.
            batch.clear();
            std::size_t plain = 0;
            for (; k < total && batch.size() < items_per_batch && plain < batch_plain_bytes; ++k) {
                const std::int32_t new_num = map.new_nums[k];
                if (new_num <= 0 || !writer_number_ok(w, new_num)) continue;
                carried_item& it = batch.emplace_back();
                it.num = new_num;
                it.source = find_obj(d, map.old_nums[k]);
                if (!it.source) continue;
                const obj& o = *it.source;
                const bytes body = write_range(d, o);
                if (!body.empty()) it.body = remap_res_n(body, map);
                it.stream = o.has_stream && !o.in_objstm;
                const bool has_data = it.stream && o.data_start >= 0 &&
                                      o.data_start <= o.data_end && o.data_end <= d.len;
                if (has_data)
                    it.data =
                        d.input().subspan(static_cast<std::size_t>(o.data_start),
                                          static_cast<std::size_t>(o.data_end - o.data_start));
                // Only a stream stored without a filter is handed to the encoder: the
                // dictionary says so before any work is spent on data already encoded.
                if (!compress || it.data.empty() || !flate_dictionary(it.body, 0)) continue;
                plain += it.data.size();
                it.compressed = true;
                carried_item* target = &it;
                auto job = [target] { deflate_compress(target->data, target->packed); };
                if (pool)
                    pool->submit(jobs, job, it.data.size());
                else
                    job();
            }
            if (pool && !pool->wait(jobs)) throw std::bad_alloc();
            for (carried_item& it : batch) {
                if (it.compressed) {
                    std::optional<std::string> dict;
                    if (it.packed.size() < it.data.size())
                        dict = flate_dictionary(it.body, it.packed.size());
                    if (dict)
                        it.body = std::move(*dict);
                    else
                        it.compressed = false;
                }
                write_item(w, it);
            }
        }
    } catch (const std::bad_alloc&) {
        // Writing a body with its old numbers would point into the sheet objects; fail the
        // output instead, which the writer reports.
        if (pool) pool->wait(jobs);
        buf_release(*w.file);
        w.file->failed = true;
    }
}

void write_carried(const doc& d, buf& out, std::vector<std::int64_t>& xref_offs,
                   const renumber_map& map, bool compress) {
    for (std::int32_t num : map.new_nums)
        if (num > 0 && static_cast<std::size_t>(num) >= xref_offs.size())
            xref_offs.resize(static_cast<std::size_t>(num) + 1, -1);
    obj_writer w;
    writer_classic(w, out, xref_offs);
    write_carried(d, w, map, compress, nullptr);
}

} // namespace qf
