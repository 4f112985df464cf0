// A long-running host: many calls of the imposition interface in one process, a mix of
// documents and options with failures among them, memory to memory and file to file.
// Reports the resident memory after the first 100 calls and after the last (they should stay
// within 10 % of each other), and the peak memory of single calls on the largest documents
// (it should stay below input + output + 64 MB), each measured in a child process started
// before any other call.
//
//   bench_soak [CALLS]      (default 10000)
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_docs.h"
#include "quirefold_impose.h"

namespace {

const std::string fixtures = QF_BENCH_FIXTURES;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const char* field) {
    // Scans for the line that starts with the field name and a colon and parses the number after
    // it: "VmRSS:   12345 kB" gives 12345, because strtol skips the spaces and stops at the next
    // one. It returns -1 when the field is absent or the file cannot be read.
    std::ifstream status("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pages of `n` content streams of about `stream_kib` KiB each that do not compress to nothing,
// stored with Flate: content that is large when decoded.
std::vector<std::uint8_t> large_content(int pages, int stream_kib) {
    // Objects are numbered in the order they are added: catalog 1, page tree 2, then page i is
    // object 3 + 2i and its content is object 4 + 2i, so page 0 is 3 with content 4.
    std::string out = "%PDF-1.4\n";
    int objects = 0;
    auto add = [&](const std::string& body) {
        out += std::to_string(++objects) + " 0 obj\n" + body + "\nendobj\n";
    };
    add("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    std::uint32_t seed = 12345;
    for (int i = 0; i < pages; ++i) {
        add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
            std::to_string(4 + 2 * i) + " 0 R >>");
        std::string content;
        while (content.size() < static_cast<std::size_t>(stream_kib) * 1024) {
            // Linear congruential step; shifted bits of the one seed give the two points of a line
            // segment, so the text varies. Segments are appended until the stream reaches
            // stream_kib × 1024 bytes, so it can run over by one line.
            seed = seed * 1664525u + 1013904223u;
            content += std::to_string(seed % 612) + " " + std::to_string((seed >> 10) % 792) +
                       " m " + std::to_string((seed >> 3) % 612) + " " +
                       std::to_string((seed >> 13) % 792) + " l S\n";
        }
        // Stored plain: the compact writer compresses it, the uncompressed writer copies it.
        add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
            "\nendstream");
    }
    out += "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    return {out.begin(), out.end()};
}

std::size_t file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// Input comes from path when it is non-empty, otherwise from data; run passes an empty one as
// null. set adjusts the options after their defaults, and output, when set, takes precedence over
// to_file.
struct job {
    std::string name;
    std::string path;               // input from this file, or
    std::vector<std::uint8_t> data; // from memory
    bool to_file = false;
    void (*set)(quirefold_impose_options&) = nullptr;
    const char* output = nullptr; // a fixed output path (failing ones)
};

struct call_result {
    // Stays -1 only when no call was made; input and output are sizes in bytes.
    int status = -1;
    std::size_t input = 0, output = 0;
};

call_result run(const job& j, const std::string& out_path) {
    quirefold_impose_options o;
    quirefold_impose_options_init(&o);
    // One thread for every call, set before the job's own changes so that a job could still
    // override it.
    o.threads = 1;
    if (j.set) j.set(o);
    quirefold_impose_input in{j.path.empty() ? nullptr : j.path.c_str(),
                              j.data.empty() ? nullptr : j.data.data(), j.data.size(),
                              j.name.c_str()};
    quirefold_impose_result r;
    quirefold_impose_result_init(&r);
    // Output goes to the job's fixed path first, then to the shared out_path when to_file is set,
    // and otherwise stays in memory with its size in the result.
    const char* out = j.output ? j.output : j.to_file ? out_path.c_str() : nullptr;
    call_result c;
    c.status = quirefold_impose(&in, out, &o, &r);
    // Sizes from the file system: reading the files here would count in a call's peak.
    c.input = j.path.empty() ? j.data.size() : file_size(j.path);
    c.output = r.output_size;
    quirefold_impose_result_free(&r);
    // For a file written successfully, the size on disk replaces r.output_size.
    if (c.status == QUIREFOLD_IMPOSE_OK && out) c.output = file_size(out);
    return c;
}

std::vector<job> soak_jobs() {
    const auto f = [](const char* name) { return fixtures + "/" + name; };
    std::vector<job> jobs;
    // Fields in order: name, path, data, to_file, set, output.
    jobs.push_back({"groff", f("groff_gs.pdf"), {}, true, nullptr, nullptr});
    jobs.push_back({"groff-objstm", f("groff_gs_objstm.pdf"), {}, false,
                    [](quirefold_impose_options& o) { o.signature = 1, o.compress = 0; },
                    nullptr});
    jobs.push_back({"linearized", {}, read_bytes(f("groff_gs_linearized.pdf")), false,
                    [](quirefold_impose_options& o) { o.sheet = "a3", o.margin = 20; }, nullptr});
    jobs.push_back({"groff-pdf", f("groff_pdf.pdf"), {}, true,
                    [](quirefold_impose_options& o) { o.binding = 1, o.flip = 1; }, nullptr});
    jobs.push_back({"images", {}, read_bytes(f("images.pdf")), false,
                    [](quirefold_impose_options& o) { o.scale = 1, o.fold_marks = 1; }, nullptr});
    jobs.push_back({"annot-form", f("annot_form.pdf"), {}, false, nullptr, nullptr});
    jobs.push_back({"annot-comments", {}, read_bytes(f("annot_comments.pdf")), true,
                    [](quirefold_impose_options& o) { o.cover = 1; }, nullptr});
    jobs.push_back({"needappearances", f("annot_needappearances.pdf"), {}, false, nullptr,
                    nullptr});
    jobs.push_back({"pages500", {}, read_bytes(f("pages500.pdf")), false,
                    [](quirefold_impose_options& o) { o.signature = 4, o.pages = "z-1"; },
                    nullptr});
    jobs.push_back({"contents-array", f("contents_array.pdf"), {}, true,
                    [](quirefold_impose_options& o) { o.compress = 0; }, nullptr});
    jobs.push_back({"lzw", f("lzw_content.pdf"), {}, false, nullptr, nullptr});
    jobs.push_back({"damaged-pages", f("corrupt_content.pdf"), {}, false, nullptr, nullptr});
    jobs.push_back({"synthetic-2000", {}, qfb::synthetic(2000), false, nullptr, nullptr});
    // Failures.
    jobs.push_back({"nothing-decodes", f("all_content_corrupt.pdf"), {}, true, nullptr, nullptr});
    jobs.push_back({"encrypted-cut", {}, read_bytes(f("encrypted_truncated.pdf")), false,
                    nullptr, nullptr});
    jobs.push_back({"encrypted", f("encrypted_aes256.pdf"), {}, false, nullptr, nullptr});
    jobs.push_back({"missing", f("no_such_file.pdf"), {}, true, nullptr, nullptr});
    jobs.push_back({"bad-option", f("groff_gs.pdf"), {}, false,
                    [](quirefold_impose_options& o) { o.margin = -1; }, nullptr});
    jobs.push_back({"out-of-range", f("groff_gs.pdf"), {}, false,
                    [](quirefold_impose_options& o) { o.pages = "4-99"; }, nullptr});
    jobs.push_back({"unwritable", f("groff_gs.pdf"), {}, true, nullptr,
                    "/nonexistent-folder/booklet.pdf"});
    jobs.push_back({"not-a-pdf", {}, read_bytes(f("README.md")), false, nullptr, nullptr});
    return jobs;
}

// The peak memory of one call, measured in a child process: its highest resident size less
// the size it had when the call began.
struct peak {
    // Stays -1 when the child's answer does not arrive in full, which report_peaks counts as a
    // failure.
    long kib = -1;
    call_result call;
};

// Forks so that the call runs in a process of its own: the child takes its resident size before
// the call, runs it, subtracts that from its high-water mark (VmHWM) and writes the whole struct
// raw through the pipe, which works because parent and child are the same program. A short read
// leaves the default peak.
peak peak_of(const job& j, const std::string& out_path) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const long before = status_kib("VmRSS");
        const call_result c = run(j, out_path);
        const long kib = status_kib("VmHWM") - before;
        const peak p{kib, c};
        const ssize_t written = write(fds[1], &p, sizeof p);
        _exit(written == static_cast<ssize_t>(sizeof p) ? 0 : 1);
    }
    close(fds[1]);
    peak p;
    if (read(fds[0], &p, sizeof p) != static_cast<ssize_t>(sizeof p)) p = {};
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return p;
}

// Peak memory of one call on each of the largest documents; true when every one is within
// its limit.
bool report_peaks(const std::string& dir, const std::string& out_path) {
    std::vector<job> large;
    large.push_back({"synthetic 10,000 pages", {}, qfb::synthetic(10000), false, nullptr,
                     nullptr});
    large.push_back({"synthetic 100,000 pages", {}, qfb::synthetic(100000), false, nullptr,
                     nullptr});
    // The 100,000-page document is also written to the temporary directory so that the
    // file-to-file case has a real input file.
    const std::string big_file = dir + "/synthetic100k.pdf";
    {
        const std::vector<std::uint8_t>& doc = large.back().data;
        // The temporary ofstream is closed at the end of this statement, so the file is complete
        // before any child reads it.
        std::ofstream(big_file, std::ios::binary)
            .write(reinterpret_cast<const char*>(doc.data()),
                   static_cast<std::streamsize>(doc.size()));
    }
    large.push_back({"synthetic 100,000 pages, file to file", big_file, {}, true, nullptr,
                     nullptr});
    large.push_back({"200 pages of 256 KiB plain content", {}, large_content(200, 256), false,
                     nullptr, nullptr});
    large.push_back({"200 pages of 256 KiB plain content, uncompressed", {},
                     large_content(200, 256), false,
                     [](quirefold_impose_options& o) { o.compress = 0; }, nullptr});
    for (const char* name : {"pages500.pdf", "groff_pdf.pdf", "annot_needappearances.pdf"})
        large.push_back({std::string("fixture ") + name, fixtures + "/" + name, {}, false,
                         nullptr, nullptr});
    std::printf("peak memory of one call (limit: input + output + 64 MB)\n");
    std::printf("%-50s %9s %9s %9s %9s\n", "document", "input KB", "output KB", "peak KB",
                "limit KB");
    bool all_ok = true;
    for (const job& j : large) {
        const peak p = peak_of(j, out_path);
        // Limit in KiB: input plus output in KiB plus 64 MB as 65,536 KiB. Example: 10,240 KiB in
        // and 2,048 KiB out give a limit of 77,824 KiB.
        const long limit = static_cast<long>((p.call.input + p.call.output) / 1024) + 64 * 1024;
        // A job passes only when the child answered, the call succeeded and its peak is within the
        // limit.
        const bool ok = p.kib >= 0 && p.call.status == QUIREFOLD_IMPOSE_OK && p.kib <= limit;
        all_ok = all_ok && ok;
        std::printf("%-50s %9zu %9zu %9ld %9ld  %s\n", j.name.c_str(), p.call.input / 1024,
                    p.call.output / 1024, p.kib, limit, ok ? "ok" : "OVER (or failed)");
    }
    std::remove(big_file.c_str());
    return all_ok;
}

} // namespace

int main(int argc, char** argv) {
    // A non-numeric argument parses as 0, so no calls run, rss_after_100 stays -1 and the result
    // is NOT FLAT.
    const long calls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    char tmpl[] = "/tmp/qf-soak-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, which is why the template is a writable array, and
    // creates the directory; null means it failed.
    const char* dir = mkdtemp(tmpl);
    if (!dir) return 1;
    const std::string out_path = std::string(dir) + "/booklet.pdf";

    // First, while this process has made no call: the large documents are freed again
    // before the soak.
    const bool peaks_ok = report_peaks(dir, out_path);

    const std::vector<job> jobs = soak_jobs();
    std::printf("\n%ld calls over %zu jobs in turn (documents and options, failures among "
                "them)\n",
                calls, jobs.size());
    long rss_after_100 = -1, failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i) {
        // Jobs are taken in turn: with 21 jobs, call 22 runs the first one again.
        const call_result c = run(jobs[static_cast<std::size_t>(i) % jobs.size()], out_path);
        if (c.status != QUIREFOLD_IMPOSE_OK) ++failures;
        // The baseline is the resident size after call 100, so growth during the first rounds
        // through the jobs, each job at least four times, is not counted as change.
        if (i + 1 == 100) rss_after_100 = status_kib("VmRSS");
        if ((i + 1) % 1000 == 0)
            std::printf("  after %6ld calls: resident %6ld KB\n", i + 1, status_kib("VmRSS"));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long rss_last = status_kib("VmRSS");
    // Percent change from call 100 to the end: 50,000 KB then 52,000 KB gives +4.0 %, inside the
    // ±10 % band, so flat.
    const double change =
        rss_after_100 > 0 ? 100.0 * static_cast<double>(rss_last - rss_after_100) /
                                static_cast<double>(rss_after_100)
                          : 0;
    const bool flat = rss_after_100 > 0 && change <= 10.0 && change >= -10.0;
    std::printf("resident after 100 calls: %ld KB; after %ld calls: %ld KB (%+.1f %%) %s\n",
                rss_after_100, calls, rss_last, change, flat ? "ok" : "NOT FLAT");
    std::printf("%ld calls failed as they should; %.2f s, %.2f ms a call\n", failures, seconds,
                1000.0 * seconds / static_cast<double>(calls));
    // rmdir removes only an empty directory, so the booklet is removed first; report_peaks has
    // already removed its large file.
    std::remove(out_path.c_str());
    rmdir(dir);
    return flat && peaks_ok ? 0 : 1;
}
