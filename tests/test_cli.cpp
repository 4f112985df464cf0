// The command-line tool: exit status, standard output and standard error of each invocation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "quirefold.h"
#include "testutil.h"

namespace {

// Exit status, captured standard output and standard error of one run of the tool.
struct outcome {
    int status;
    std::string out, err;
};

// Runs the tool through the shell with `args` unquoted, so the shell splits them. Some cases rely
// on this, for example "''" passing an empty value. Standard error goes to a file in `dir` that
// each call overwrites.
outcome cli(const std::string& args, const std::string& dir) {
    std::string err_file = dir + "/stderr.txt";
    outcome o;
    o.status = qft::run(std::string(QF_CLI_PATH) + " " + args + " 2>" + err_file, &o.out);
    o.err = qft::read_file(err_file);
    return o;
}

// The usage text: printed at the start of --help output, and after the message of every usage
// error on standard error.
const std::string usage = "usage: quirefold [OPTIONS] INPUT OUTPUT\n"
                          "       quirefold [OPTIONS] --replace-input FILE\n"
                          "       quirefold [OPTIONS] --plan INPUT\n"
                          "       quirefold --count INPUT\n";
const std::string sample = std::string(QF_FIXTURE_DIR) + "/../../samples/sample.pdf";
// What the summary line says after the sheet size, by default.
const std::string folio =
    ", folio, one signature; print double-sided, flip on the short edge; fold: left under\n";

// One run of the tool with its expected status and output.
struct cli_case {
    const char* name;
    std::string args;
    int status;
    // Standard error is always compared exactly in Invocations. BookbindingOptions also lets it
    // end in "*".
    std::string out; // exact, or a prefix when it ends in "*"
    std::string err;
};

// A trailing "*" makes `want` a prefix. "6 pages on *" matches any line that begins that way, and
// "*" alone matches anything, because every string starts with the empty prefix.
bool matches(const std::string& want, const std::string& got) {
    if (!want.empty() && want.back() == '*')
        return got.rfind(want.substr(0, want.size() - 1), 0) == 0;
    return want == got;
}

} // namespace

// Status 0 with the summary line on success. Status 2 for usage errors, with the message and the
// usage on standard error and nothing on standard output. Status 1 for failures while reading or
// writing, without the usage.
TEST(Cli, Invocations) {
    std::string dir = qft::temp_dir();
    std::string junk = dir + "/junk.txt";
    qft::write_file(junk, "not a pdf at all\n");
    const std::string o = dir + "/o.pdf";
    // "11x17in" becomes 1224 × 792 points (17 × 72 and 11 × 72), long side first. In "margins
    // leave no room", 11in is the 792 pt the message names, against the A4 sheet laid sideways.
    // "damaged pages warn" compares only the start of standard output because of the trailing "*".
    const cli_case cases[] = {
        {"count", "--count " + sample, 0, "6\n", ""},
        {"booklet auto", sample + " " + dir + "/b1.pdf", 0,
         dir + "/b1.pdf: 6 pages on 2 sheets (4 sides), A4" + folio, ""},
        {"booklet a4", "--sheet a4 " + sample + " " + dir + "/b2.pdf", 0,
         dir + "/b2.pdf: 6 pages on 2 sheets (4 sides), A4" + folio, ""},
        {"booklet a3 short", "-s a3 " + sample + " " + dir + "/b3.pdf", 0,
         dir + "/b3.pdf: 6 pages on 2 sheets (4 sides), A3" + folio, ""},
        {"booklet letter =", "--sheet=letter " + sample + " " + dir + "/b4.pdf", 0,
         dir + "/b4.pdf: 6 pages on 2 sheets (4 sides), Letter" + folio, ""},
        {"custom sheet", "--sheet 11x17in " + sample + " " + dir + "/b5.pdf", 0,
         dir + "/b5.pdf: 6 pages on 2 sheets (4 sides), custom 1224.00 x 792.00 pt" + folio, ""},
        {"selection and signatures",
         "--pages 1-3 --signature 1 --cover " + sample + " " + dir + "/b6.pdf", 0,
         dir + "/b6.pdf: 3 pages on 1 sheet (2 sides), A4" + folio, ""},
        {"every layout option",
         "--binding right --flip long --margin 5mm --gutter=0.5cm "
         "--creep 1pt --scale shrink --fold-marks --annotations none " +
             sample + " " + dir + "/b7.pdf",
         0,
         dir + "/b7.pdf: 6 pages on 2 sheets (4 sides), A4, folio, one signature; print "
               "double-sided, flip on the long edge; fold: right under\n",
         ""},
        {"scale none warns of cut pages",
         "--scale none --sheet a5 " + sample + " " + dir + "/b8.pdf", 0,
         dir + "/b8.pdf: 6 pages on 2 sheets (4 sides), A5" + folio,
         "quirefold: warning: 6 pages are larger than their slot and cut at its edges (first: "
         "page 1)\n"},
        {"plan", "--plan --pages 1 " + sample, 0, "{\"sheet\": {\"name\": \"A4\"*", ""},
        {"help", "--help", 0, usage + "*", ""},
        {"version", "--version", 0, "quirefold 0.3.0\n", ""},
        {"no arguments", "", 2, "", "quirefold: expected INPUT and OUTPUT\n" + usage},
        {"one argument", sample, 2, "", "quirefold: expected INPUT and OUTPUT\n" + usage},
        {"three arguments", "a b c", 2, "", "quirefold: expected INPUT and OUTPUT\n" + usage},
        {"unknown option", "--frobnicate a b", 2, "",
         "quirefold: unknown option: --frobnicate\n" + usage},
        {"old page count option", "-p " + sample, 2, "", "quirefold: unknown option: -p\n" + usage},
        {"unknown sheet", "--sheet folio " + sample + " " + o, 2, "",
         "quirefold: sheet: unknown sheet size \"folio\" (a3, a4, a5, b4, b5, letter, legal, "
         "tabloid, or WxH with pt, mm, cm or in)\n" +
             usage},
        {"sheet without value", "--sheet", 2, "",
         "quirefold: option needs a value: --sheet\n" + usage},
        {"count without input", "--count", 2, "", "quirefold: --count takes one INPUT\n" + usage},
        {"bad binding", "--binding up a b", 2, "",
         "quirefold: --binding takes left or right: up\n" + usage},
        {"bad flip", "--flip=wide a b", 2, "",
         "quirefold: --flip takes short or long: wide\n" + usage},
        {"bad scale", "--scale big a b", 2, "",
         "quirefold: --scale takes fit, shrink or none: big\n" + usage},
        {"bad annotations", "--annotations all a b", 2, "",
         "quirefold: --annotations takes print or none: all\n" + usage},
        {"bad length", "--margin 5furlongs a b", 2, "",
         "quirefold: --margin takes a length such as 12, 12pt, 5mm or 0.5in: 5furlongs\n" + usage},
        {"negative length", "--gutter -3 a b", 2, "",
         "quirefold: --gutter takes a length such as 12, 12pt, 5mm or 0.5in: -3\n" + usage},
        {"bad signature", "--signature two a b", 2, "",
         "quirefold: --signature takes a number of sheets or a list such as 4,4,5: two\n" + usage},
        {"bad range", "--pages 1-x " + sample + " " + o, 2, "",
         "quirefold: pages: bad page range \"1-x\"\n" + usage},
        {"range past the end", "--pages 2-9 " + sample + " " + o, 2, "",
         "quirefold: pages: page 9 is outside the document (6 pages)\n" + usage},
        {"margins leave no room", "--margin 11in " + sample + " " + o, 2, "",
         "quirefold: margin: margin 792 pt and gutter 0 pt leave no room for pages on a 841.8900 "
         "x 595.2800 pt sheet\n" +
             usage},
        {"missing input", dir + "/none.pdf " + o, 1, "",
         "quirefold: cannot open " + dir + "/none.pdf: No such file or directory\n"},
        {"not a pdf", "--count " + junk, 1, "",
         "quirefold: no PDF objects found \xE2\x80\x94 not a PDF: " + junk + "\n"},
        {"unwritable output", sample + " " + dir + "/no/such/dir/o.pdf", 1, "",
         "quirefold: cannot write " + dir + "/no/such/dir/o.pdf: No such file or directory\n"},
        {"damaged pages warn", qft::fixture("corrupt_content.pdf") + " " + dir + "/b9.pdf", 0,
         dir + "/b9.pdf: 9 pages on 3 sheets (6 sides), Letter*",
         "quirefold: warning: page content could not be decoded: pages 3, 5\u20139\n"},
        {"nothing decodable", qft::fixture("all_content_corrupt.pdf") + " " + o, 1, "",
         "quirefold: page content could not be decoded: the file is damaged or encrypted: " +
             qft::fixture("all_content_corrupt.pdf") + "\n"},
    };
    // Every case uses the same `dir`, so each run overwrites the stderr file of the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outcome out = cli(c.args, dir);
        EXPECT_EQ(out.status, c.status);
        EXPECT_TRUE(matches(c.out, out.out)) << "stdout: " << out.out;
        EXPECT_EQ(out.err, c.err);
    }
    // Each case aimed at `o` fails before writing, so the file must never appear.
    EXPECT_FALSE(qft::file_exists(o));
}

// The bookbinding options: every one accepted in both spellings, and each bad value a usage
// error that names the option and writes nothing.
TEST(Cli, BookbindingOptions) {
    // Checks that each bookbinding option is accepted, including the "=" spelling, and that each
    // bad value gives status 2 with a message naming the option.
    const std::string dir = qft::temp_dir();
    const std::string o = dir + "/o.pdf";
    const std::string in = sample + " " + o;
    // Builds the output name from the case name with spaces turned to hyphens, so "every fold"
    // writes every-fold.pdf. It expects status 0 and a summary beginning "6 pages on". Standard
    // error is left open ("*") because some layouts warn.
    auto accepted = [&](const char* name, const std::string& args) {
        std::string file = name;
        for (char& ch : file)
            if (ch == ' ') ch = '-';
        const std::string out = dir + "/" + file + ".pdf";
        return cli_case{name, args + " " + sample + " " + out, 0, out + ": 6 pages on *", "*"};
    };
    // Refused cases use the sample and `o`, and expect status 2 with the exact message followed by
    // the usage.
    auto refused = [&](const char* name, const std::string& args, const std::string& message) {
        return cli_case{name, args + " " + in, 2, "", "quirefold: " + message + "\n" + usage};
    };
    // Message stems shared by several refused cases; the bad value is appended after the colon.
    const std::string length = " takes a length such as 12, 12pt, 5mm or 0.5in: ";
    const std::string signature = "--signature takes a number of sheets or a list such as 4,4,5: ";
    const std::string marks = "--marks takes a list of fold, crop, collation and sewing: ";
    // "signature list of one" joins two adjacent literals into "1,1". In "tail margin", the shell
    // turns '' into an empty argument, so the message ends with no value. The last two cases are
    // well-formed options that the library refuses in combination.
    const cli_case cases[] = {
        accepted("every fold", "--fold quarto --fold=octavo --fold sextodecimo --fold folio"),
        accepted("quarto", "--fold quarto"),
        accepted("octavo", "--fold=octavo"),
        accepted("sextodecimo", "--fold sextodecimo"),
        accepted("signature list", "--signature 1,2"),
        accepted("signature list of one", "--signature=1,"
                                          "1"),
        accepted("flyleaves", "--flyleaves 1"),
        accepted("edge margins", "--spine-margin 5mm --fore-edge-margin=1cm --head-margin 0.25in "
                                 "--tail-margin 12"),
        accepted("marks", "--margin 12mm --marks fold,crop,collation,sewing --sewing-stations 5"),
        accepted("fold marks both ways", "--fold-marks --marks=fold"),
        accepted("sides fronts", "--sides fronts"),
        accepted("sides backs reversed", "--sides=backs --reverse"),
        accepted("nup", "--nup 2x2"),
        accepted("cut and stack", "--cut-stack=3x2"),
        accepted("threads", "--threads 0 --threads=1"),
        refused("unknown fold", "--fold duodecimo",
                "--fold takes folio, quarto, octavo or sextodecimo: duodecimo"),
        refused("fold in capitals", "--fold Octavo",
                "--fold takes folio, quarto, octavo or sextodecimo: Octavo"),
        refused("signature list with a gap", "--signature 4,,5", signature + "4,,5"),
        refused("signature list with zero", "--signature 4,0", signature + "4,0"),
        refused("signature list ending in a comma", "--signature 4,4,", signature + "4,4,"),
        refused("signature list starting with a comma", "--signature=,4", signature + ",4"),
        refused("negative signature", "--signature -3", signature + "-3"),
        refused("signature with a sign", "--signature +3", signature + "+3"),
        refused("negative flyleaves", "--flyleaves -1",
                "--flyleaves takes a number of leaves from 0 to 1000: -1"),
        refused("too many flyleaves", "--flyleaves 1001",
                "--flyleaves takes a number of leaves from 0 to 1000: 1001"),
        refused("spine margin", "--spine-margin 5furlongs",
                "--spine-margin" + length + "5furlongs"),
        refused("fore-edge margin", "--fore-edge-margin=-1", "--fore-edge-margin" + length + "-1"),
        refused("head margin", "--head-margin x", "--head-margin" + length + "x"),
        refused("tail margin", "--tail-margin ''", "--tail-margin" + length),
        refused("unknown mark", "--marks glue", marks + "glue"),
        refused("empty mark", "--marks crop,,fold", marks + "crop,,fold"),
        refused("no marks", "--marks=", marks),
        refused("mark in capitals", "--marks Crop", marks + "Crop"),
        refused("no sewing stations", "--sewing-stations 0",
                "--sewing-stations takes a number of stations from 1 to 64: 0"),
        refused("too many sewing stations", "--sewing-stations 65",
                "--sewing-stations takes a number of stations from 1 to 64: 65"),
        refused("unknown sides", "--sides odd", "--sides takes all, fronts or backs: odd"),
        refused("reverse takes no value", "--reverse=yes", "unknown option: --reverse=yes"),
        refused("grid without rows", "--nup 2x",
                "--nup takes columns x rows such as 2x2, each from 1 to 64: 2x"),
        refused("grid of zero", "--nup 0x2",
                "--nup takes columns x rows such as 2x2, each from 1 to 64: 0x2"),
        refused("grid too large", "--cut-stack 65x1",
                "--cut-stack takes columns x rows such as 2x2, each from 1 to 64: 65x1"),
        refused("grid with a star", "--cut-stack 2*2",
                "--cut-stack takes columns x rows such as 2x2, each from 1 to 64: 2*2"),
        refused("negative threads", "--threads -1",
                "--threads takes a number of threads (0: one per core): -1"),
        refused("too many threads", "--threads 1025",
                "--threads takes a number of threads (0: one per core): 1025"),
        {"fold without a value", "--fold", 2, "",
         "quirefold: option needs a value: --fold\n" + usage},
        // Combinations the library refuses.
        refused("n-up folded", "--nup 2x2 --fold quarto",
                "nup: pages without folding take no fold"),
        refused("n-up and cut-and-stack", "--nup 2x2 --cut-stack 2x2",
                "cut-stack: does not go together with nup"),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outcome out = cli(c.args, dir);
        EXPECT_EQ(out.status, c.status);
        EXPECT_TRUE(matches(c.out, out.out)) << "stdout: " << out.out;
        EXPECT_TRUE(matches(c.err, out.err)) << "stderr: " << out.err;
        // Accepted runs may warn on standard error, but it must never contain "error".
        if (c.status == 0 && c.err == "*") {
            EXPECT_EQ(out.err.find("error"), std::string::npos) << out.err;
        }
    }
    // No refused case may leave the output file behind.
    EXPECT_FALSE(qft::file_exists(o));
}

// The summary line names the layout and says how to print and fold.
TEST(Cli, SummarySaysHowToPrintAndFold) {
    const std::string dir = qft::temp_dir();
    const std::string o = dir + "/o.pdf";
    struct summary_case {
        const char* name;
        std::string args;
        std::string start;              // the line begins with this
        std::vector<std::string> words; // and holds these
    };
    const summary_case cases[] = {
        {"octavo",
         "--fold octavo",
         o + ": 6 pages on 1 sheet (2 sides), A4, octavo",
         {"print double-sided, flip on the short edge", "fold: left under, top under, left under"}},
        {"octavo bound at the right",
         "--fold octavo --binding right",
         o + ": 6 pages on 1 sheet (2 sides), A4, octavo",
         {"fold: right under, top under, right under"}},
        {"quarto",
         "--fold quarto",
         o + ": 6 pages on 1 sheet (2 sides), A4, quarto",
         {"fold: top under, left under"}},
        {"sextodecimo flipped on the long edge",
         "--fold sextodecimo --flip long",
         o + ": 6 pages on 1 sheet (2 sides), A4, sextodecimo",
         {"flip on the long edge", "fold: top under, left under, top under, left under"}},
        {"quarto in signatures",
         "--fold quarto --signature 1 --pages 1-6,1-6",
         o + ": 12 pages on 2 sheets (4 sides), A4, quarto",
         {"1 sheet per signature"}},
        {"fronts",
         "--sides fronts",
         o + ": 6 pages on 2 sheets (2 of 4 sides), A4, folio",
         {"front"}},
        {"backs reversed",
         "--sides backs --reverse",
         o + ": 6 pages on 2 sheets (2 of 4 sides), A4, folio",
         {"back", "revers"}},
        {"n-up",
         "--nup 2x2",
         o + ": 6 pages on 1 sheet (2 sides), A4, n-up 2x2",
         {"print double-sided"}},
        {"cut and stack",
         "--cut-stack 2x2",
         o + ": 6 pages on 1 sheet (2 sides), A4, cut-and-stack 2x2",
         {"cut the stack into 4 piles"}},
    };
    // Each run overwrites `o`. Only the start of the line and the presence of each phrase are
    // checked, not the full text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outcome out = cli(c.args + " " + sample + " " + o, dir);
        EXPECT_EQ(out.status, 0) << out.err;
        ASSERT_FALSE(out.out.empty());
        EXPECT_EQ(out.out.rfind(c.start, 0), 0u) << out.out;
        // The only newline must be the last character, so the summary is exactly one line.
        EXPECT_EQ(out.out.find('\n'), out.out.size() - 1) << "one line: " << out.out;
        for (const std::string& w : c.words) EXPECT_NE(out.out.find(w), std::string::npos) << w;
    }
}

// --progress: lines "progress: 1/T" to "progress: T/T" on standard error as the output is
// written, before the summary; nothing for a plan, which writes nothing.
TEST(Cli, ProgressLines) {
    const std::string dir = qft::temp_dir();
    // The lines counting up to the total that the first line names.
    auto counted = [](const std::string& err) {
        const long total = std::atol(err.c_str() + err.find('/') + 1);
        std::string lines;
        for (long i = 1; i <= total; ++i)
            lines += "progress: " + std::to_string(i) + "/" + std::to_string(total) + "\n";
        return lines;
    };
    // Default folio, an octavo of three copies of the sample, and an n-up layout, so the total
    // varies between runs.
    for (const std::string options : {"", "--fold octavo --pages 1-6,1-6,1-6 ", "--nup 2x1 "}) {
        SCOPED_TRACE(options);
        outcome made = cli("--progress " + options + sample + " " + dir + "/o.pdf", dir);
        EXPECT_EQ(made.status, 0);
        // Must start with "progress: 1/", so the '/' that `counted` finds belongs to the first
        // line.
        ASSERT_EQ(made.err.rfind("progress: 1/", 0), 0u) << made.err;
        EXPECT_EQ(made.err, counted(made.err));
        // At least two progress lines, so the counter moves rather than jumping straight to the
        // end.
        EXPECT_GE(std::count(made.err.begin(), made.err.end(), '\n'), 2);
        // Writing the booklet to standard output ("-") keeps the progress lines on standard error,
        // followed by a summary that names "standard output".
        outcome piped = cli("--progress " + options + sample + " - > " + dir + "/p.pdf", dir);
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(piped.err.rfind(counted(piped.err) + "standard output: ", 0), 0u) << piped.err;
    }
    // A plan writes no file and reports no progress.
    outcome planned = cli("--progress --plan " + sample, dir);
    EXPECT_EQ(planned.status, 0);
    EXPECT_EQ(planned.err, "");
}

// Printers without duplex: the fronts, the backs, and either in reverse order, are the sides of
// the whole booklet, as pdfinfo counts them and pdftotext reads them.
TEST(Cli, SidesAndReverseOrder) {
    // The side counts and texts come from pdfinfo and pdftotext, so the test is skipped without
    // them.
    if (!qft::have_tool("pdfinfo") || !qft::have_tool("pdftotext"))
        GTEST_SKIP() << "no poppler-utils";
    const std::string dir = qft::temp_dir();
    // Returns one text per page of the output, in order. A failed run returns an empty list, which
    // no expected list equals.
    auto sides_of = [&](const std::string& options) {
        const std::string out = dir + "/s.pdf";
        std::vector<std::string> texts;
        if (cli(options + " " + sample + " " + out, dir).status != 0) return texts;
        std::string info;
        qft::run("pdfinfo " + out, &info);
        const std::size_t at = info.find("Pages:");
        // Parses the number after "Pages:" (6 characters). atoi skips the spaces that follow.
        const int pages = at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
        for (int i = 1; i <= pages; ++i) {
            std::string text;
            const std::string n = std::to_string(i);
            qft::run("pdftotext -f " + n + " -l " + n + " " + out + " -", &text);
            texts.push_back(text);
        }
        return texts;
    };
    const std::vector<std::string> all = sides_of("");
    ASSERT_EQ(all.size(), 4u);
    // Neighbouring sides must differ, so the text comparisons below can tell them apart.
    for (std::size_t i = 1; i < all.size(); ++i) ASSERT_NE(all[i], all[i - 1]);
    struct sides_case {
        const char* options;
        std::vector<std::size_t> sides; // indices into `all`
    };
    // Indices into `all`, the four sides in duplex order. Fronts are 0 and 2 and backs 1 and 3;
    // --reverse runs any selection backwards.
    const sides_case cases[] = {
        {"--sides all", {0, 1, 2, 3}},
        {"--sides fronts", {0, 2}},
        {"--sides backs", {1, 3}},
        {"--reverse", {3, 2, 1, 0}},
        {"--sides fronts --reverse", {2, 0}},
        {"--sides=backs --reverse", {3, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        std::vector<std::string> want;
        for (std::size_t i : c.sides) want.push_back(all[i]);
        EXPECT_EQ(sides_of(c.options), want);
    }
}

// Subpaths of the preview's paths whose class begins with `name` (a layer of a signature, each
// shape a subpath beginning with M).
std::size_t shapes(const std::string& svg, const std::string& name) {
    // For each path whose class starts with `name`, counts the "M" commands in its d attribute,
    // one per shape. Because the match is by prefix, "paper" also counts the "paper turned" paths.
    std::size_t n = 0;
    const std::string start = "<path class=\"" + name;
    for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
        const std::size_t d = svg.find(" d=\"", at) + 4, end = svg.find('"', d);
        for (std::size_t i = d; i < end; ++i) n += svg[i] == 'M';
    }
    return n;
}

// The SVG preview: one rectangle per sheet side, signatures grouped, turned sides upside down.
TEST(Cli, PreviewDrawsThePlan) {
    const std::string dir = qft::temp_dir();
    const std::string svg = dir + "/plan.svg";
    // With one sheet per signature, the six sample pages fill two signatures of one sheet each.
    outcome o = cli("--plan --signature 1 --flip long --preview " + svg + " " + sample, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string text = qft::read_file(svg);
    auto count = [&text](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_NE(text.find("</svg>"), std::string::npos);
    // Four sheet sides in all, counted together with the turned ones that the prefix also matches.
    EXPECT_EQ(shapes(text, "paper"), 4u);            // 2 sheets, front and back
    EXPECT_EQ(shapes(text, "paper turned"), 2u);     // the backs
    EXPECT_EQ(count("<g class=\"signature\">"), 2u); // a sheet per signature
    EXPECT_NE(text.find(">Signature 2<"), std::string::npos);
    // Each turned back side draws its pages upside down: 2, 5 and 4 (the fourth cell is blank).
    EXPECT_EQ(count("transform=\"rotate(180 "), 3u);
    EXPECT_NE(text.find("6 pages on 2 sheets"), std::string::npos);

    // An unwritable preview path fails the whole run with status 1, like an unwritable booklet.
    outcome bad = cli("--preview " + dir + "/no/dir/p.svg " + sample + " " + dir + "/b.pdf", dir);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err,
              "quirefold: cannot write " + dir + "/no/dir/p.svg: No such file or directory\n");
}

// The preview of folded and cut layouts, from the library's own cells and folds.
TEST(Cli, PreviewOfFoldedAndCutLayouts) {
    const std::string dir = qft::temp_dir();
    const std::string svg = dir + "/plan.svg";
    struct preview_case {
        const char* options;
        std::size_t cells, fold_lines, cuts; // lines of each in the picture
        std::string words;
    };
    // Counts of cell, fold and cut shapes, plus a phrase that the preview's text must contain for
    // that layout.
    const preview_case cases[] = {
        {"--fold octavo", 16, 8, 0, "1 left under, 2 top under, 3 left under"},
        {"--fold quarto --binding right --signature 1 --pages 1-6,1-6", 16, 8, 0,
         "1 top under, 2 right under"},
        {"--fold sextodecimo", 32, 12, 0, "1 top under, 2 left under, 3 top under, 4 left under"},
        {"--cut-stack 2x2", 8, 0, 4, "pile 1 on top"},
        {"--nup 3x2", 12, 0, 6, "Cut along the blue lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        outcome o =
            cli(std::string("--plan --preview ") + svg + " " + c.options + " " + sample, dir);
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string text = qft::read_file(svg);
        EXPECT_EQ(shapes(text, "cells"), c.cells);
        EXPECT_EQ(shapes(text, "fold"), c.fold_lines);
        EXPECT_EQ(shapes(text, "cut"), c.cuts);
        EXPECT_NE(text.find(c.words), std::string::npos);
        // The preview is checked as well-formed XML only where xmllint is installed.
        if (qft::have_tool("xmllint")) {
            std::string lint;
            EXPECT_EQ(qft::run("xmllint --noout " + svg, &lint, true), 0) << lint;
        }
    }
}

// Pipes both ways, the same file given twice under other names, and writing over the input.
// Every command runs under a time limit, so that a hang fails instead of stopping the tests.
TEST(Cli, PipesSameFileAndReplaceInput) {
    const std::string dir = qft::temp_dir();
    const std::string cli_path = QF_CLI_PATH;
    const std::string doc = dir + "/doc.pdf";
    qft::write_file(doc, qft::read_file(sample));
    const std::string original = qft::read_file(doc);
    // The symlink target is relative, so it resolves inside `dir`. The hard link shares the file
    // itself under another name.
    ASSERT_EQ(symlink("doc.pdf", (dir + "/link.pdf").c_str()), 0);
    ASSERT_EQ(link(doc.c_str(), (dir + "/hard.pdf").c_str()), 0);
    // The reference booklet that every case writing a booklet must reproduce byte for byte.
    ASSERT_EQ(qft::run(cli_path + " " + doc + " " + dir + "/reference.pdf"), 0);
    const std::string reference = qft::read_file(dir + "/reference.pdf");
    // Each same-file case refuses with status 2 and names `doc`, however OUTPUT was spelled.
    const std::string same_file_error =
        "quirefold: OUTPUT is the same file as INPUT; to write the booklet over it, use "
        "--replace-input " +
        doc + "\n" + usage;

    struct pipe_case {
        const char* name;
        std::string command; // run by the shell in `dir`, with a time limit
        int status;
        std::string err;
        std::string result_file; // compared with the reference booklet when set
    };
    // In "reader gone", head stops reading after 10 bytes. The shell reports the status of the
    // pipeline's last command, so 0 comes from head, and the case only needs the tool to finish
    // within the time limit. Its standard error is not checked.
    const pipe_case cases[] = {
        {"stdin to stdout", "cat " + doc + " | " + cli_path + " - - | cat > piped.pdf", 0,
         "standard output: 6 pages on 2 sheets (4 sides), A4" + folio, "piped.pdf"},
        {"stdin to a file", cli_path + " - from-stdin.pdf < " + doc, 0, "", "from-stdin.pdf"},
        {"a file to stdout", cli_path + " " + doc + " - > to-stdout.pdf", 0,
         "standard output: 6 pages on 2 sheets (4 sides), A4" + folio, "to-stdout.pdf"},
        {"plan from stdin", cli_path + " --plan - < " + doc + " > plan.json", 0, "", ""},
        {"count from stdin", cli_path + " --count - < " + doc, 0, "", ""},
        {"empty stdin", cli_path + " - out.pdf < /dev/null", 1,
         "quirefold: empty input file: standard input\n", ""},
        {"not a pdf on stdin", "echo hello | " + cli_path + " - out.pdf", 1,
         "quirefold: no PDF objects found \xE2\x80\x94 not a PDF: standard input\n", ""},
        {"reader gone", cli_path + " " + doc + " - | head -c 10 > /dev/null", 0, "*", ""},
        {"same path", cli_path + " " + doc + " " + doc, 2, same_file_error, ""},
        {"./ prefix", cli_path + " " + doc + " " + dir + "/./doc.pdf", 2, same_file_error, ""},
        {"symbolic link", cli_path + " " + doc + " link.pdf", 2, same_file_error, ""},
        {"hard link", cli_path + " " + doc + " hard.pdf", 2, same_file_error, ""},
        {"replace with an output too", cli_path + " --replace-input " + doc + " x.pdf", 2,
         "quirefold: --replace-input takes no INPUT or OUTPUT of its own\n" + usage, ""},
        {"replace a missing file", cli_path + " --replace-input none.pdf", 1,
         "quirefold: cannot open none.pdf: No such file or directory\n", ""},
        {"output folder missing", cli_path + " " + doc + " no/dir/x.pdf", 1,
         "quirefold: cannot write no/dir/x.pdf: No such file or directory\n", ""},
        {"input is a folder", cli_path + " " + dir + " x.pdf", 1,
         "quirefold: cannot open " + dir + ": Is a directory\n", ""},
    };
    for (const pipe_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string err_file = dir + "/err.txt";
        std::string out;
        // cd makes relative names resolve in `dir`. timeout exits with 124 when a command hangs.
        // Commands are wrapped in single quotes, so they must contain none.
        const int status =
            qft::run("cd " + dir + " && timeout 60 sh -c '" + c.command + "' 2>" + err_file, &out);
        EXPECT_EQ(status, c.status) << "(124 is the time limit)";
        const std::string err = qft::read_file(err_file);
        // "*" leaves standard error unchecked.
        if (c.err != "*") {
            EXPECT_EQ(err, c.err);
        }
        if (!c.result_file.empty()) {
            EXPECT_EQ(qft::read_file(dir + "/" + c.result_file), reference);
        }
        // No case, including the refused replacements, may alter the input.
        EXPECT_EQ(qft::read_file(doc), original) << "the input must not change";
    }
    // The cases that name out.pdf or x.pdf all fail, so neither file may exist.
    EXPECT_FALSE(qft::file_exists(dir + "/out.pdf"));
    EXPECT_FALSE(qft::file_exists(dir + "/x.pdf"));

    // Written over: the booklet replaces the file, which keeps its mode; nothing else is left.
    ASSERT_EQ(chmod(doc.c_str(), 0604), 0);
    outcome replaced = cli("--replace-input " + doc, dir);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(replaced.out, doc + ": 6 pages on 2 sheets (4 sides), A4" + folio);
    EXPECT_EQ(qft::read_file(doc), reference);
    struct stat st;
    ASSERT_EQ(stat(doc.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    // The hard link still holds the old bytes, so the booklet took the name as a new file rather
    // than being written into the old one.
    EXPECT_EQ(qft::read_file(dir + "/hard.pdf"), original) << "another name keeps the old file";
    // A failed replacement (a bad option) leaves the file as it was.
    outcome bad = cli("--pages 40 --replace-input " + doc, dir);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(qft::read_file(doc), reference);
    std::string listing;
    qft::run("ls -A " + dir, &listing);
    // No ".tmp" entry may be left in `dir` after either replacement.
    EXPECT_EQ(listing.find(".tmp"), std::string::npos) << listing;
}

// With --no-compress and the classic layout the tool writes exactly the classic booklet; by
// default it writes a compact one.
TEST(Cli, NoCompressWritesTheClassicBytes) {
    const std::string dir = qft::temp_dir();
    // The classic API's sheet codes for A4, Letter and A3, paired with the tool's sheet names.
    for (const auto& [sheet, code] :
         {std::pair{"a4", 0}, std::pair{"letter", 1}, std::pair{"a3", 2}}) {
        SCOPED_TRACE(sheet);
        const std::string classic = dir + "/classic.pdf", tool = dir + "/tool.pdf";
        ASSERT_EQ(quirefold_create_sized(sample.c_str(), classic.c_str(), code), 1);
        outcome o =
            cli(std::string("--no-compress --sheet ") + sheet + " " + sample + " " + tool, dir);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(qft::read_file(tool), qft::read_file(classic));
        outcome compact = cli(std::string("--sheet ") + sheet + " " + sample + " " + tool, dir);
        ASSERT_EQ(compact.status, 0) << compact.err;
        // Compression must make the default booklet smaller than the classic bytes.
        EXPECT_LT(qft::read_file(tool).size(), qft::read_file(classic).size());
    }
}
