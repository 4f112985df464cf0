#include "write/objpack.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/error.h"
#include "base/workers.h"
#include "codec/deflate.h"

namespace qf {

namespace {

// Objects per object stream: enough for the index and the bodies to compress well together,
// few enough that a reader unpacks little to reach one.
constexpr std::uint32_t objects_per_stream = 100;

// Where a packed object went, kept in its offset's place (obj_writer::offsets).
struct packed_place {
    std::int64_t stream = 0; // ordinal of the object stream
    std::int64_t index = 0;  // in that stream
};
std::int64_t packed_offset(packed_place p) {
    return -2 - (p.stream * objects_per_stream + p.index);
}
packed_place place_of_packed(std::int64_t offset) {
    const std::int64_t v = -2 - offset;
    return {v / objects_per_stream, v % objects_per_stream};
}

// "%PDF-1.x" and a comment of bytes above 127 that marks the file as binary for transfer
// programs.
constexpr char classic_header[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
constexpr char compact_header[] = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";

// `v` in decimal, `width` digits at least (zeros before), at `to`; returns the end.
char* put_decimal(char* to, std::uint64_t v, int width = 1) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n < width) digits[n++] = '0';
    while (n > 0) *to++ = digits[--n];
    return to;
}

void put_number(buf& b, std::uint64_t v) {
    char t[24];
    buf_bytes(b, t, static_cast<std::size_t>(put_decimal(t, v) - t));
}

void put_object_header(buf& b, std::int64_t num) {
    char t[32];
    char* end = put_decimal(t, static_cast<std::uint64_t>(num));
    std::memcpy(end, " 0 obj\n", 7);
    buf_bytes(b, t, static_cast<std::size_t>(end + 7 - t));
}

// Closes the object stream being filled and hands its text to the pool for compressing.
void close_stream(obj_writer& w) {
    if (w.in_stream == 0) return;
    auto s = std::make_unique<object_stream>();
    s->count = w.in_stream;
    s->first = static_cast<std::uint32_t>(w.stream_index.size());
    s->plain.reserve(w.stream_index.size() + static_cast<std::size_t>(w.bodies.len));
    s->plain.assign(w.stream_index.begin(), w.stream_index.end());
    if (w.bodies.len > 0)
        s->plain.insert(s->plain.end(), w.bodies.data, w.bodies.data + w.bodies.len);
    w.stream_index.clear();
    w.bodies.len = 0;
    if (w.bodies.data) w.bodies.data[0] = 0;
    w.in_stream = 0;
    object_stream* target = s.get();
    w.streams.push_back(std::move(s));
    auto job = [target] {
        deflate_compress(bytes(target->plain), target->packed);
        // Held until the end of the file: at its size, not at the encoder's bound.
        target->packed.shrink_to_fit();
        // A new empty vector, not `= {}`: that assigns an empty list and keeps the storage.
        target->plain = std::vector<std::uint8_t>();
    };
    // Streams wait for the pool's threads holding their text, and the threads may be busy
    // with other work of the call for the whole build (the content check): past a few
    // streams waiting, this thread compresses its own, as it would when the file ends.
    const std::size_t waiting_at_most =
        2 * static_cast<std::size_t>(w.pool ? w.pool->threads() : 0);
    if (w.pool && w.jobs->pending.load() < waiting_at_most) {
        w.pool->submit(*w.jobs, job, target->plain.size());
        return;
    }
    try {
        job();
    } catch (const std::bad_alloc&) {
        w.failed = true;
    }
}

// Bytes per cross-reference row: W [1 4 2].
constexpr std::size_t xref_row = 7;

// A stream object of ours: the dictionary's entries, then the data.
void put_stream_object(buf& b, std::int64_t num, const std::string& entries,
                       const std::vector<std::uint8_t>& data) {
    put_object_header(b, num);
    buf_text(b, "<< ");
    buf_text(b, entries);
    buf_text(b, " /Length ");
    put_number(b, data.size());
    buf_text(b, " /Filter /FlateDecode >>\nstream\n");
    buf_bytes(b, data.data(), data.size());
    buf_text(b, "\nendstream\nendobj\n");
}

// The same with `plain` compressed straight into the file's spare room, so that the encoder's
// worst case (about the size of `plain`) is never held beside the file; the header, whose
// length tells the data's, is put before the data once its length is known.
void put_compressed_stream_object(buf& b, std::int64_t num, const std::string& entries,
                                  bytes plain) {
    auto header = [&](std::size_t length) {
        return std::to_string(num) + " 0 obj\n<< " + entries + " /Length " +
               std::to_string(length) + " /Filter /FlateDecode >>\nstream\n";
    };
    const std::size_t bound = deflate_bound(plain.size());
    const std::size_t header_room = header(bound).size(); // no shorter than the real one
    constexpr std::size_t tail_room = 32;                 // "\nendstream\nendobj\n"
    if (b.failed || !b.data || !buf_reserve(b, b.len + header_room + bound + tail_room)) {
        std::vector<std::uint8_t> data;
        deflate_compress(plain, data);
        put_stream_object(b, num, entries, data);
        return;
    }
    std::uint8_t* const at = b.data + b.len;
    const std::size_t length = deflate_into(plain, at + header_room);
    const std::string head = header(length);
    std::memmove(at + head.size(), at + header_room, length);
    std::memcpy(at, head.data(), head.size());
    b.len += head.size() + length;
    b.data[b.len] = 0;
    buf_text(b, "\nendstream\nendobj\n");
}

// Cross-reference rows as written: a filter-type byte, then the row of W [1 4 2]. A row takes
// as many bytes as an offset, so the rows are made in the offsets' own storage.
constexpr std::size_t xref_predicted_row = xref_row + 1;
static_assert(sizeof(std::int64_t) == xref_predicted_row);

// Rows a compact file's cross-reference stream has at most for object numbers up to `max_num`:
// every number, an object stream per objects_per_stream of them, and the stream itself.
std::size_t compact_xref_rows(std::int64_t max_num) {
    const auto n = static_cast<std::size_t>(max_num < 0 ? 0 : max_num);
    return n + 1 + n / objects_per_stream + 1 + 1;
}

bool finish_classic(obj_writer& w) {
    buf& out = *w.file;
    const std::vector<std::int64_t>& offs = *w.offsets;
    const std::uint64_t xref_pos = out.len;
    buf_format(out, "xref\n0 %lld\n", static_cast<long long>(w.max_num + 1));
    buf_text(out, "0000000000 65535 f \n");
    char line[24];
    for (std::int64_t k = 1; k <= w.max_num; ++k) {
        const std::int64_t off = offs[static_cast<std::size_t>(k)];
        if (off >= 0) {
            char* end = put_decimal(line, static_cast<std::uint64_t>(off), 10);
            std::memcpy(end, " 00000 n \n", 10);
            buf_bytes(out, line, static_cast<std::size_t>(end + 10 - line));
        } else {
            buf_text(out, "0000000000 65535 f \n");
        }
    }
    buf_format(out, "trailer\n<< /Size %lld /Root 1 0 R >>\nstartxref %lld\n",
               static_cast<long long>(w.max_num + 1), static_cast<long long>(xref_pos));
    buf_text(out, "%%EOF\n");
    return !out.failed;
}

bool finish_compact(obj_writer& w) {
    close_stream(w);
    if (w.pool && !w.pool->wait(*w.jobs)) {
        set_error("out of memory");
        return false;
    }
    buf& out = *w.file;
    const std::int64_t first_stream_num = w.max_num + 1;
    std::vector<std::uint32_t> stream_offsets;
    stream_offsets.reserve(w.streams.size());
    for (std::size_t i = 0; i < w.streams.size(); ++i) {
        object_stream& s = *w.streams[i];
        stream_offsets.push_back(static_cast<std::uint32_t>(out.len));
        std::string entries = "/Type /ObjStm /N ";
        entries += std::to_string(s.count);
        entries += " /First ";
        entries += std::to_string(s.first);
        put_stream_object(out, first_stream_num + static_cast<std::int64_t>(i), entries, s.packed);
        s.packed = std::vector<std::uint8_t>(); // its storage goes (see close_stream)
    }

    // Rows of W [1 4 2] (type, then two fields) as the PNG Up predictor writes them
    // (/Predictor 12): each after a filter-type byte of 2, less the row above it. Neighbouring
    // rows differ in a byte or two, so what is left is mostly zeros: a third of the size,
    // compressed in a third of the time. Row k is made over offset k once that is read: the
    // table costs no memory of its own at the end of the file, when the file is largest.
    const std::int64_t xref_num = first_stream_num + static_cast<std::int64_t>(w.streams.size());
    const auto xref_offset = static_cast<std::uint32_t>(out.len);
    std::vector<std::int64_t>& offs = *w.offsets;
    const auto rows = static_cast<std::size_t>(xref_num + 1);
    if (offs.size() < rows) offs.resize(rows, -1);
    std::uint8_t* to = reinterpret_cast<std::uint8_t*>(offs.data());
    std::uint8_t above[xref_row] = {};
    auto row = [&to, &above](std::uint8_t type, std::uint32_t f2, std::uint16_t f3) {
        std::uint8_t r[xref_row];
        r[0] = type;
        for (int i = 0; i < 4; ++i) r[1 + i] = static_cast<std::uint8_t>(f2 >> (24 - 8 * i));
        r[5] = static_cast<std::uint8_t>(f3 >> 8);
        r[6] = static_cast<std::uint8_t>(f3);
        *to++ = 2;
        for (std::size_t k = 0; k < xref_row; ++k)
            *to++ = static_cast<std::uint8_t>(r[k] - above[k]);
        std::memcpy(above, r, xref_row);
    };
    row(0, 0, 65535);
    for (std::int64_t k = 1; k <= w.max_num; ++k) {
        const auto at = static_cast<std::size_t>(k);
        const std::int64_t offset = offs[at];
        if (offset >= 0) {
            row(1, static_cast<std::uint32_t>(offset), 0);
        } else if (offset < -1) {
            const packed_place p = place_of_packed(offset);
            row(2, static_cast<std::uint32_t>(first_stream_num + p.stream),
                static_cast<std::uint16_t>(p.index));
        } else {
            row(0, 0, 0);
        }
    }
    for (const std::uint32_t at : stream_offsets) row(1, at, 0);
    row(1, xref_offset, 0);
    put_compressed_stream_object(
        out, xref_num,
        "/Type /XRef /Size " + std::to_string(xref_num + 1) +
            " /W [1 4 2] /Root 1 0 R /DecodeParms << /Columns 7 /Predictor 12 >>",
        bytes(reinterpret_cast<const std::uint8_t*>(offs.data()), rows * xref_predicted_row));
    buf_text(out, "startxref\n");
    put_number(out, xref_offset);
    buf_text(out, "\n%%EOF\n");
    return !out.failed;
}

} // namespace

obj_writer::obj_writer() = default;
obj_writer::~obj_writer() {
    // Jobs still running write into the streams: they finish before the streams go.
    if (pool && jobs) pool->wait(*jobs);
}

void writer_classic(obj_writer& w, buf& file, std::vector<std::int64_t>& offsets) {
    w.file = &file;
    w.offsets = &offsets;
    w.compact = false;
    w.max_num = static_cast<std::int64_t>(offsets.size()) - 1;
}

void writer_start(obj_writer& w, buf& file, std::vector<std::int64_t>& offsets, bool compact,
                  std::int64_t max_num, std::uint64_t expected_len, workers* pool) {
    writer_classic(w, file, offsets);
    w.compact = compact;
    w.max_num = max_num;
    w.pool = pool && pool->threads() > 1 ? pool : nullptr;
    if (w.pool) w.jobs = std::make_unique<job_group>();
    if (compact) {
        // Room for the cross-reference rows, made over the offsets (finish_compact).
        offsets.reserve(std::max(offsets.size(), compact_xref_rows(max_num)));
    }
    buf_release(file);
    buf_reserve(file, std::min<std::uint64_t>(expected_len, std::uint64_t{1} << 31));
    buf_text(file, compact ? compact_header : classic_header);
}

bool writer_number_ok(const obj_writer& w, std::int32_t num) {
    return num >= 0 && static_cast<std::uint64_t>(num) < w.offsets->size();
}

buf& obj_begin(obj_writer& w, std::int32_t num, bool stream) {
    w.open = num;
    w.open_packed = w.compact && !stream;
    if (w.open_packed) {
        w.open_from = w.bodies.len;
        return w.bodies;
    }
    (*w.offsets)[static_cast<std::size_t>(num)] = static_cast<std::int64_t>(w.file->len);
    put_object_header(*w.file, num);
    return *w.file;
}

void obj_end(obj_writer& w) {
    const std::int32_t num = w.open;
    w.open = 0;
    if (!w.open_packed) {
        buf_text(*w.file, "endobj\n");
        return;
    }
    // The body without its line ends; one without any text (a number the input lacked) is null.
    buf& b = w.bodies;
    if (b.failed || !b.data) return;
    while (b.len > w.open_from && b.data[b.len - 1] == '\n') --b.len;
    if (b.data) b.data[b.len] = 0;
    if (b.len == w.open_from) buf_text(b, "null");
    buf_text(b, "\n");
    const auto at = static_cast<std::size_t>(num);
    (*w.offsets)[at] = packed_offset({static_cast<std::int64_t>(w.streams.size()), w.in_stream});
    w.stream_index += std::to_string(num);
    w.stream_index += ' ';
    w.stream_index += std::to_string(w.open_from);
    w.stream_index += ' ';
    if (++w.in_stream == objects_per_stream) close_stream(w);
}

bool writer_finish(obj_writer& w) {
    try {
        if (w.failed || w.file->failed || w.bodies.failed) {
            set_error("out of memory");
            return false;
        }
        const bool ok = w.compact ? finish_compact(w) : finish_classic(w);
        if (!ok && !error_is_set()) set_error("out of memory");
        return ok;
    } catch (const std::bad_alloc&) {
        set_error("out of memory");
        return false;
    }
}

} // namespace qf
