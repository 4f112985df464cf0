// The imposition interface through its C functions: options and their errors, results, memory
// input and output, concurrent calls, and booklets read back with real readers (pdftotext for
// which page stands where and which way up, pdftoppm at one pixel a point for the geometry).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/impose_keeper.h"
#include "quirefold.h"
#include "quirefold_impose.h"
#include "render.h"
#include "testutil.h"

namespace {

using qft::call;
using qft::defaults;

// Runs one imposition from a file path and stores both the returned status and the filled result
// record in the given call, so a test can compare the two status values.
void impose_file(call& c, const std::string& in, const char* out,
                 const quirefold_impose_options& o) {
    // The input record names a path only: its data pointer is null and its size 0, so the library
    // reads the file itself; the fourth field stays null.
    quirefold_impose_input input{in.c_str(), nullptr, 0, nullptr};
    c.status = quirefold_impose(&input, out, &o, &c.r);
}

// ---- options and failures ------------------------------------------------------------------

TEST(ImposeApi, BadOptionsNameTheFieldAndWriteNothing) {
    // Each test gets its own temporary folder, so outputs from one test never stand in another's
    // way.
    const std::string dir = qft::temp_dir();
    const std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
    // Five pages of 612 x 792 are needed by the range case "3-6", whose message reports the page
    // count of 5.
    qft::write_file(in, qft::labelled_pdf(5, 612, 792));
    // One option error: a captureless lambda that spoils one field, the field name the result must
    // report, and the full message, or null where only the "option: " prefix is checked.
    struct bad_case {
        const char* what;
        void (*set)(quirefold_impose_options&);
        const char* option;
        const char* message;
    };
    // The two "no room" messages come from the default 792 x 612 sheet. A margin of 306 on both
    // sides leaves 612 - 2 x 306 = 0 points of height. A gutter of 792 leaves 792 - 792 = 0 points
    // of width.
    const bad_case cases[] = {
        {"sheet", [](quirefold_impose_options& o) { o.sheet = "folio"; }, "sheet",
         "sheet: unknown sheet size \"folio\" (a3, a4, a5, b4, b5, letter, legal, tabloid, or "
         "WxH with pt, mm, cm or in)"},
        {"signature", [](quirefold_impose_options& o) { o.signature = -1; }, "signature",
         "signature: must be 0 (one signature) or a number of sheets (got -1)"},
        {"binding", [](quirefold_impose_options& o) { o.binding = 2; }, "binding",
         "binding: must be 0 (left) or 1 (right) (got 2)"},
        {"flip", [](quirefold_impose_options& o) { o.flip = -1; }, "flip",
         "flip: must be 0 (short edge) or 1 (long edge) (got -1)"},
        {"scale", [](quirefold_impose_options& o) { o.scale = 3; }, "scale",
         "scale: must be 0 (fit), 1 (shrink) or 2 (none) (got 3)"},
        {"annotations", [](quirefold_impose_options& o) { o.annotations = 2; }, "annotations",
         "annotations: must be 0 (print) or 1 (none) (got 2)"},
        {"negative margin", [](quirefold_impose_options& o) { o.margin = -1; }, "margin",
         "margin: must be a length from 0 to 14400 pt (got -1)"},
        {"gutter not a number", [](quirefold_impose_options& o) { o.gutter = NAN; }, "gutter",
         nullptr},
        {"huge creep", [](quirefold_impose_options& o) { o.creep = 1e9; }, "creep",
         "creep: must be a length from 0 to 14400 pt (got 1000000000)"},
        {"range syntax", [](quirefold_impose_options& o) { o.pages = "2-x"; }, "pages",
         "pages: bad page range \"2-x\""},
        {"range past the end", [](quirefold_impose_options& o) { o.pages = "3-6"; }, "pages",
         "pages: page 6 is outside the document (5 pages)"},
        {"margins leave no room", [](quirefold_impose_options& o) { o.margin = 306; }, "margin",
         "margin: margin 306 pt and gutter 0 pt leave no room for pages on a 792 x 612 pt "
         "sheet"},
        {"gutter leaves no room", [](quirefold_impose_options& o) { o.gutter = 792; }, "gutter",
         "gutter: margin 0 pt and gutter 792 pt leave no room for pages on a 792 x 612 pt sheet"},
        {"options size not set", [](quirefold_impose_options& o) { o.size = 0; }, "options",
         "options: size is not set (fill the record with quirefold_impose_options_init)"},
    };
    // Each case begins again from the defaults, so any error reported must come from the one field
    // that case spoils.
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        quirefold_impose_options o = defaults();
        c.set(o);
        call k;
        impose_file(k, in, out.c_str(), o);
        EXPECT_EQ(k.status, QUIREFOLD_IMPOSE_BAD_OPTION);
        // The status is given twice, as the return value and inside the record, and both must
        // agree.
        EXPECT_EQ(k.r.status, QUIREFOLD_IMPOSE_BAD_OPTION);
        EXPECT_STREQ(k.r.option, c.option);
        // The NAN case has no fixed message because the printed form of NaN is not pinned down.
        // Its prefix is still checked on the next line.
        if (c.message) {
            EXPECT_STREQ(k.r.message, c.message);
        }
        // rfind with position 0 is a prefix test: the message must begin with the field name
        // followed by ": ", in every case.
        EXPECT_EQ(std::string(k.r.message).rfind(std::string(c.option) + ": ", 0), 0u);
        // Options are checked before anything is written, so no output file may appear, even a
        // partial one.
        EXPECT_FALSE(qft::file_exists(out));
        EXPECT_EQ(k.r.output, nullptr);
    }
}

// Failures that are not option errors carry the operating system's own reason text, and they leave
// the option field empty.
TEST(ImposeApi, FailuresReportTheirMessageWithTheSystemsReason) {
    const std::string dir = qft::temp_dir();
    const std::string in = dir + "/in.pdf";
    qft::write_file(in, qft::labelled_pdf(2, 612, 792));
    const quirefold_impose_options o = defaults();
    {
        call k;
        // A missing input gives FAILED, not BAD_OPTION, and the message names the path exactly as
        // it was passed in.
        impose_file(k, dir + "/missing.pdf", (dir + "/o.pdf").c_str(), o);
        EXPECT_EQ(k.status, QUIREFOLD_IMPOSE_FAILED);
        EXPECT_EQ(std::string(k.r.message),
                  "cannot open " + dir + "/missing.pdf: No such file or directory");
        EXPECT_STREQ(k.r.option, "");
    }
    {
        call k;
        // The output's parent folders do not exist, so the write fails and reports the full output
        // path.
        const std::string out = dir + "/no/such/folder/o.pdf";
        impose_file(k, in, out.c_str(), o);
        EXPECT_EQ(k.status, QUIREFOLD_IMPOSE_FAILED);
        EXPECT_EQ(std::string(k.r.message), "cannot write " + out + ": No such file or directory");
    }
    {
        call k;
        // Here the output path is the test folder itself, so the system reports "Is a directory".
        impose_file(k, in, dir.c_str(), o);
        EXPECT_EQ(std::string(k.r.message), "cannot write " + dir + ": Is a directory");
    }
    {
        call k;
        const char junk[] = "hello";
        // Five bytes from memory with no path: the message has no file name, so it names "(input
        // in memory)" in its place.
        quirefold_impose_input input{nullptr, junk, 5, nullptr};
        EXPECT_EQ(quirefold_impose(&input, nullptr, &o, &k.r), QUIREFOLD_IMPOSE_FAILED);
        EXPECT_STREQ(k.r.message, "no PDF objects found \xE2\x80\x94 not a PDF: (input in memory)");
    }
    {
        call k;
        // A size of 10 with no data and no path is an invalid input record. It is reported as an
        // option error against "input", unlike unreadable data.
        quirefold_impose_input input{nullptr, nullptr, 10, nullptr};
        EXPECT_EQ(quirefold_impose(&input, nullptr, &o, &k.r), QUIREFOLD_IMPOSE_BAD_OPTION);
        EXPECT_STREQ(k.r.option, "input");
        // A null input record is reported the same way as an invalid one.
        EXPECT_EQ(quirefold_impose(nullptr, nullptr, &o, &k.r), QUIREFOLD_IMPOSE_BAD_OPTION);
    }
    // No result record, or one that was never initialised: nothing can be reported.
    quirefold_impose_input input{in.c_str(), nullptr, 0, nullptr};
    // With no result record nothing can be filled in, so the status is all that comes back.
    EXPECT_EQ(quirefold_impose(&input, nullptr, &o, nullptr), QUIREFOLD_IMPOSE_BAD_OPTION);
    quirefold_impose_result small{};
    // A size field smaller than the record marks it as never initialised, and the call refuses it.
    small.size = 8;
    EXPECT_EQ(quirefold_impose(&input, nullptr, &o, &small), QUIREFOLD_IMPOSE_BAD_OPTION);
    // The classic last-error text is not touched by any of this.
    quirefold_init();
    // The imposition calls keep their errors in their own records; the older global error text
    // stays empty.
    EXPECT_STREQ(quirefold_last_error(), "");
}

// With 11 input pages, "r2-1" selects 10 pages, ten down to one, which become 12 slots once the
// booklet is rounded up. That gives 3 sheets, 6 sides and 2 blanks. Signatures of 2 sheets hold 8
// pages, so a second signature is needed for the rest.
TEST(ImposeApi, ResultCountsMemoryOutputAndPlanAgree) {
    const std::string dir = qft::temp_dir();
    const std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
    const std::string pdf = qft::labelled_pdf(11, 612, 792);
    qft::write_file(in, pdf);
    quirefold_impose_options o = defaults();
    o.signature = 2;
    o.pages = "r2-1";
    o.sheet = "a3";

    call to_file;
    impose_file(to_file, in, out.c_str(), o);
    ASSERT_EQ(to_file.status, QUIREFOLD_IMPOSE_OK) << to_file.r.message;
    EXPECT_STREQ(to_file.r.message, "");
    EXPECT_STREQ(to_file.r.sheet_name, "A3");
    // 1190.55 pt is the long side of A3, because the sheet is laid out landscape.
    EXPECT_DOUBLE_EQ(to_file.r.sheet_width, 1190.55);
    EXPECT_EQ(to_file.r.input_pages, 11);
    EXPECT_EQ(to_file.r.pages, 10);
    EXPECT_EQ(to_file.r.sheets, 3);
    EXPECT_EQ(to_file.r.sides, 6);
    EXPECT_EQ(to_file.r.blanks, 2);
    EXPECT_EQ(to_file.r.signatures, 2);
    EXPECT_EQ(to_file.r.warning_count, 0);
    // When writing to a file the result carries no output bytes.
    EXPECT_EQ(to_file.r.output, nullptr);
    ASSERT_NE(to_file.r.plan, nullptr);
    // Pages 10 down to 1; signature 1 holds booklet pages 1-8 (input 10-3), signature 2 the rest.
    EXPECT_EQ(to_file.r.plan[0].front.left.page, 3);
    EXPECT_EQ(to_file.r.plan[0].front.right.page, 10);
    EXPECT_EQ(to_file.r.plan[2].signature, 2);
    // A page of 0 marks a blank slot. The last sheet holds booklet pages 9 and 10 (input pages 2
    // and 1) plus two blanks, so its front pairs a blank with input page 2.
    EXPECT_EQ(to_file.r.plan[2].front.left.page, 0);
    EXPECT_EQ(to_file.r.plan[2].front.right.page, 2);

    call in_memory;
    // The same options with the PDF passed as bytes and a null output path return the booklet in
    // memory, and it must match the file's bytes exactly.
    quirefold_impose_input input{nullptr, pdf.data(), pdf.size(), nullptr};
    ASSERT_EQ(quirefold_impose(&input, nullptr, &o, &in_memory.r), QUIREFOLD_IMPOSE_OK);
    const std::string file_bytes = qft::read_file(out);
    ASSERT_EQ(in_memory.r.output_size, file_bytes.size());
    EXPECT_EQ(std::memcmp(in_memory.r.output, file_bytes.data(), file_bytes.size()), 0);

    call planned;
    const std::string other = dir + "/never.pdf";
    quirefold_impose_input by_path{in.c_str(), nullptr, 0, nullptr};
    // A plan-only call writes nothing but computes the same plan JSON and counts as a full call.
    ASSERT_EQ(quirefold_impose_plan(&by_path, &o, &planned.r), QUIREFOLD_IMPOSE_OK);
    EXPECT_STREQ(planned.r.plan_json, to_file.r.plan_json);
    EXPECT_EQ(planned.r.output, nullptr);
    EXPECT_EQ(planned.r.sheets, 3);

    // A record used again holds only the new call's results.
    quirefold_impose_options bad = o;
    // Reusing a record from a successful call for a call that fails must clear the earlier counts
    // and plan, not leave them stale.
    bad.flip = 9;
    EXPECT_EQ(quirefold_impose_plan(&by_path, &bad, &planned.r), QUIREFOLD_IMPOSE_BAD_OPTION);
    EXPECT_EQ(planned.r.sheets, 0);
    EXPECT_EQ(planned.r.plan, nullptr);
    quirefold_impose_result_free(&planned.r);
    // Freeing a record that is already freed must do nothing, so cleanup code may call it without
    // checking.
    quirefold_impose_result_free(&planned.r); // twice is harmless
}

// For each fixture and each of the three classic sheet codes, the new call with the matching sheet
// name and compression off must give byte-identical output to quirefold_create_sized.
TEST(ImposeApi, UncompressedWithAClassicSheetWritesTheClassicBytes) {
    const std::string dir = qft::temp_dir();
    for (const char* name : {"groff_gs.pdf", "rotate_page.pdf", "offset_boxes.pdf", "images.pdf",
                             "contents_array.pdf"}) {
        SCOPED_TRACE(name);
        const std::string in = qft::fixture(name);
        for (int code = 0; code <= 2; ++code) {
            const std::string classic = dir + "/classic.pdf", layout = dir + "/layout.pdf";
            // The classic call reports success as 1.
            ASSERT_EQ(quirefold_create_sized(in.c_str(), classic.c_str(), code), 1);
            quirefold_impose_options o = defaults();
            o.sheet = code == 0 ? "a4" : code == 1 ? "letter" : "a3";
            // Compression is switched off because the comparison is of bytes.
            o.compress = 0;
            call k;
            impose_file(k, in, layout.c_str(), o);
            ASSERT_EQ(k.status, QUIREFOLD_IMPOSE_OK) << k.r.message;
            EXPECT_EQ(qft::read_file(classic), qft::read_file(layout)) << "sheet code " << code;
        }
        call k;
        quirefold_impose_input input{in.c_str(), nullptr, 0, nullptr};
        // Null options are accepted and mean the defaults.
        EXPECT_EQ(quirefold_impose_plan(&input, nullptr, &k.r), QUIREFOLD_IMPOSE_OK);
    }
}

// A keeper keeps its input file loaded between calls: every call gives what the plain call
// gives on the file as it is then, whatever was kept before (another file, the same path
// replaced by another document, a file that fails, options that fail), and a booklet made
// again is the same booklet, its warnings included.
TEST(ImposeApi, KeeperCallsGiveThePlainCallsResults) {
    const std::string dir = qft::temp_dir();
    const std::string in = dir + "/in.pdf", other = dir + "/other.pdf", out = dir + "/out.pdf";
    // The second file has 3 pages, so switching to it changes the plan.
    qft::write_file(other, qft::labelled_pdf(3, 612, 792));
    qft::write_file(dir + "/junk.pdf", "not a PDF at all");
    // The same path with another document: written beside it and renamed over it, as the web
    // page's worker and editors replace a file (of the same length here, and the same second).
    const auto replace_input = [&](const std::string& from) {
        // The new content is written under a scratch name and renamed over the input path. The
        // path stays the same while the file behind it is new.
        const std::string next = dir + "/next.pdf";
        qft::write_file(next, qft::read_file(from));
        ASSERT_EQ(std::rename(next.c_str(), in.c_str()), 0);
    };
    qft::write_file(in, qft::labelled_pdf(9, 612, 792));
    const std::string portrait = qft::read_file(in);
    qft::write_file(dir + "/landscape.pdf", qft::labelled_pdf(9, 792, 612));
    // Both 9-page files have the same length, so the file's size alone cannot tell them apart.
    ASSERT_EQ(qft::read_file(dir + "/landscape.pdf").size(), portrait.size());

    // One keeper serves every step in order, so each step runs with whatever the earlier steps
    // left kept.
    quirefold_impose_keeper* keeper = quirefold_impose_keeper_new();
    ASSERT_NE(keeper, nullptr);
    struct step {
        const char* what;
        // Runs before the step's calls, to change a file in place.
        std::function<void()> before; // changes the files first, when set
        std::string path;
        bool make;
        int signature;
    };
    // Each step is a plan or a full booklet on one path with one signature setting. They include a
    // bad option, a repeat, a switch of file, a replaced file, and three inputs that fail.
    const std::vector<step> steps = {
        {"first plan", nullptr, in, false, 0},
        {"another option", nullptr, in, false, 2},
        {"a bad option", nullptr, in, false, -1},
        {"the booklet", nullptr, in, true, 2},
        {"the booklet again", nullptr, in, true, 2},
        {"another file", nullptr, other, false, 0},
        {"back to the first", nullptr, in, true, 0},
        {"the first replaced", [&] { replace_input(dir + "/landscape.pdf"); }, in, false, 0},
        {"its booklet", nullptr, in, true, 1},
        {"a file that fails", nullptr, dir + "/junk.pdf", false, 0},
        {"a file that is gone", nullptr, dir + "/gone.pdf", true, 0},
        {"content that fails to decode", nullptr, qft::fixture("corrupt_content.pdf"), true, 0},
        {"and again", nullptr, qft::fixture("corrupt_content.pdf"), true, 0},
        {"replaced back", [&] { replace_input(dir + "/other.pdf"); }, in, true, 0},
    };
    for (const step& st : steps) {
        SCOPED_TRACE(st.what);
        if (st.before) st.before();
        quirefold_impose_options o = defaults();
        o.signature = st.signature;
        quirefold_impose_input input{st.path.c_str(), nullptr, 0, nullptr};
        // For each step the plain call runs first, then the kept call; their messages, plans and
        // warnings must match.
        call plain, kept;
        // The plain booklet goes to its own path so that it cannot overwrite the kept call's
        // output before the two are compared.
        const std::string plain_out = dir + "/plain.pdf";
        plain.status = st.make ? quirefold_impose(&input, plain_out.c_str(), &o, &plain.r)
                               : quirefold_impose_plan(&input, &o, &plain.r);
        kept.status = st.make ? quirefold_impose_kept(keeper, &input, out.c_str(), &o, &kept.r)
                              : quirefold_impose_plan_kept(keeper, &input, &o, &kept.r);
        EXPECT_EQ(kept.status, plain.status);
        EXPECT_STREQ(kept.r.message, plain.r.message);
        EXPECT_STREQ(kept.r.option, plain.r.option);
        EXPECT_STREQ(kept.r.plan_json, plain.r.plan_json);
        // An ASSERT here because the loop below indexes both warning arrays by this count.
        ASSERT_EQ(kept.r.warning_count, plain.r.warning_count);
        for (int i = 0; i < kept.r.warning_count; ++i)
            EXPECT_STREQ(kept.r.warnings[i], plain.r.warnings[i]);
        // Output files are compared only when a booklet was made, since a failed call leaves
        // out.pdf from an earlier step.
        if (st.make && plain.status == QUIREFOLD_IMPOSE_OK) {
            EXPECT_EQ(qft::read_file(out), qft::read_file(plain_out));
        }
    }
    // The replaced file really is planned anew: its pages are landscape.
    call landscape;
    quirefold_impose_input replaced{in.c_str(), nullptr, 0, nullptr};
    // The last step left the 3-page document at this path; now the landscape one replaces it.
    replace_input(dir + "/landscape.pdf");
    ASSERT_EQ(quirefold_impose_plan_kept(keeper, &replaced, nullptr, &landscape.r), 0);
    // A page width of 792 in the plan shows the landscape pages were read, not the portrait ones
    // kept earlier.
    EXPECT_NE(std::string(landscape.r.plan_json).find("\"input_page\": {\"width\": 792,"),
              std::string::npos)
        << landscape.r.plan_json;
    quirefold_impose_keeper_free(keeper);
}

// Several threads make booklets and fail at once; each call keeps its own messages.
TEST(ImposeApi, ConcurrentCallsKeepTheirOwnResults) {
    const std::string dir = qft::temp_dir();
    const std::string pdf = qft::labelled_pdf(9, 612, 792);
    std::vector<std::thread> threads;
    // One counter per thread; each thread writes only its own element, so no lock is needed. They
    // are compared after join.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, because the loop variable changes while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                call k;
                quirefold_impose_options o = defaults();
                const std::string missing = dir + "/missing-" + std::to_string(t) + ".pdf";
                quirefold_impose_input input{nullptr, pdf.data(), pdf.size(), nullptr};
                // Each thread fails on its own missing path, so a message crossing over from
                // another thread would show a different name.
                if (t == 1) input = {missing.c_str(), nullptr, 0, nullptr};
                // Page 12 lies past the 9-page document, which gives a thread-specific option
                // message.
                if (t == 2) o.pages = "12";
                // Signatures of 1, 2 and 3 sheets in turn.
                if (t == 3) o.signature = 1 + i % 3;
                // A null output path gives the booklet in memory, so threads never share an output
                // file.
                quirefold_impose(&input, nullptr, &o, &k.r);
                bool ok;
                switch (t) {
                case 1:
                    ok = std::string(k.r.message) ==
                         "cannot open " + missing + ": No such file or directory";
                    break;
                case 2:
                    ok = std::string(k.r.message) ==
                         "pages: page 12 is outside the document (9 pages)";
                    break;
                default:
                    ok = k.r.status == QUIREFOLD_IMPOSE_OK && k.r.output_size > 0 &&
                         k.r.sheets == 3 &&
                         k.r.signatures == (t == 3 ? (3 + i % 3) / (1 + i % 3) : 1);
                }
                if (!ok) ++failures[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    // Comparing whole vectors shows which thread failed, and how often, in the failure message.
    EXPECT_EQ(failures, (std::vector<int>{0, 0, 0, 0}));
}

// ---- read back with pdftotext --------------------------------------------------------------

struct word_at {
    std::string text;
    // y grows downward: a small y_min means near the top of the page.
    double x_min, y_min; // top-left origin, as pdftotext reports
};

// The number in `attr="…"` after `from` in `text`; NAN when missing.
double attribute(const std::string& text, std::size_t from, const std::string& attr) {
    // The search starts at `from`, so it finds the first such attribute at or after that point,
    // which is not always inside the same element.
    const std::size_t at = text.find(attr + "=\"", from);
    if (at == std::string::npos) return NAN;
    // Skips the name plus the two characters `="` and parses the number that follows.
    return std::strtod(text.c_str() + at + attr.size() + 2, nullptr);
}

// Words of every page of a PDF, with the page size, from pdftotext -bbox.
bool words_of(const std::string& pdf, std::vector<std::vector<word_at>>& pages, double& w,
              double& h) {
    std::string xml;
    // A non-zero exit from pdftotext is reported as false, with pages left untouched.
    if (qft::run("pdftotext -bbox " + pdf + " -", &xml) != 0) return false;
    // Each "<page " element in the XML adds one entry to pages, in document order.
    for (std::size_t page = xml.find("<page "); page != std::string::npos;
         page = xml.find("<page ", page + 1)) {
        // w and h are overwritten for each page, so the caller gets the last page's size. The
        // booklet tests expect every side to share it.
        w = attribute(xml, page, "width");
        h = attribute(xml, page, "height");
        pages.emplace_back();
        const std::size_t end = xml.find("</page>", page);
        // Words are taken only before this page's "</page>". When no further word exists, find
        // gives npos, which exceeds end and stops the loop.
        for (std::size_t word = xml.find("<word ", page); word < end;
             word = xml.find("<word ", word + 1)) {
            // The word's text lies between the end of its start tag and the next '<'.
            const std::size_t text_at = xml.find('>', word) + 1;
            const std::string text = xml.substr(text_at, xml.find('<', text_at) - text_at);
            pages.back().push_back(
                {text, attribute(xml, word, "xMin"), attribute(xml, word, "yMin")});
        }
    }
    return true;
}

// What a reader finds in one half of a side: the page label there and whether it stands
// upright (its label near the top) or upside down.
struct seen_slot {
    // 0 stands for an empty half, which matches a blank slot in the plan.
    int page = 0; // 0: nothing
    // 0 for upright, 180 for upside down, in the same units as the plan's turn field.
    int turn = 0;
    bool operator==(const seen_slot&) const = default;
};

// Lets gtest print a slot as "P7" or "P7 upside down" when a comparison fails.
std::ostream& operator<<(std::ostream& os, const seen_slot& s) {
    return os << "P" << s.page << (s.turn ? " upside down" : "");
}

TEST(ImposeReaders, EveryLabelStandsInTheHalfAndTheWayThePlanSays) {
    if (!qft::have_tool("pdftotext") || !qft::have_tool("qpdf")) GTEST_SKIP() << "no poppler/qpdf";
    const std::string dir = qft::temp_dir();
    const std::string in = dir + "/labels.pdf";
    // Thirteen pages do not fill a whole number of sheets, so every layout has blanks to place.
    qft::write_file(in, qft::labelled_pdf(13, 612, 792));
    struct layout_case {
        const char* what;
        int signature, binding, flip, cover;
        const char* pages;
    };
    // Binding side, flip edge, signature size, cover and page selections are combined so that each
    // turn and mirror rule is read back at least once.
    const layout_case cases[] = {
        {"default", 0, 0, 0, 0, nullptr},
        {"right binding", 0, 1, 0, 0, nullptr},
        {"long flip", 0, 0, 1, 0, nullptr},
        {"right binding, long flip", 0, 1, 1, 0, nullptr},
        {"signatures of 2 with a cover", 2, 0, 0, 1, nullptr},
        {"signatures of 1, right, long, reversed selection", 1, 1, 1, 0, "z-1"},
        {"selection with repeats", 3, 0, 1, 1, "1-3,r1,5,5"},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.what);
        quirefold_impose_options o = defaults();
        o.signature = c.signature;
        o.binding = c.binding;
        o.flip = c.flip;
        o.cover = c.cover;
        o.pages = c.pages;
        const std::string out = dir + "/booklet.pdf";
        call k;
        impose_file(k, in, out.c_str(), o);
        ASSERT_EQ(k.status, QUIREFOLD_IMPOSE_OK) << k.r.message;

        std::string check;
        // A structural check of the written PDF, before its text is read.
        EXPECT_EQ(qft::run("qpdf --check " + out, &check, true), 0) << check;
        std::vector<std::vector<word_at>> pages;
        double w = 0, h = 0;
        ASSERT_TRUE(words_of(out, pages, w, h));
        // pdftotext gives one page for each printed side, and the result's side count must agree.
        ASSERT_EQ(pages.size(), static_cast<std::size_t>(k.r.sides));
        // The default sheet is 792 x 612 points, landscape.
        EXPECT_NEAR(w, 792, 0.01);
        EXPECT_NEAR(h, 612, 0.01);
        for (int side = 0; side < k.r.sides; ++side) {
            // Sides alternate front and back, so side / 2 is the sheet and an odd side is its
            // back.
            const quirefold_impose_sheet& sheet = k.r.plan[side / 2];
            const quirefold_impose_side& planned = side % 2 ? sheet.back : sheet.front;
            seen_slot want[2] = {{planned.left.page, planned.left.turn},
                                 {planned.right.page, planned.right.turn}};
            seen_slot got[2];
            for (const word_at& word : pages[static_cast<std::size_t>(side)]) {
                // The input pages carry only their "P<number>" labels, so any other word means
                // something stray was drawn.
                ASSERT_EQ(word.text[0], 'P');
                // A label whose left edge lies left of the fold belongs to the left half.
                const int half = word.x_min < w / 2 ? 0 : 1;
                EXPECT_EQ(got[half].page, 0) << "two labels in one half";
                // A label is printed near its page's top, so finding it in the lower half of the
                // sheet means the page stands turned 180.
                got[half] = {std::stoi(word.text.substr(1)), word.y_min < h / 2 ? 0 : 180};
            }
            EXPECT_EQ(got[0], want[0]) << "side " << side + 1 << ", left";
            EXPECT_EQ(got[1], want[1]) << "side " << side + 1 << ", right";
        }
    }
}

// ---- geometry on rendered output -----------------------------------------------------------

// Renders a booklet at 72 dpi (a pixel a point) and returns the ink of each half of each side.
struct rendered_side {
    // Ink boxes of each half, in points from the top left, since one pixel is one point.
    qft::rectf left, right;
    // The rendered image is kept so that tests can measure other regions, such as the fold marks.
    qft::gray_image img;
};

std::vector<rendered_side> render_halves(const std::string& pdf) {
    std::vector<qft::gray_image> pages;
    std::string err;
    // A render failure is recorded but not fatal; the test then finds no sides and its size
    // assertion stops it.
    EXPECT_TRUE(qft::render_pdf(pdf, 72, false, pages, &err)) << err;
    std::vector<rendered_side> out;
    for (qft::gray_image& img : pages) {
        // The fold lies at the middle of the image width.
        const double half = img.w / 2.0;
        rendered_side s;
        // The ink box covers pixels darker than 128, searched within the given x, y, width, height
        // rectangle. A half with no ink gives a box of width 0.
        s.left = qft::ink_box(img, {0, 0, half, static_cast<double>(img.h)}, 128);
        s.right = qft::ink_box(img, {half, 0, half, static_cast<double>(img.h)}, 128);
        // The image is moved only after both boxes are measured from it.
        s.img = std::move(img);
        out.push_back(std::move(s));
    }
    return out;
}

// The ink of a slot against where it should be, in points from the sheet's top left.
void expect_box(const qft::rectf& ink, double x, double y, double w, double h, const char* what) {
    SCOPED_TRACE(what);
    // An edge can fall inside a pixel, which the threshold rounds one way or the other, so 1.5
    // points of slack is allowed.
    constexpr double px = 1.5; // edges fall between pixels
    EXPECT_NEAR(ink.x, x, px);
    EXPECT_NEAR(ink.y, y, px);
    EXPECT_NEAR(ink.w, w, px);
    EXPECT_NEAR(ink.h, h, px);
}

struct booklet_run {
    std::string path;
    std::vector<rendered_side> sides;
};

booklet_run make_and_render(const std::string& dir, const std::string& input_pdf,
                            const quirefold_impose_options& o, const char* name) {
    // Writes the input, imposes it, checks the PDF with qpdf and renders every side. Failures are
    // recorded without stopping, so the caller's size assertion decides.
    booklet_run b;
    const std::string in = dir + "/" + name + "-in.pdf";
    b.path = dir + "/" + name + ".pdf";
    qft::write_file(in, input_pdf);
    call k;
    impose_file(k, in, b.path.c_str(), o);
    EXPECT_EQ(k.status, QUIREFOLD_IMPOSE_OK) << k.r.message;
    std::string check;
    EXPECT_EQ(qft::run("qpdf --check " + b.path, &check, true), 0) << check;
    b.sides = render_halves(b.path);
    return b;
}

TEST(ImposeGeometry, MarginsAndGutterLeaveTheirSpaceBlank) {
    if (!qft::have_tool("pdftoppm")) GTEST_SKIP() << "no pdftoppm";
    const std::string dir = qft::temp_dir();
    quirefold_impose_options o = defaults();
    // Each half is 396 wide. Less the margin of 36 and half the gutter of 24 it leaves 336, and
    // the height less both margins leaves 540.
    o.sheet = "792x612";
    o.margin = 36;
    o.gutter = 48;
    // Letter pages on a Letter sheet: each half less margins and half the gutter is 336 wide
    // and 540 high, so a 612 x 792 page is limited by its width (336/612 < 540/792).
    const booklet_run b = make_and_render(dir, qft::labelled_pdf(4, 612, 792, qft::page_art::filled), o, "margins");
    ASSERT_EQ(b.sides.size(), 2u);
    // s is about 0.549, so the page is 792 x 0.549, about 434.8 tall, centred at y of about 88.6.
    // Width-limited, it fills its half from the margin to the gutter.
    const double s = 336.0 / 612, w = 336, h = 792 * s, y = (612 - h) / 2;
    for (const rendered_side& side : b.sides) {
        expect_box(side.left, 36, y, w, h, "left: from the margin to the gutter");
        // The right half starts at the fold, 396, plus half the gutter, 24.
        expect_box(side.right, 396 + 24, y, w, h, "right: from the gutter to the margin");
    }
}

TEST(ImposeGeometry, CreepMovesInnerSheetsTowardTheFold) {
    if (!qft::have_tool("pdftoppm")) GTEST_SKIP() << "no pdftoppm";
    const std::string dir = qft::temp_dir();
    quirefold_impose_options o = defaults();
    o.sheet = "a4";
    o.signature = 3;
    // A signature of 3 sheets puts all 12 pages in one signature, so the three sheets nest one
    // inside another.
    o.creep = 12;
    // 300 x 600 pages are limited by the sheet's height (595.28), so there is room to move.
    const booklet_run b = make_and_render(dir, qft::labelled_pdf(12, 300, 600, qft::page_art::filled), o, "creep");
    ASSERT_EQ(b.sides.size(), 6u);
    // s is about 0.992, so the page is about 297.6 wide inside a half of 420.945, leaving about
    // 61.7 on either side to shift it.
    const double s = 595.28 / 600, w = 300 * s, half = 841.89 / 2;
    const double left_x = (half - w) / 2, right_x = half + left_x;
    for (int sheet = 0; sheet < 3; ++sheet) {
        // The expected shift grows evenly from the outer sheet to the inner one: creep x sheet /
        // (sheets - 1), so 12 x 1 / 2 = 6 for the middle sheet.
        const double move = 12.0 * sheet / 2; // 0, 6, 12
        for (int side = 0; side < 2; ++side) {
            const rendered_side& r = b.sides[static_cast<std::size_t>(2 * sheet + side)];
            SCOPED_TRACE(testing::Message() << "sheet " << sheet << ", side " << side);
            expect_box(r.left, left_x + move, 0, w, 595.28, "left moves right");
            expect_box(r.right, right_x - move, 0, w, 595.28, "right moves left");
        }
    }
}

TEST(ImposeGeometry, ScaleModesOfSmallAndLargePages) {
    if (!qft::have_tool("pdftoppm")) GTEST_SKIP() << "no pdftoppm";
    const std::string dir = qft::temp_dir();
    const double half = 841.89 / 2, sheet_h = 595.28;
    struct scale_case {
        const char* what;
        int scale;
        double page_w, page_h;
        double w, h; // expected ink
    };
    // Fit scales 200 x 100 by the tighter ratio, 420.945 / 200 against 595.28 / 100, so to the
    // half's width, giving half x half / 2. Shrink scales a 1000 x 1400 page by 420.945 / 1000,
    // and its height of about 589.3 still fits. None clips it to the half and the sheet height.
    const scale_case cases[] = {
        {"fit enlarges a small page", QUIREFOLD_SCALE_FIT, 200, 100, half, half / 2},
        {"shrink keeps a small page", QUIREFOLD_SCALE_SHRINK, 200, 100, 200, 100},
        {"none keeps a small page", QUIREFOLD_SCALE_NONE, 200, 100, 200, 100},
        {"shrink reduces a large page", QUIREFOLD_SCALE_SHRINK, 1000, 1400, half, half * 1.4},
        {"none cuts a large page at its half", QUIREFOLD_SCALE_NONE, 1000, 1400, half, sheet_h},
    };
    for (const scale_case& c : cases) {
        SCOPED_TRACE(c.what);
        quirefold_impose_options o = defaults();
        o.sheet = "a4";
        o.scale = c.scale;
        const booklet_run b =
            make_and_render(dir, qft::labelled_pdf(2, c.page_w, c.page_h, qft::page_art::filled), o, "scale");
        ASSERT_EQ(b.sides.size(), 2u);
        // Page 1 stands in the right half of the front, page 2 in the left half of the back.
        expect_box(b.sides[0].right, half + (half - c.w) / 2, (sheet_h - c.h) / 2, c.w, c.h,
                   "front right");
        expect_box(b.sides[1].left, (half - c.w) / 2, (sheet_h - c.h) / 2, c.w, c.h, "back left");
        // A width of 0 means no ink, so the blank slot stays empty.
        EXPECT_EQ(b.sides[0].left.w, 0) << "blank slot";
    }
}

TEST(ImposeGeometry, CustomSheetsAndFoldMarks) {
    if (!qft::have_tool("pdftoppm") || !qft::have_tool("pdfinfo")) GTEST_SKIP() << "no poppler";
    const std::string dir = qft::temp_dir();
    quirefold_impose_options o = defaults();
    o.sheet = "200x300mm"; // laid out landscape: 300 x 200 mm
    o.margin = 20;
    o.gutter = 20;
    o.fold_marks = 1;
    const booklet_run b = make_and_render(dir, qft::labelled_pdf(4, 100, 100, qft::page_art::filled), o, "custom");
    std::vector<qft::page_geom> geom;
    ASSERT_TRUE(qft::pdfinfo_pages(b.path, geom));
    ASSERT_EQ(geom.size(), 2u);
    // Millimetres to points at 72 per 25.4: about 850.39 x 566.93 once laid out landscape.
    const double w = 300 * 72 / 25.4, h = 200 * 72 / 25.4;
    EXPECT_NEAR(geom[0].w, w, 0.01);
    EXPECT_NEAR(geom[0].h, h, 0.01);
    for (const rendered_side& side : b.sides) {
        // Square pages fitted to the width of their half inside the margin and the gutter.
        const double size = w / 2 - 30;
        // 3 points each side of the fold are left out, so the fold mark's ink does not widen the
        // page boxes.
        const qft::rectf left = qft::ink_box(side.img, {0, 0, w / 2 - 3, h}, 128);
        const qft::rectf right = qft::ink_box(side.img, {w / 2 + 3, 0, w / 2 - 3, h}, 128);
        expect_box(left, 20, (h - size) / 2, size, size, "left");
        expect_box(right, w / 2 + 10, (h - size) / 2, size, size, "right");
        // Fold marks: ink on the fold line in the top and bottom margins, none between.
        const qft::rectf top = qft::ink_box(side.img, {w / 2 - 2, 0, 4, 19}, 128);
        const qft::rectf bottom = qft::ink_box(side.img, {w / 2 - 2, h - 19, 4, 19}, 128);
        const qft::rectf middle = qft::ink_box(side.img, {w / 2 - 2, 19, 4, h - 38}, 128);
        EXPECT_GT(top.h, 10);
        EXPECT_GT(bottom.h, 10);
        EXPECT_EQ(middle.w, 0);
    }
}

TEST(ImposeGeometry, LongFlipTurnsTheBackHalfRound) {
    if (!qft::have_tool("pdftoppm")) GTEST_SKIP() << "no pdftoppm";
    const std::string dir = qft::temp_dir();
    quirefold_impose_options o = defaults();
    o.sheet = "a4";
    o.flip = QUIREFOLD_FLIP_LONG;
    o.margin = 30;
    o.gutter = 20;
    o.creep = 10;
    o.signature = 2;
    // Pages of 300 x 500 fit by height (535.28); four on two sheets of one signature.
    const booklet_run b = make_and_render(dir, qft::labelled_pdf(8, 300, 500, qft::page_art::filled), o, "longflip");
    ASSERT_EQ(b.sides.size(), 4u);
    // Every side, turned or not, is symmetric about the fold and the middle, so a turned back
    // shows the same boxes as its front.
    for (std::size_t i = 0; i < b.sides.size(); i += 2) {
        SCOPED_TRACE(testing::Message() << "sheet " << i / 2);
        expect_box(b.sides[i + 1].left, b.sides[i].left.x, b.sides[i].left.y, b.sides[i].left.w,
                   b.sides[i].left.h, "back left as front left");
        expect_box(b.sides[i + 1].right, b.sides[i].right.x, b.sides[i].right.y, b.sides[i].right.w,
                   b.sides[i].right.h, "back right as front right");
    }
    // The inner sheet sits 10 pt nearer the fold.
    EXPECT_NEAR(b.sides[2].left.x - b.sides[0].left.x, 10, 1.5);
    EXPECT_NEAR(b.sides[0].right.x - b.sides[2].right.x, 10, 1.5);
}

} // namespace
