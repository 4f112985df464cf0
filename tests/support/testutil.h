// Helpers shared by the tests: byte strings, temporary files, hand-made PDFs, commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/doc.h"
#include "quirefold_impose.h"

namespace qft {

inline qf::bytes bv(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::vector<std::uint8_t> to_vec(std::string_view s) {
    return {s.begin(), s.end()};
}

std::string fixture(const std::string& name); // path under tests/fixtures
std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view content);
bool file_exists(const std::string& path);
// A fresh, empty directory under /tmp, removed when the test program ends.
std::string temp_dir();

// Runs a shell command; returns the exit status and fills `output` with stdout (and stderr
// when merge_stderr).
int run(const std::string& cmd, std::string* output = nullptr, bool merge_stderr = false);
bool have_tool(const std::string& name);

// A classic PDF built from object bodies: bodies[i] becomes object i + 1 ("N 0 obj\n" body
// "\nendobj\n"), followed by a correct xref table and a trailer with /Root root_num.
// An empty body skips that number (free entry).
std::string make_pdf(const std::vector<std::string>& bodies, int root_num = 1,
                     const std::string& trailer_extra = "");

// A stream object body: "<< /Length n extra >>\nstream\n" data "\nendstream".
std::string stream_body(std::string_view data, const std::string& extra = "");

// A minimal document with n pages of the given MediaBox, each with a one-line content stream.
std::string simple_pdf(int pages, const std::string& mediabox = "0 0 612 792");

// A document of `pages` pages of w x h points. Each page shows its label "P<n>" near its upper
// left corner, or, `filled`, is painted black all over (for measuring where it lands), or,
// `empty`, has nothing on it.
enum class page_art { label, filled, empty };
std::string labelled_pdf(int pages, double w = 612, double h = 792,
                         page_art art = page_art::label);

// The ASCII85 text of `plain`, with its "~>" end.
std::string ascii85_encode(const std::string& plain);

// Loads bytes through the whole loader; returns doc_load's result.
int load(std::string_view pdf, qf::doc& d);

// One object of a hand-made document; `packed` puts it in an object stream's text instead of
// the file.
struct body {
    std::string text;
    bool packed = false;
    body(const char* t, bool p = false) : text(t), packed(p) {}
    body(std::string t, bool p = false) : text(std::move(t)), packed(p) {}
};

// A doc whose object table is set up the way the loader records it, so that later stages are
// tested on their own. bodies[i] is object i + 1; an empty text leaves that number out.
qf::doc make_doc(const std::vector<body>& bodies);

// One call's result of the imposition interface, released with the object.
struct call {
    quirefold_impose_result r;
    int status = -1;
    call() { quirefold_impose_result_init(&r); }
    ~call() { quirefold_impose_result_free(&r); }
    call(const call&) = delete;
    call& operator=(const call&) = delete;
};

// The default options.
inline quirefold_impose_options defaults() {
    quirefold_impose_options o;
    quirefold_impose_options_init(&o);
    return o;
}

// What a call of the imposition interface from a file to a file gave.
struct imposed {
    int status = -1;
    std::string message;
    std::vector<std::string> warnings;
    std::vector<quirefold_impose_sheet> plan;
};
imposed impose_file(const std::string& in, const std::string& out,
                    const quirefold_impose_options& options);

// zlib-wrapped DEFLATE data of `plain` (zlib serves the tests as an oracle only).
std::string zlib_compress(const std::string& plain);

// A long document that a pool reads in pieces: `pages` pages and over 4 MiB (a large image),
// its dictionaries in object streams (made by qpdf; empty without it), pages with annotations
// that print, one in 97 with one that cannot print for want of an appearance, and links; the
// content of the middle page does not decode.
std::string long_annotated_pdf(int pages);

} // namespace qft
