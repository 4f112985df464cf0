/*
 * Backs the tests with file helpers, shell commands and hand-built inputs. temp_dir records every
 * folder it makes in one process-wide list, whose destructor deletes them at exit. run and
 * have_tool pass commands to the shell through popen. make_pdf lays out numbered objects with
 * byte-exact xref offsets and is the base of simple_pdf, labelled_pdf and long_annotated_pdf.
 * make_doc fills a qf::doc's object table directly, and impose_file drives the imposition C
 * interface once.
 */
#include "testutil.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <unistd.h>

#include <cstring>
#include <zlib.h>

#include "pdf/load.h"

namespace qft {

std::string fixture(const std::string& name) {
    return std::string(QF_FIXTURE_DIR) + "/" + name;
}

// A path that cannot be opened yields an empty string rather than an error.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, std::string_view content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

bool file_exists(const std::string& path) {
    return std::filesystem::exists(path);
}

namespace {

// The folders the tests made, removed when the test program ends (unless QF_KEEP_TEMP is set,
// for looking at what a failing test wrote).
struct temp_folders {
    std::mutex lock;
    std::vector<std::filesystem::path> made;
    // Runs when the program exits, because the only instance is the function-local static in
    // folders(). Errors go into ignored, so a folder that is already gone does not throw.
    ~temp_folders() {
        if (std::getenv("QF_KEEP_TEMP")) return;
        std::error_code ignored;
        for (const auto& p : made) std::filesystem::remove_all(p, ignored);
    }
};
// The list is created on first use, so any test that calls temp_dir finds it ready.
temp_folders& folders() {
    static temp_folders f;
    return f;
}

} // namespace

// Each name combines the process id with a per-process counter, so parallel test processes and
// repeated calls do not share a folder. remove_all first clears anything left by an earlier
// process with the same id. The lock guards the shared list when tests call this from several
// threads.
std::string temp_dir() {
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path() /
                ("qftest-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    temp_folders& f = folders();
    std::lock_guard<std::mutex> guard(f.lock);
    f.made.push_back(base);
    return base.string();
}

// Reads all of the output before pclose, which waits for the command to end; output is filled even
// on a nonzero status. Returns -1 when popen fails or the command did not exit normally, for
// example when a signal ended it.
int run(const std::string& cmd, std::string* output, bool merge_stderr) {
    std::string full = cmd + (merge_stderr ? " 2>&1" : "");
    FILE* p = popen(full.c_str(), "r");
    if (!p) return -1;
    std::string out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    int st = pclose(p);
    if (output) *output = out;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool have_tool(const std::string& name) {
    // command -v exits with 0 only when the shell can find name.
    return run("command -v " + name + " >/dev/null 2>&1") == 0;
}

// offs[k] holds object k's byte offset, or -1 for a skipped body, which gets a free xref entry.
// Each xref line is 20 bytes, as the xref table format requires. For example, bodies {"A", "",
// "C"} give objects 1 and 3, a free entry 2 and /Size 4. The second header line is a comment of
// high bytes that marks the file as binary.
std::string make_pdf(const std::vector<std::string>& bodies, int root_num,
                     const std::string& trailer_extra) {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<long> offs(bodies.size() + 1, -1);
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (bodies[i].empty()) continue;
        offs[i + 1] = static_cast<long>(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    long xref = static_cast<long>(out.size());
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t i = 1; i <= bodies.size(); ++i) {
        char line[32];
        if (offs[i] >= 0)
            std::snprintf(line, sizeof line, "%010ld 00000 n \n", offs[i]);
        else
            std::snprintf(line, sizeof line, "0000000000 65535 f \n");
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root " +
           std::to_string(root_num) + " 0 R" + trailer_extra + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// /Length counts only the data bytes, not the newline before endstream.
std::string stream_body(std::string_view data, const std::string& extra) {
    return "<< /Length " + std::to_string(data.size()) + (extra.empty() ? "" : " " + extra) +
           " >>\nstream\n" + std::string(data) + "\nendstream";
}

// Page i is object 3 + 2i and its content is 4 + 2i, so two pages list kids "3 0 R 5 0 R ".
std::string simple_pdf(int pages, const std::string& mediabox) {
    // 1 catalog, 2 pages, then per page: page object, content stream.
    std::vector<std::string> bodies;
    bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    bodies.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                     " >>");
    for (int i = 0; i < pages; ++i) {
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [" + mediabox + "] /Contents " +
                         std::to_string(4 + 2 * i) + " 0 R >>");
        bodies.push_back(stream_body("0 0 m 10 10 l S % page " + std::to_string(i + 1)));
    }
    return make_pdf(bodies);
}

// Object 3 is the Helvetica font, which moves page i to 4 + 2i and its content to 5 + 2i.
// std::to_string writes six decimals, so the box reads "0 0 612.000000 792.000000". A filled page
// fills the MediaBox rectangle in the default black, and a label's baseline sits 80 points below
// the top in 36-point text.
std::string labelled_pdf(int pages, double w, double h, page_art art) {
    std::vector<std::string> bodies;
    bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    bodies.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                     " >>");
    bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string box = "0 0 " + std::to_string(w) + " " + std::to_string(h);
    for (int i = 0; i < pages; ++i) {
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] /Contents " +
                         std::to_string(5 + 2 * i) +
                         " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        const std::string content =
            art == page_art::filled ? box + " re f"
            : art == page_art::empty
                ? "q Q"
                : "BT /F1 36 Tf 40 " + std::to_string(h - 80) + " Td (P" +
                      std::to_string(i + 1) + ") Tj ET";
        bodies.push_back(stream_body(content));
    }
    return make_pdf(bodies);
}

// Each 4-byte group becomes five base-85 digits, most significant first. A final short group of n
// bytes is padded with zeros, and only n + 1 digits are kept. All-zero groups are written as five
// '!', not the short 'z' form.
std::string ascii85_encode(const std::string& plain) {
    std::string out;
    for (std::size_t i = 0; i < plain.size(); i += 4) {
        const std::size_t n = std::min<std::size_t>(4, plain.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k)
            v = v << 8 | (k < n ? static_cast<unsigned char>(plain[i + k]) : 0u);
        char group[5];
        for (int k = 4; k >= 0; --k) {
            group[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        out.append(group, n + 1);
    }
    return out + "~>";
}

int load(std::string_view pdf, qf::doc& d) {
    return qf::doc_load_bytes(to_vec(pdf), "test.pdf", d);
}

// Plain bodies are written into a file image, recording hdr_pos, dict_start (only when the body
// starts with '<') and endobj_pos. Packed bodies are copied into blocks owned by d.arena and
// pointed at by text; growing arena moves only the owning pointers, so earlier blocks keep their
// addresses. highest ends as the last non-empty number, and index_objects runs once data and
// objects are in place.
qf::doc make_doc(const std::vector<body>& bodies) {
    qf::doc d;
    std::string file = "%PDF-1.4\n";
    std::vector<qf::obj> objs;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const std::string& t = bodies[i].text;
        if (t.empty()) continue;
        qf::obj o;
        o.num = static_cast<std::int32_t>(i + 1);
        if (bodies[i].packed) {
            std::uint8_t* block =
                d.arena.emplace_back(std::make_unique<std::uint8_t[]>(t.size())).get();
            std::memcpy(block, t.data(), t.size());
            o.in_objstm = 1;
            o.text = block;
            o.text_len = static_cast<std::int32_t>(t.size());
        } else {
            o.hdr_pos = static_cast<std::int32_t>(file.size());
            file += std::to_string(o.num) + " 0 obj\n";
            if (t[0] == '<') o.dict_start = static_cast<std::int32_t>(file.size());
            file += t + "\n";
            o.endobj_pos = static_cast<std::int32_t>(file.size());
            file += "endobj\n";
        }
        objs.push_back(o);
        d.highest = o.num;
    }
    d.data.assign(file.begin(), file.end());
    d.len = static_cast<std::int32_t>(file.size());
    d.objects = std::move(objs);
    qf::index_objects(d);
    return d;
}

// compressBound gives room for the worst case, and compress2 shrinks cap to the bytes it actually
// wrote, at level 9. A failure is recorded as a non-fatal test failure, and the output is still
// returned.
std::string zlib_compress(const std::string& plain) {
    uLongf cap = compressBound(static_cast<uLong>(plain.size()));
    std::string out(cap, '\0');
    int r = compress2(reinterpret_cast<Bytef*>(out.data()), &cap,
                      reinterpret_cast<const Bytef*>(plain.data()),
                      static_cast<uLong>(plain.size()), 9);
    if (r != Z_OK) ADD_FAILURE() << "compress2 failed: " << r;
    out.resize(cap);
    return out;
}

// The generator is seeded with 7, so the 4600000 noise bytes, exactly a 2300 by 2000 gray image,
// are the same on every run and hardly compress. Objects are 1 the catalog, 2 the page tree
// (filled in last, once kids are known), 3 the image and 4 the stamp form. Each page then takes
// three numbers, so the first page is 5, its content 6 and its stamp annotation 7. Only the first
// page draws the image, and square annotations without an appearance go on pages 6, 103, and so
// on.
std::string long_annotated_pdf(int pages) {
    std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::mt19937 rng(7);
    std::string noise(4600000, '\0');
    for (char& c : noise) c = static_cast<char>(rng() % 256);
    bodies.push_back(stream_body(zlib_compress(noise),
                                      "/Type /XObject /Subtype /Image /Width 2300 /Height 2000 "
                                      "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                                      "/Filter /FlateDecode"));
    const int image = static_cast<int>(bodies.size());
    bodies.push_back(stream_body("0 0 1 rg 0 0 20 20 re f",
                                      "/Type /XObject /Subtype /Form /BBox [0 0 20 20]"));
    const int stamp = static_cast<int>(bodies.size());
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        const int page = static_cast<int>(bodies.size()) + 1;
        kids += std::to_string(page) + " 0 R ";
        const std::string rect = "[" + std::to_string(50 + i % 300) + " 100 90 140]";
        std::string annots = "[<< /Type /Annot /Subtype /Link /Rect " + rect +
                             " /A << /S /URI /URI (https://example.org/" + std::to_string(i) +
                             ") >> >> " + std::to_string(page + 2) + " 0 R";
        if (i % 97 == 5) annots += " << /Subtype /Square /F 4 /Rect [10 10 30 30] >>";
        annots += "]";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 500] /Contents " +
                         std::to_string(page + 1) + " 0 R /Annots " + annots +
                         (i == 0 ? " /Resources << /XObject << /Im " + std::to_string(image) +
                                       " 0 R >> >>"
                                 : "") +
                         " >>");
        const std::string content = i == 0 ? "q 100 0 0 80 20 20 cm /Im Do Q"
                                           : "BT /F1 12 Tf 20 450 Td (P" + std::to_string(i + 1) +
                                                 ") Tj ET";
        bodies.push_back(i == pages / 2 ? stream_body("not deflate data at all",
                                                           "/Filter /FlateDecode")
                                        : stream_body(zlib_compress(content),
                                                           "/Filter /FlateDecode"));
        bodies.push_back("<< /Type /Annot /Subtype /Stamp /F 4 /Rect " + rect + " /AP << /N " +
                         std::to_string(stamp) + " 0 R >> >>");
    }
    bodies[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>";
    const std::string dir = temp_dir();
    write_file(dir + "/long_plain.pdf", make_pdf(bodies));
    // Without qpdf, or when it fails, the result is empty.
    if (run("qpdf --object-streams=generate " + dir + "/long_plain.pdf " + dir +
                 "/long_packed.pdf") != 0)
        return {};
    return read_file(dir + "/long_packed.pdf");
}

// The result is initialized before the call and freed after it. The message, the warnings and the
// plan's r.sheets entries are copied out first, so the returned imposed value outlives r.
imposed impose_file(const std::string& in, const std::string& out,
                    const quirefold_impose_options& options) {
    quirefold_impose_input input{in.c_str(), nullptr, 0, nullptr};
    quirefold_impose_result r;
    quirefold_impose_result_init(&r);
    imposed got;
    got.status = quirefold_impose(&input, out.c_str(), &options, &r);
    got.message = r.message ? r.message : "";
    for (int i = 0; i < r.warning_count; ++i) got.warnings.emplace_back(r.warnings[i]);
    if (r.plan) got.plan.assign(r.plan, r.plan + r.sheets);
    quirefold_impose_result_free(&r);
    return got;
}

} // namespace qft
