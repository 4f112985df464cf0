// The loaded input document: its bytes, the object table, the page list and the blocks of
// decoded object streams. Filled by doc_load (load.h), read by everything after it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"

namespace qf {

// One object-table entry. Positions are offsets into the document's bytes. A long document
// holds one per object while its output is built, so the record keeps to 48 bytes: what can be
// derived (the end of "endobj", the data's length) and what nothing reads (the generation) is
// not stored.
struct obj {
    std::int32_t num = 0;
    std::int32_t hdr_pos = -1;    // first digit of the object number in "N G obj"
    std::int32_t dict_start = -1; // "<" opening the body, when the body is a dictionary
    std::int32_t stream_pos = -1; // "stream" keyword after the dictionary
    std::int32_t data_start = -1; // first byte of stream data
    std::int32_t data_end = -1;   // one past the last byte of stream data
    std::int32_t endobj_pos = -1;
    std::int32_t text_len = 0;
    const std::uint8_t* text = nullptr; // object text inside a decoded object stream
    // For an object from an object stream: hdr_pos of that stream, which places the object
    // in the file when definitions of one number compete.
    std::int32_t container_pos = -1;
    bool has_stream = false;
    bool no_endstream = false; // the data runs to the end of the input
    bool in_objstm = false;
};

// One resolved page. The box is the visible box (CropBox clipped to MediaBox), normalised so
// that x0 < x1 and y0 < y1.
// A long document holds one per page while its output is built: the rotations (0 to 359) are
// 16 bits wide, so that the record takes 48 bytes.
struct pageinfo {
    std::int32_t obj_num = 0;
    std::int32_t parent_num = -1; // the /Pages node that listed the page; -1 for a root page
    std::int16_t inherited_rotate = 0;
    std::int16_t rotate = 0; // effective rotation, set by the sheet-side writer on its copy
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct doc {
    // The input's bytes: held in `data`, or read from a file into `storage`, or the caller's
    // memory, which must outlive the doc; `view` points at them when set, else `data` does.
    std::vector<std::uint8_t> data;
    std::unique_ptr<std::uint8_t[]> storage;
    const std::uint8_t* view = nullptr;
    std::int32_t len = 0;
    // The input file's device and inode (0 and 0 for input from memory): a booklet written
    // over its own input is flushed to disk before it replaces it.
    std::uint64_t file_device = 0, file_inode = 0;
    std::int32_t trailer_root = -1;
    std::int32_t encrypted = 0;
    // Whether the file's bytes or its object streams may name an encryption handler
    // (/Standard or /Recipients): loading finds out in its keyword pass and as it unpacks
    // object streams; until then it may.
    bool may_name_handler = true;
    std::vector<obj> objects;
    std::vector<std::unique_ptr<std::uint8_t[]>> arena;
    std::vector<pageinfo> pages;
    std::int32_t catalog = -1;
    std::int32_t highest = 0;
    // Bytes that decoding may still produce in this call (object streams and page content);
    // set when loading, generous for every real document, a bound for hostile ones.
    mutable std::uint64_t decode_budget = std::uint64_t{4} << 30;
    bool budget_exceeded = false;
    // The last few decoded content streams, so that a stream shared by many pages is decoded
    // once per call.
    struct decoded_stream {
        const obj* source = nullptr;
        int result = 0;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    };
    mutable std::vector<decoded_stream> recent_decodes;
    // Built by index_objects for find_obj: whether the table is in ascending order of number
    // (then it is its own index, as most files' tables are), else (num, table index), sorted.
    bool objects_ascending = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> by_num;

    bytes input() const { return {view ? view : data.data(), static_cast<std::size_t>(len)}; }
};

// The decoding budget of one call for an input of `len` bytes: 4 GiB or 64 times the input.
constexpr std::uint64_t decode_budget_for(std::uint64_t len) {
    const std::uint64_t floor = std::uint64_t{4} << 30;
    return 64 * len > floor ? 64 * len : floor;
}

// Whether text may name an encryption handler: it spells /Standard or /Recipients, or escapes
// a byte of a name ("#"), after which only reading it as a dictionary tells.
bool text_may_name_handler(std::string_view text);

// Takes `n` bytes from the budget; false (and nothing taken) when fewer are left.
bool take_decode_budget(const doc& d, std::uint64_t n);

// Releases everything the document owns and resets it to its initial state.
void doc_free(doc& d);

// Rebuilds the index behind find_obj. Call after every change to d.objects.
void index_objects(doc& d);

// (num, table index) of every entry, sorted: by number, then in table order.
std::vector<std::pair<std::int32_t, std::int32_t>> objects_by_number(const doc& d);

// The one lookup of an object by number: the first entry with that number in table order.
const obj* find_obj(const doc& d, std::int32_t num);

// The bytes in which an entry's own keys are looked up: its text for an object from an object
// stream, else the input from dict_start to stream_pos, endobj_pos or the end of the input.
// `buf` is the whole buffer the range lies in; `ok` is false when the entry has none.
struct dict_range {
    bytes buf;
    std::int32_t from = 0;
    std::int32_t to = 0;
    bool ok = false;
};
dict_range dict_range_of(const doc& d, const obj& o);
// The same for an entry of a table over `input`.
dict_range dict_range_in(bytes input, const obj& o);

// 1 for a /Page, 2 for a /Pages node, 0 otherwise, by the entry's dictionary range in the
// table over `input` (page_node_type of lex.h).
int obj_type(bytes input, const obj& o);

// The text of an entry's value: its text for an object from an object stream, else the input
// after its "N G obj" header up to endobj (the end of the input without one). `ok` is false
// when the entry has no header.
dict_range body_range_of(const doc& d, const obj& o);

// A stream's data in the input; nullopt for a non-stream, an object-stream entry, or a range
// that does not lie in the input.
std::optional<bytes> stream_data_of(const doc& d, const obj& o);

// The integer that is the whole value of a non-stream object of the file, such as an indirect
// /Length; -1 when there is none.
std::int32_t indirect_integer(const doc& d, std::int32_t num);

} // namespace qf
