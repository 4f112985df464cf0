// The output file as its objects are made. Classic (PDF 1.4): every object in place as
// "N 0 obj ... endobj" at the offset recorded for it, a cross-reference table at the end.
// Compact (PDF 1.5): streams in place the same way; every other object goes straight into the
// object stream being filled; at the end the object streams, compressed (in parallel with a
// pool), and a compressed cross-reference stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/outbuf.h"

namespace qf {

class workers;
struct job_group;

// An object stream that is full: its text, then its compressed data.
struct object_stream {
    std::vector<std::uint8_t> plain;
    std::uint32_t count = 0;
    std::uint32_t first = 0; // where the first body starts in `plain`
    std::vector<std::uint8_t> packed;
};

struct obj_writer {
    buf* file = nullptr;
    // By number: the object's offset in the file; -1 when it was not written. Compact: below -1
    // for an object packed into an object stream, -2 - (stream ordinal × objects a stream
    // holds + its index in the stream): one table, 8 bytes a number, says where each went.
    std::vector<std::int64_t>* offsets = nullptr;
    bool compact = false;
    std::int64_t max_num = 0;    // object streams and the cross-reference stream follow it
    workers* pool = nullptr;     // compresses object streams; null: the calling thread does
    std::int32_t open = 0;       // the object being written, 0 for none
    bool open_packed = false;    // ... into the object stream
    std::uint64_t open_from = 0; // where its body starts
    buf bodies;                  // of the object stream being filled
    std::string stream_index;    // its "num offset" pairs
    std::uint32_t in_stream = 0;
    std::vector<std::unique_ptr<object_stream>> streams;
    std::unique_ptr<job_group> jobs;
    bool failed = false; // memory ran out while compressing on the calling thread

    obj_writer();
    ~obj_writer();
    obj_writer(const obj_writer&) = delete;
    obj_writer& operator=(const obj_writer&) = delete;
};

// A classic writer over a file being built and its offsets, as a test or the classic tables use.
void writer_classic(obj_writer& w, buf& file, std::vector<std::int64_t>& offsets);

// Starts the file with its header; `max_num` is the highest object number the booklet uses.
// With `expected_len`, the file's storage is sized ahead for about that many bytes.
void writer_start(obj_writer& w, buf& file, std::vector<std::int64_t>& offsets, bool compact,
                  std::int64_t max_num, std::uint64_t expected_len, workers* pool);

// True when `num` can be written (it has an entry in the offsets).
bool writer_number_ok(const obj_writer& w, std::int32_t num);

// Opens object `num` and returns where its body goes: the file (after "N 0 obj\n"), or the
// object stream being filled. `stream`: the body is a stream, which is always written in place.
// The body ends with a line end; obj_end closes it.
buf& obj_begin(obj_writer& w, std::int32_t num, bool stream);
void obj_end(obj_writer& w);

// Ends the file: the cross-reference table and trailer, or the object streams and the
// cross-reference stream. False after setting a message when memory ran out. A compact file's
// offsets are overwritten: its cross-reference rows are made in their storage.
bool writer_finish(obj_writer& w);

} // namespace qf
