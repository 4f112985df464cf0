// Objects stored inside object streams (ISO 32000-1, 7.5.7). Such objects have no header of
// their own in the file, so the scan cannot see them: each object stream is decoded into an
// arena block and every object it holds becomes a table entry pointing into that block.
#include "pdf/objstm.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "base/workers.h"
#include "codec/inflate.h"
#include "pdf/lex.h"

namespace qf {

namespace {

// Larger streams are not decoded.
constexpr std::int64_t max_stream_bytes = 268435456;
// The room for decoding grows fourfold from eight times the stream's size while it is at most
// this, so the last room tried is the first one past it.
constexpr std::uint64_t max_retry_capacity = 268435455;
constexpr std::int32_t max_objects_per_stream = 100000;
constexpr std::int32_t max_object_text = 1048576;

// Streams decoded side by side, a window at a time: a window ends after this many bytes of
// encoded data, so that few decoded streams wait at once for their turn in the table.
constexpr std::int64_t window_bytes = std::int64_t{256} << 10;

// The first value of a /key in from..to that is at least min_value, or -1. The value is read
// from the byte after the name and the delimiter that follows it.
std::int32_t first_key_value(bytes in, std::int32_t from, std::int32_t to, std::string_view key,
                             std::int32_t min_value) {
    const auto skip = static_cast<std::int32_t>(key.size()) + 1;
    for (std::int32_t p = find_name(in, from, to, key); p >= 0; p = find_name(in, p + 1, to, key)) {
        std::int32_t cursor = skip_ws(in, p + skip, to);
        const std::int32_t v = parse_int_at(in, cursor);
        if (v >= min_value) return v;
    }
    return -1;
}

// An object stream's data, decoded: copied unchanged unless it names /FlateDecode (other
// filters are not undone). Reads only the input, so that streams decode side by side.
struct decoded_stream {
    inflated_block block;
    bool ok = false;
};

decoded_stream decode_stream(bytes in, const obj& o, std::int32_t dict_end) {
    decoded_stream out;
    const std::int64_t n = static_cast<std::int64_t>(o.data_end) - o.data_start;
    if (n < 0 || n > max_stream_bytes) return out;
    if (o.data_start < 0 || o.data_end > static_cast<std::int64_t>(in.size())) return out;
    const std::uint8_t* src = in.data() + o.data_start;
    if (find_name(in, o.dict_start, dict_end, "FlateDecode") < 0) {
        out.block.data.reset(new std::uint8_t[n ? static_cast<std::size_t>(n) : 1]);
        if (n) std::memcpy(out.block.data.get(), src, static_cast<std::size_t>(n));
        out.block.size = static_cast<std::uint64_t>(n);
    } else {
        const std::uint64_t first = static_cast<std::uint64_t>(n) * 8 + 64;
        std::uint64_t last = first;
        while (last <= max_retry_capacity) last *= 4;
        if (inflate_growing(src, static_cast<std::uint64_t>(n), first, last, out.block) != 0)
            return out;
    }
    // Positions inside the block are 32-bit like every other position.
    out.ok = out.block.size <= static_cast<std::uint64_t>(INT32_MAX);
    return out;
}

// Moves a decoded stream into the document's arena, if the decoding budget allows it.
const std::uint8_t* keep_decoded(doc& d, decoded_stream& s) {
    if (!take_decode_budget(d, s.block.size)) {
        d.budget_exceeded = true;
        return nullptr;
    }
    d.arena.push_back(std::move(s.block.data));
    return d.arena.back().get();
}

// Appends the objects of one object stream whose decoded data is block[0..decoded).
void append_contained_objects(doc& d, const std::uint8_t* block, std::int64_t decoded,
                              std::int32_t count, std::int32_t first, std::int32_t container_pos) {
    const bytes data(block, static_cast<std::size_t>(decoded));
    const auto end = static_cast<std::int32_t>(decoded);
    // The header: count pairs of object number and offset (relative to /First).
    std::vector<std::int32_t> nums(static_cast<std::size_t>(count));
    std::vector<std::int32_t> offsets(static_cast<std::size_t>(count));
    std::int32_t cursor = 0;
    for (std::size_t l = 0; l < nums.size(); ++l) {
        nums[l] = read_int_adv(data, end, cursor);
        offsets[l] = read_int_adv(data, end, cursor);
        if (nums[l] < 0 || offsets[l] < 0) return;
    }
    for (std::size_t l = 0; l < nums.size(); ++l) {
        // An object's text runs to the next object's offset; the last one's to the end.
        const std::int64_t offset = offsets[l];
        const std::int64_t length = l + 1 < nums.size()
                                        ? static_cast<std::int64_t>(offsets[l + 1]) - offset
                                        : decoded - first - offset;
        if (nums[l] <= 0 || length < 1 || length > max_object_text) continue;
        // Offsets are not bounded by the header: a text is cut at the end of the decoded
        // data, and one that starts beyond it has nothing left.
        const std::int64_t start = first + offset;
        if (start >= decoded) continue;
        obj e;
        e.num = nums[l];
        e.in_objstm = true;
        e.text = block + start;
        e.text_len = static_cast<std::int32_t>(std::min(length, decoded - start));
        e.container_pos = container_pos;
        d.objects.push_back(e);
    }
}

} // namespace

void unpack_object_streams(doc& d, workers* pool) {
    struct object_stream {
        obj o;
        dict_range dict;
        decoded_stream decoded;
    };
    std::vector<object_stream> streams;
    for (const obj& o : d.objects) {
        if (o.in_objstm || !o.has_stream || o.dict_start < 0) continue;
        const dict_range dict = dict_range_of(d, o);
        if (find_name(dict.buf, dict.from, dict.to, "ObjStm") >= 0)
            streams.push_back({o, dict, {}});
    }
    // Room in the table for the objects the streams say they hold, up to a bound a hostile
    // count cannot push past: the table then grows once, not step by step.
    std::int64_t announced = 0;
    for (const object_stream& s : streams)
        announced += std::clamp(first_key_value(s.dict.buf, s.dict.from, s.dict.to, "N", 1), 0,
                                max_objects_per_stream);
    d.objects.reserve(d.objects.size() +
                      static_cast<std::size_t>(std::min<std::int64_t>(announced, d.len / 16)));
    const bytes in = d.input();
    for (std::size_t first_in_window = 0; first_in_window < streams.size();) {
        std::size_t end = first_in_window;
        job_group decoding;
        for (std::int64_t encoded = 0; end < streams.size() && encoded < window_bytes; ++end) {
            object_stream& s = streams[end];
            const std::int64_t n = std::max(0, s.o.data_end - s.o.data_start);
            encoded += n;
            auto decode = [&in, &s] { s.decoded = decode_stream(in, s.o, s.dict.to); };
            if (pool)
                pool->submit(decoding, decode, static_cast<std::size_t>(n));
            else
                decode();
        }
        if (pool && !pool->wait(decoding)) throw std::bad_alloc();
        // Into the table in file order, as if decoded one after another.
        for (; first_in_window < end; ++first_in_window) {
            object_stream& s = streams[first_in_window];
            if (!s.decoded.ok) continue;
            const std::uint8_t* block = keep_decoded(d, s.decoded);
            if (!block) continue;
            const std::string_view text(reinterpret_cast<const char*>(block),
                                        static_cast<std::size_t>(s.decoded.block.size));
            d.may_name_handler = d.may_name_handler || text_may_name_handler(text);
            const bytes dict = s.dict.buf;
            const auto decoded = static_cast<std::int64_t>(s.decoded.block.size);
            const std::int32_t count = first_key_value(dict, s.dict.from, s.dict.to, "N", 1);
            const std::int32_t first = first_key_value(dict, s.dict.from, s.dict.to, "First", 0);
            if (first < 0) continue;
            if (count < 1 || count > max_objects_per_stream) continue;
            if (first > decoded) continue;
            append_contained_objects(d, block, decoded, count, first, s.o.hdr_pos);
        }
    }
}

} // namespace qf
