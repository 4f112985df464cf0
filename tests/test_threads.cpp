// The imposition interface from many threads at once: a mix of documents and options, memory
// to memory and file to file, with failures among them; every result and message must be what
// the same call gives when the calls are made one by one. Built with ThreadSanitizer by
// scripts/test.sh (QUIREFOLD_TSAN).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "quirefold_impose.h"
#include "testutil.h"

namespace {

// Each of these threads runs every job in every round, so each job is run 8 × rounds times at once
// against its one-by-one result.
constexpr int thread_count = 8;

// Everything a call reports, flattened for comparison.
struct outcome {
    // -1 is a value no call has reported; the defaulted comparison below catches it if a thread's
    // outcome was never filled.
    int status = -1;
    // The text fields are copied from the result; output holds the bytes of a memory result, or
    // the written file's bytes when a file exists afterwards.
    std::string message, option, sheet_name, plan_json, output;
    std::vector<std::string> warnings;
    int pages = 0, sheets = 0, blanks = 0, signatures = 0;
    // How many progress callbacks the call made and the last done value passed; compared exactly,
    // so progress reporting must not depend on what other threads are doing.
    long progress_calls = 0, progress_last = 0;
    // True only when an output path was given and a file exists there after the call, failed calls
    // included.
    bool output_file = false;

    // Compares every member, so one differing warning, byte or progress count fails the
    // comparison.
    bool operator==(const outcome&) const = default;
};

// Printed by gtest on a mismatch: a summary of the fields most likely to differ, with the output's
// size rather than its bytes.
std::ostream& operator<<(std::ostream& os, const outcome& o) {
    os << "status " << o.status << " message \"" << o.message << "\" option \"" << o.option
       << "\" sheets " << o.sheets << " output " << o.output.size() << " bytes, warnings";
    for (const std::string& w : o.warnings) os << " \"" << w << "\"";
    return os << ", progress " << o.progress_calls << "/" << o.progress_last;
}

// Atomic, so counting stays free of data races even if the callback is invoked from more than one
// thread during a call.
struct progress_count {
    std::atomic<long> calls{0}, last{0};
};

// Matches the callback signature the options take; the total is not compared, only the number of
// calls and the latest done value.
void count_progress(void* user, long done, long /*total*/) {
    auto* p = static_cast<progress_count*>(user);
    p->calls.fetch_add(1);
    p->last.store(done);
}

struct job {
    std::string name;
    std::string input;         // a path; read into memory with `in_memory`
    bool in_memory = false;    // also: output to memory
    std::string fixed_output;  // a file output that is the same for every thread (failures)
    // Optional edit of the initialised options; nullptr keeps the defaults.
    void (*set)(quirefold_impose_options&) = nullptr;
};

// The input's bytes for jobs from memory, read once before the threads start.
struct prepared {
    job j;
    // Empty for jobs that read from a file.
    std::string bytes;
};

// Runs one job with a progress counter of its own on this stack frame, so concurrent calls never
// share counters, and flattens everything the call reports into an outcome.
outcome run_job(const prepared& p, const std::string& out_dir) {
    quirefold_impose_options o;
    // Defaults first; the progress hook is then set, and the job's setter runs last so it can
    // override any of them.
    quirefold_impose_options_init(&o);
    progress_count progress;
    o.progress = count_progress;
    o.progress_user = &progress;
    if (p.j.set) p.j.set(o);

    // File input by default; a memory job replaces it with the prepared bytes, their size and the
    // job's name.
    quirefold_impose_input input{p.j.input.c_str(), nullptr, 0, nullptr};
    if (p.j.in_memory) input = {nullptr, p.bytes.data(), p.bytes.size(), p.j.name.c_str()};
    std::string out_path;
    // Memory jobs keep out_path empty and pass nullptr, so their output comes back in the result;
    // file jobs write to out_dir/name.pdf unless the job names a fixed path.
    if (!p.j.in_memory)
        out_path = p.j.fixed_output.empty() ? out_dir + "/" + p.j.name + ".pdf" : p.j.fixed_output;
    // Removes what an earlier run left, so a file found after the call was written by this call.
    // Memory jobs remove a name no call writes.
    std::filesystem::remove(out_path.empty() ? out_dir + "/none" : out_path);

    quirefold_impose_result r;
    quirefold_impose_result_init(&r);
    outcome k;
    // The status alone decides success; failures are counted against QUIREFOLD_IMPOSE_OK in the
    // test.
    k.status = quirefold_impose(&input, out_path.empty() ? nullptr : out_path.c_str(), &o, &r);
    // Everything is copied out of the result before it is freed below.
    k.message = r.message;
    k.option = r.option;
    k.sheet_name = r.sheet_name;
    k.plan_json = r.plan_json;
    for (int i = 0; i < r.warning_count; ++i) k.warnings.emplace_back(r.warnings[i]);
    k.pages = r.pages;
    k.sheets = r.sheets;
    k.blanks = r.blanks;
    k.signatures = r.signatures;
    // The output bytes go through void* to char* so they can be held in a std::string.
    if (r.output) k.output.assign(static_cast<const char*>(static_cast<const void*>(r.output)),
                                  r.output_size);
    quirefold_impose_result_free(&r);
    // A file's bytes replace any memory output, so a file left by a failed call is compared as
    // well.
    if (!out_path.empty() && qft::file_exists(out_path)) {
        k.output_file = true;
        k.output = qft::read_file(out_path);
    }
    // Read only after quirefold_impose returned, once every callback for this call has been
    // counted.
    k.progress_calls = progress.calls.load();
    k.progress_last = progress.last.load();
    return k;
}

// Fifteen entries come before the failures comment and eight after it; each runs with the options
// its setter gives.
std::vector<job> jobs() {
    const auto f = [](const char* name) { return qft::fixture(name); };
    // Fields in order: name, input path, in_memory, fixed_output, setter. The setters use the
    // comma operator to set several options in one statement.
    std::vector<job> list = {
        {"groff", f("groff_gs.pdf"), false, "", nullptr},
        {"groff-memory-signatures", f("groff_gs.pdf"), true, "",
         [](quirefold_impose_options& o) { o.signature = 1, o.binding = 1, o.flip = 1; }},
        {"objstm-uncompressed", f("groff_gs_objstm.pdf"), false, "",
         [](quirefold_impose_options& o) { o.compress = 0, o.threads = 1; }},
        {"linearized-memory", f("groff_gs_linearized.pdf"), true, "",
         [](quirefold_impose_options& o) { o.sheet = "a3", o.margin = 20, o.creep = 2; }},
        {"images-rotated", f("images_rotated_cropped.pdf"), false, "",
         [](quirefold_impose_options& o) { o.scale = 1, o.fold_marks = 1; }},
        {"annotations-form-memory", f("annot_form.pdf"), true, "", nullptr},
        {"annotations-comments", f("annot_comments.pdf"), false, "",
         [](quirefold_impose_options& o) { o.cover = 1, o.threads = 2; }},
        {"needappearances-memory", f("annot_needappearances.pdf"), true, "",
         [](quirefold_impose_options& o) { o.annotations = 1; }},
        {"pages500-memory", f("pages500.pdf"), true, "",
         [](quirefold_impose_options& o) { o.signature = 4, o.pages = "z-1", o.threads = 1; }},
        {"pages500", f("pages500.pdf"), false, "",
         [](quirefold_impose_options& o) { o.signatures = "3,5", o.gutter = 12; }},
        {"contents-array-memory", f("contents_array.pdf"), true, "",
         [](quirefold_impose_options& o) { o.compress = 0; }},
        {"lzw", f("lzw_content.pdf"), false, "", nullptr},
        {"incremental-memory", f("incremental_xrefstream.pdf"), true, "", nullptr},
        {"damaged-pages-warn", f("corrupt_content.pdf"), false, "", nullptr},
        {"damaged-pages-warn-memory", f("corrupt_content.pdf"), true, "",
         [](quirefold_impose_options& o) { o.compress = 0; }},
        // Failures.
        {"nothing-decodes", f("all_content_corrupt.pdf"), false, "", nullptr},
        {"encrypted-cut-short-memory", f("encrypted_truncated.pdf"), true, "", nullptr},
        {"encrypted", f("encrypted_aes256.pdf"), false, "", nullptr},
        {"missing-input", f("no_such_file.pdf"), false, "", nullptr},
        {"bad-option", f("groff_gs.pdf"), true, "",
         [](quirefold_impose_options& o) { o.flip = 7; }},
        {"page-out-of-range", f("groff_gs.pdf"), false, "",
         [](quirefold_impose_options& o) { o.pages = "2-40"; }},
        {"unwritable-output", f("groff_gs.pdf"), false, "/nonexistent-folder/booklet.pdf",
         nullptr},
        {"not-a-pdf-memory", f("README.md"), true, "", nullptr},
    };
    return list;
}

TEST(Threads, ConcurrentCallsGiveTheResultsOfCallsOneByOne) {
    std::vector<job> list = jobs();
    // A long document each call reads on threads of its own as well.
    if (const std::string long_pdf = qft::long_annotated_pdf(300); !long_pdf.empty()) {
        // One file serves both jobs: the file job reads it directly and the memory job's bytes are
        // read from it below.
        const std::string path = qft::temp_dir() + "/long_annotated.pdf";
        qft::write_file(path, long_pdf);
        list.push_back({"long-annotated-memory", path, true, "", nullptr});
        list.push_back({"long-annotated", path, false, "",
                        [](quirefold_impose_options& o) { o.threads = 2, o.signature = 3; }});
    }
    // All input bytes are read here, before any thread starts, so the threads only read from work.
    std::vector<prepared> work;
    for (const job& j : list) {
        prepared p{j, {}};
        if (j.in_memory) p.bytes = qft::read_file(j.input);
        work.push_back(std::move(p));
    }
    const std::string dir = qft::temp_dir();

    // One by one first: the expected outcomes.
    std::filesystem::create_directories(dir + "/alone");
    // The expected outcomes come from running each job alone, in list order, into a folder no
    // thread uses.
    std::vector<outcome> expected;
    int failures = 0;
    for (const prepared& p : work) {
        expected.push_back(run_job(p, dir + "/alone"));
        if (expected.back().status != QUIREFOLD_IMPOSE_OK) ++failures;
    }
    // The mix must really hold both kinds. With 25 jobs, size − 10 is 15, so at most 14 may fail,
    // leaving at least 11 successes.
    ASSERT_GE(failures, 7) << "the mix must hold failures";
    ASSERT_LT(failures, static_cast<int>(work.size()) - 10) << "and successes";

    // Then every thread runs every job, each starting at another place in the list so that
    // different jobs overlap; each thread writes into a folder of its own.
    constexpr int rounds = 2;
    // Both outer vectors are sized before the threads start and each thread appends only to its
    // own slot, so no two threads touch the same vector.
    std::vector<std::vector<outcome>> seen(thread_count);
    std::vector<std::vector<std::size_t>> order(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        const std::string own = dir + "/thread" + std::to_string(t);
        std::filesystem::create_directories(own);
        // t and own are captured by value; work, seen and order are shared by reference and
        // outlive every thread, which is joined below.
        threads.emplace_back([&, t, own] {
            for (int round = 0; round < rounds; ++round)
                for (std::size_t i = 0; i < work.size(); ++i) {
                    const std::size_t n = work.size();
                    // Odd threads walk the list backwards and even threads forwards. The offset
                    // 5·t then shifts each thread's starting point. With n = 25: thread 2 starts
                    // at job 10, and thread 3 starts at (24 + 15) % 25 = 14. The map from i to at
                    // is one-to-one, so each thread still runs every job once per round.
                    const std::size_t from = t % 2 ? n - 1 - i : i;
                    const std::size_t at = (from + 5 * static_cast<std::size_t>(t)) % n;
                    // The order is recorded so each outcome can later be matched to its job's
                    // expected outcome.
                    order[static_cast<std::size_t>(t)].push_back(at);
                    seen[static_cast<std::size_t>(t)].push_back(run_job(work[at], own));
                }
        });
    }
    // Every thread is joined before seen and order are read.
    for (std::thread& th : threads) th.join();

    for (int t = 0; t < thread_count; ++t)
        for (std::size_t k = 0; k < seen[static_cast<std::size_t>(t)].size(); ++k) {
            const std::size_t at = order[static_cast<std::size_t>(t)][k];
            // Labels each failure with the thread and the job it came from.
            SCOPED_TRACE("thread " + std::to_string(t) + ", " + work[at].j.name);
            EXPECT_EQ(seen[static_cast<std::size_t>(t)][k], expected[at]);
        }
}

} // namespace
