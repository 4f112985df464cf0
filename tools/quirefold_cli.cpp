// quirefold: command-line front end of the imposition library.
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "preview.h"
#include "quirefold_cli.h"
#include "quirefold_impose.h"

namespace {

// The four forms of the command, shared by print_help on standard output and usage_error on
// standard error so that both always show the same text.
const char* const usage_lines = "usage: quirefold [OPTIONS] INPUT OUTPUT\n"
                                "       quirefold [OPTIONS] --replace-input FILE\n"
                                "       quirefold [OPTIONS] --plan INPUT\n"
                                "       quirefold --count INPUT\n";

// Writes to standard output only; parse_args returns 0 right after, so asking for help never
// counts as an error. The second printf's text is a format string, hence "%%" where the help
// should show a single percent sign.
void print_help() {
    std::printf("%s", usage_lines);
    std::printf(
        "\nTurns a PDF into print-ready sheets for binding: each side of a sheet carries a grid "
        "of\n"
        "pages, in the order that makes a book when the printed sheets of a signature are\n"
        "stacked and folded together (or, without folding, pages n-up or cut and stacked). The\n"
        "summary line says how to print and fold.\n\n"
        "Layout:\n"
        "  -s, --sheet SIZE     auto (default: the standard size nearest to the first page),\n"
        "                       a3, a4, a5, b4, b5, letter, legal, tabloid, or WxH[UNIT]\n"
        "                       such as 300x200mm; the layout decides the orientation\n"
        "      --fold KIND      folio (default: 2 pages a side, one fold), quarto (4 a side,\n"
        "                       two folds), octavo (8, three folds) or sextodecimo (16, four)\n"
        "      --signature N    sheets per signature (0, the default: one signature), or a list\n"
        "                       such as 4,4,5 (later signatures take the last size)\n"
        "      --binding SIDE   left (default) or right (right-to-left reading)\n"
        "      --flip EDGE      short (default) or long: the duplex printer's flip edge\n"
        "      --cover          keep the last page as the back cover\n"
        "      --flyleaves N    N blank leaves before the first page and after the last\n"
        "      --pages RANGES   pages in the order given: 1-5,8,11-z  z-1  r3-r1\n"
        "      --margin LEN     blank space at the sheet's outer edges\n"
        "      --gutter LEN     blank space between the pages at the folds\n"
        "      --spine-margin LEN, --fore-edge-margin LEN, --head-margin LEN, --tail-margin LEN\n"
        "                       blank space inside each page's cell at that edge of the\n"
        "                       finished page\n"
        "      --creep LEN      move the innermost sheet's pages toward the spine by LEN\n"
        "      --scale MODE     fit (default), shrink (never enlarge) or none (100 %%)\n"
        "      --marks LIST     any of fold, crop, collation, sewing, comma-separated\n"
        "      --fold-marks     the same as --marks fold\n"
        "      --sewing-stations N  sewing marks on each spine (default 3)\n"
        "      --nup CxR        C columns and R rows of pages a side in reading order, unfolded\n"
        "      --cut-stack CxR  C x R pages a side; cut the printed stack into piles and stack\n"
        "                       them in reading order (top left on top)\n"
        "      --no-compress    write page content decoded and uncompressed\n"
        "      --annotations WHAT  print (default): draw what a printer prints of the pages'\n"
        "                       annotations (filled form fields, stamps, comments); none\n"
        "  LEN is a number with an optional unit: pt (default), mm, cm or in.\n\n"
        "Printing:\n"
        "      --sides WHICH    all (default), fronts or backs: for printers without duplex,\n"
        "                       print the fronts, turn the stack over into the tray, then print\n"
        "                       the backs (with --reverse if the printer needs it)\n"
        "      --reverse        the output's sides in reverse order\n"
        "      --threads N      threads to work on (0, the default: one per core)\n"
        "      --progress       report progress: DONE/TOTAL lines on standard error\n\n"
        "Input and output:\n"
        "  INPUT or OUTPUT - reads standard input or writes standard output (the summary\n"
        "  line then goes to standard error).\n"
        "      --replace-input FILE  write the output over FILE (safely: the old file stays\n"
        "                       until the new one is complete)\n"
        "      --plan           print the plan as JSON and write nothing\n"
        "      --preview FILE   also draw the plan as an SVG picture\n"
        "      --count          print the page count of INPUT\n"
        "  -h, --help           show this help\n"
        "  -V, --version        show the version\n");
}

// Prints "quirefold: WHAT: ARG" (or just WHAT) and the usage forms to standard error, then returns
// 2. Callers write `return usage_error(...)`, so the 2 becomes the exit status for every
// command-line mistake. report_failure also uses it for an option that the library rejects.
int usage_error(const std::string& what, const char* arg = nullptr) {
    if (arg)
        std::fprintf(stderr, "quirefold: %s: %s\n", what.c_str(), arg);
    else
        std::fprintf(stderr, "quirefold: %s\n", what.c_str());
    std::fprintf(stderr, "%s", usage_lines);
    return 2;
}

// A word from a fixed list, by index; -1 when it is none of them.
int choice(const std::string& value, std::initializer_list<const char*> words) {
    // Indexes follow the list's order, and callers map them straight to library constants by
    // position. Reordering a call's word list therefore changes which constant each word selects.
    int i = 0;
    for (const char* w : words) {
        if (value == w) return i;
        ++i;
    }
    return -1;
}

// Truncates any existing file. Binary mode keeps newlines as written. The stream's state after
// close() reflects a failed open, write or close, and the caller then reports errno.
bool write_text_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    return static_cast<bool>(f);
}

// All of standard input; false when reading fails.
bool read_stdin(std::vector<char>& data) {
    // Reads in 64 KiB chunks and appends each to `data`. A chunk shorter than the buffer means end
    // of file or an error, and ferror tells the two apart. Empty input gives an empty vector and
    // true.
    char chunk[65536];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, stdin);
        data.insert(data.end(), chunk, chunk + n);
        if (n < sizeof chunk) return !std::ferror(stdin);
    }
}

// The flush is needed so that a write into a closed pipe fails here and sets the exit status. With
// SIGPIPE ignored, such a failure would otherwise surface only at exit, when nothing is checked.
bool write_stdout(const void* data, std::size_t size) {
    return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
}

// Whether two paths name the same existing file (hard links, symbolic links, "./" and the like).
bool same_file(const std::string& a, const std::string& b) {
    // Two paths are the same file when device and inode numbers match. If either stat fails, for
    // example because OUTPUT does not exist yet, the answer is false and the paths count as
    // different.
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A whole number from lo to hi, digits only.
bool parse_number(const std::string& text, long lo, long hi, long& n) {
    // Only plain digits are accepted, with no sign, space or '+'. The cap of nine digits keeps the
    // value below 10^9, which fits a long even where long is 32 bits, so strtol cannot overflow.
    // For example, "007" gives 7 and "-1" is rejected.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    n = std::strtol(text.c_str(), nullptr, 10);
    return n >= lo && n <= hi;
}

// "4,4,5": sheets per signature, each at least one.
bool valid_signature_list(const std::string& text) {
    // When no comma is left, comma - start wraps around, and substr then takes the rest of the
    // text. An empty piece, as in "4,,5" or a trailing "4,", is rejected because parse_number
    // refuses empty text.
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        long n = 0;
        if (!parse_number(text.substr(start, comma - start), 1, 1000000, n)) return false;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// "CxR": columns and rows, each from 1 to 64.
bool parse_grid(const std::string& text, int& columns, int& rows) {
    // Splits at the first lowercase 'x', so "3x2" gives 3 columns and 2 rows, while "3X2", "x2"
    // and "3x" fail. columns and rows are written only when both halves parse, so a failure leaves
    // the options untouched.
    const std::size_t x = text.find('x');
    long c = 0, r = 0;
    if (x == std::string::npos || !parse_number(text.substr(0, x), 1, 64, c) ||
        !parse_number(text.substr(x + 1), 1, 64, r))
        return false;
    columns = static_cast<int>(c);
    rows = static_cast<int>(r);
    return true;
}

// "crop,sewing": QUIREFOLD_MARK_* bits; false for an unknown or empty word.
bool parse_marks(const std::string& text, int& marks) {
    // Starts from zero and ORs in one bit per word, so repeating a word is harmless. For example,
    // "crop,sewing" gives 1<<1 | 1<<3 = 10. An empty piece matches no word and fails.
    marks = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const int c =
            choice(text.substr(start, comma - start), {"fold", "crop", "collation", "sewing"});
        if (c < 0) return false;
        marks |= 1 << c; // QUIREFOLD_MARK_FOLD, _CROP, _COLLATION, _SEWING in that order
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// --progress: one line per step on standard error, for people and for programs that read it.
void print_progress(void*, long done, long total) {
    // The void* argument is ignored. The format gives one "progress: DONE/TOTAL" line per call,
    // for example "progress: 3/12".
    std::fprintf(stderr, "progress: %ld/%ld\n", done, total);
}

// The strings live here because parse_args points the options' const char* fields into them. These
// objects must outlive the library call that reads the options.
struct cli_args {
    quirefold_impose_options options{};
    std::string sheet, pages, signatures, preview, replace;
    bool plan = false, count = false;
    std::vector<std::string> positional;
};

// Parses the command line into `args`; returns -1 to go on, or an exit status.
int parse_args(int argc, char** argv, cli_args& args) {
    // Options start from the library's defaults, so anything not given on the command line keeps
    // its default.
    quirefold_impose_options_init(&args.options);
    // The options that take a value, each between spaces.
    static const std::string valued =
        " --sheet -s --signature --binding --flip --pages --margin --gutter --creep --scale"
        " --preview --replace-input --annotations --fold --flyleaves --spine-margin"
        " --fore-edge-margin --head-margin --tail-margin --marks --sewing-stations --sides --nup"
        " --cut-stack --threads ";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // After "--", every argument is positional, even one that begins with '-', such as a file
        // named "-x.pdf".
        if (a == "--") {
            for (++i; i < argc; ++i) args.positional.push_back(argv[i]);
            break;
        }
        // Help and version stop parsing at once, so arguments after them are never checked.
        if (a == "-h" || a == "--help") {
            print_help();
            return 0;
        }
        if (a == "-V" || a == "--version") {
            std::printf("quirefold %s\n", quirefold_impose_version());
            return 0;
        }
        // Flags take no value. A form such as "--cover=1" does not match here and is rejected
        // below as an unknown option, because flags are not in `valued`.
        if (a == "--cover" || a == "--fold-marks" || a == "--plan" || a == "--count" ||
            a == "--no-compress" || a == "--reverse" || a == "--progress") {
            if (a == "--cover") args.options.cover = 1;
            if (a == "--no-compress") args.options.compress = 0;
            if (a == "--fold-marks") args.options.fold_marks = 1;
            if (a == "--reverse") args.options.reverse = 1;
            if (a == "--progress") args.options.progress = print_progress;
            if (a == "--plan") args.plan = true;
            if (a == "--count") args.count = true;
            continue;
        }
        // A lone "-" is positional: it names standard input or standard output.
        if (a.size() < 2 || a[0] != '-') {
            args.positional.push_back(a);
            continue;
        }
        // "--name VALUE" or "--name=VALUE"
        std::string name = a, value;
        bool has_value = false;
        // Only long options can be written "--name=VALUE". "-s=a4" is taken whole as the name and
        // fails the lookup below.
        if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            has_value = true;
        }
        // The lookup searches for the name with a space on each side in the space-separated list.
        // The space check stops a name such as "--sheet -s" from matching two neighbouring entries
        // at once.
        if (name.find(' ') != std::string::npos ||
            valued.find(" " + name + " ") == std::string::npos)
            return usage_error("unknown option", a.c_str());
        if (!has_value) {
            // The next argument is taken as the value even if it starts with '-', so "--margin -3"
            // hands "-3" to the length parser.
            if (i + 1 >= argc) return usage_error("option needs a value", name.c_str());
            value = argv[++i];
        }

        long n = 0;
        if (name == "--sheet" || name == "-s") {
            args.sheet = value;
        } else if (name == "--signature") {
            // A list goes to the library as text; a single number as before.
            const bool list = value.find(',') != std::string::npos;
            if (list ? !valid_signature_list(value) : !parse_number(value, 0, 1000000, n))
                return usage_error("--signature takes a number of sheets or a list such as 4,4,5",
                                   value.c_str());
            if (list)
                args.signatures = value;
            else
                args.options.signature = static_cast<int>(n);
        } else if (name == "--fold") {
            const int c = choice(value, {"folio", "quarto", "octavo", "sextodecimo"});
            if (c < 0)
                return usage_error("--fold takes folio, quarto, octavo or sextodecimo",
                                   value.c_str());
            // The order must match the word list in the choice call above.
            static const int folds[] = {QUIREFOLD_FOLD_FOLIO, QUIREFOLD_FOLD_QUARTO,
                                        QUIREFOLD_FOLD_OCTAVO, QUIREFOLD_FOLD_SEXTODECIMO};
            args.options.fold = folds[c];
        } else if (name == "--flyleaves") {
            if (!parse_number(value, 0, 1000, n))
                return usage_error("--flyleaves takes a number of leaves from 0 to 1000",
                                   value.c_str());
            args.options.flyleaves = static_cast<int>(n);
        } else if (name == "--marks") {
            if (!parse_marks(value, args.options.marks))
                return usage_error("--marks takes a list of fold, crop, collation and sewing",
                                   value.c_str());
        } else if (name == "--sewing-stations") {
            if (!parse_number(value, 1, 64, n))
                return usage_error("--sewing-stations takes a number of stations from 1 to 64",
                                   value.c_str());
            args.options.sewing_stations = static_cast<int>(n);
        } else if (name == "--sides") {
            const int c = choice(value, {"all", "fronts", "backs"});
            if (c < 0) return usage_error("--sides takes all, fronts or backs", value.c_str());
            args.options.sides = c == 0   ? QUIREFOLD_SIDES_ALL
                                 : c == 1 ? QUIREFOLD_SIDES_FRONTS
                                          : QUIREFOLD_SIDES_BACKS;
        } else if (name == "--nup" || name == "--cut-stack") {
            // References let parse_grid write directly into the nup or cut-stack fields.
            int& columns =
                name == "--nup" ? args.options.nup_columns : args.options.cut_stack_columns;
            int& rows = name == "--nup" ? args.options.nup_rows : args.options.cut_stack_rows;
            if (!parse_grid(value, columns, rows))
                return usage_error(name + " takes columns x rows such as 2x2, each from 1 to 64",
                                   value.c_str());
        } else if (name == "--threads") {
            if (!parse_number(value, 0, 1024, n))
                return usage_error("--threads takes a number of threads (0: one per core)",
                                   value.c_str());
            args.options.threads = static_cast<int>(n);
        } else if (name == "--binding") {
            const int c = choice(value, {"left", "right"});
            if (c < 0) return usage_error("--binding takes left or right", value.c_str());
            args.options.binding = c == 0 ? QUIREFOLD_BINDING_LEFT : QUIREFOLD_BINDING_RIGHT;
        } else if (name == "--flip") {
            const int c = choice(value, {"short", "long"});
            if (c < 0) return usage_error("--flip takes short or long", value.c_str());
            args.options.flip = c == 0 ? QUIREFOLD_FLIP_SHORT : QUIREFOLD_FLIP_LONG;
        } else if (name == "--scale") {
            const int c = choice(value, {"fit", "shrink", "none"});
            if (c < 0) return usage_error("--scale takes fit, shrink or none", value.c_str());
            args.options.scale = c == 0   ? QUIREFOLD_SCALE_FIT
                                 : c == 1 ? QUIREFOLD_SCALE_SHRINK
                                          : QUIREFOLD_SCALE_NONE;
        } else if (name == "--annotations") {
            const int c = choice(value, {"print", "none"});
            if (c < 0) return usage_error("--annotations takes print or none", value.c_str());
            args.options.annotations =
                c == 0 ? QUIREFOLD_ANNOTATIONS_PRINT : QUIREFOLD_ANNOTATIONS_NONE;
        } else if (name == "--pages") {
            args.pages = value;
        } else if (name == "--preview") {
            args.preview = value;
        } else if (name == "--replace-input") {
            args.replace = value;
        } else {
            // Every other name left after the `valued` check is a length option. The chain's final
            // branch is therefore reached only by --tail-margin.
            double points = 0;
            if (!quirefold_impose_parse_length(value.c_str(), &points))
                return usage_error(name + " takes a length such as 12, 12pt, 5mm or 0.5in",
                                   value.c_str());
            (name == "--margin"             ? args.options.margin
             : name == "--gutter"           ? args.options.gutter
             : name == "--creep"            ? args.options.creep
             : name == "--spine-margin"     ? args.options.spine_margin
             : name == "--fore-edge-margin" ? args.options.fore_edge_margin
             : name == "--head-margin"      ? args.options.head_margin
                                            : args.options.tail_margin) = points;
        }
    }
    // Set only when non-empty, so "--sheet=" or "--pages=" keeps the library's default instead of
    // passing empty text.
    if (!args.sheet.empty()) args.options.sheet = args.sheet.c_str();
    if (!args.pages.empty()) args.options.pages = args.pages.c_str();
    if (!args.signatures.empty()) args.options.signatures = args.signatures.c_str();
    // -1 tells the caller to go on; any value of 0 or more is an exit status.
    return -1;
}

// Reports a failed call: a bad option is a usage error (2), anything else a failed job (1).
int report_failure(const quirefold_impose_result& r) {
    // A bad option found by the library is reported like a command-line mistake, with the usage
    // forms and exit status 2.
    if (r.status == QUIREFOLD_IMPOSE_BAD_OPTION) return usage_error(r.message);
    std::fprintf(stderr, "quirefold: %s\n", r.message);
    return 1;
}

std::string sheet_label(const quirefold_impose_result& r) {
    // Named sizes are shown as the library names them. A custom size shows its dimensions, for
    // example "custom 612.00 x 792.00 pt" for a 612 by 792 sheet.
    if (std::strcmp(r.sheet_name, "custom") != 0) return r.sheet_name;
    char t[96];
    std::snprintf(t, sizeof t, "custom %.2f x %.2f pt", r.sheet_width, r.sheet_height);
    return t;
}

// "out.pdf: 10 pages on 3 sheets (6 sides), A4", then how to print and fold when the library
// says so. With --sides, the file holds fewer sides than the sheets have.
std::string summary_line(const quirefold_impose_result& r, const std::string& out_name) {
    // With --sides, output_sides can be smaller than sides: 3 output sides of 6 gives "3 of 6
    // sides". A zero output_sides shows just the total.
    std::string sides = std::to_string(r.sides);
    if (r.output_sides > 0 && r.output_sides != r.sides)
        sides = std::to_string(r.output_sides) + " of " + sides;
    std::string line = out_name + ": " + std::to_string(r.pages) + " page" +
                       (r.pages == 1 ? "" : "s") + " on " + std::to_string(r.sheets) + " sheet" +
                       (r.sheets == 1 ? "" : "s") + " (" + sides + " sides), " + sheet_label(r);
    // Instructions are appended only when the library gives a non-empty text.
    if (r.instructions && *r.instructions) line += std::string(", ") + r.instructions;
    return line;
}

} // namespace

// Runs the whole job in order. It parses the arguments, checks that they make sense together,
// reads the input from a file or standard input, and calls either impose or plan. It then reports
// warnings, output, preview and summary, and frees the result.
int quirefold_cli_main(int argc, char** argv, const quirefold_cli_calls& calls) {
    // A reader that goes away early shows as a failed write, not as a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    cli_args args;
    // Help, version and usage errors end the run here with their own status.
    if (int status = parse_args(argc, argv, args); status >= 0) return status;

    const bool one_input = args.count || args.plan;
    if (args.count && args.plan) return usage_error("--count and --plan do not go together");
    // --replace-input uses FILE as both INPUT and OUTPUT, so the same-file check below is skipped
    // for it.
    if (!args.replace.empty()) {
        if (one_input || !args.positional.empty())
            return usage_error("--replace-input takes no INPUT or OUTPUT of its own");
        args.positional = {args.replace, args.replace};
    } else if (one_input && args.positional.size() != 1) {
        return usage_error(args.count ? "--count takes one INPUT" : "--plan takes one INPUT");
    } else if (!one_input && args.positional.size() != 2) {
        return usage_error("expected INPUT and OUTPUT");
    }
    const std::string& in_name = args.positional[0];
    const bool make = !one_input;
    // "-" as OUTPUT matters only when making output; with --plan or --count there is no second
    // name.
    const bool to_stdout = make && args.positional[1] == "-";
    // Refuses to name the same file twice without --replace-input, including through links or
    // "./". Standard input and standard output are exempt because they have no path to compare.
    if (make && args.replace.empty() && in_name != "-" && !to_stdout &&
        same_file(in_name, args.positional[1]))
        return usage_error("OUTPUT is the same file as INPUT; to write the booklet over it, use "
                           "--replace-input " +
                           in_name);

    quirefold_impose_input input{};
    // Must stay alive until the library call returns, since input.data points into it.
    std::vector<char> piped;
    if (in_name == "-") {
        if (!read_stdin(piped)) {
            std::fprintf(stderr, "quirefold: read error on standard input: %s\n",
                         std::strerror(errno));
            return 1;
        }
        input.data = piped.data();
        input.size = piped.size();
        input.name = "standard input";
    } else {
        // For a file, only the path is passed, and the library reads the file itself.
        input.path = in_name.c_str();
    }
    // Initialised before the call, so the free at the end is valid however the call turns out.
    quirefold_impose_result result;
    quirefold_impose_result_init(&result);
    // A null OUTPUT is passed for standard output and for --plan or --count. The bytes to write to
    // standard output are then taken from result.output.
    const char* out = make && !to_stdout ? args.positional[1].c_str() : nullptr;
    const int status = make ? calls.impose(&input, out, &args.options, &result)
                            : calls.plan(&input, &args.options, &result);
    int exit_status = 0;
    if (status != QUIREFOLD_IMPOSE_OK) {
        exit_status = report_failure(result);
    } else {
        // Warnings are printed only when the call succeeds, each on its own line of standard
        // error.
        for (int i = 0; i < result.warning_count; ++i)
            std::fprintf(stderr, "quirefold: warning: %s\n", result.warnings[i]);
        if (to_stdout && !write_stdout(result.output, result.output_size)) {
            std::fprintf(stderr, "quirefold: cannot write standard output: %s\n",
                         std::strerror(errno));
            exit_status = 1;
        }
        // The preview is drawn from the result for both making output and --plan, but not for
        // --count.
        if (!args.preview.empty() && !args.count &&
            !write_text_file(args.preview, plan_svg(result))) {
            std::fprintf(stderr, "quirefold: cannot write %s: %s\n", args.preview.c_str(),
                         std::strerror(errno));
            exit_status = 1;
        }
        // After a failed write, the count, plan or summary is not printed, so standard output
        // carries nothing that suggests success.
        if (exit_status != 0) {
            // Nothing more to report.
        } else if (args.count) {
            std::printf("%d\n", result.input_pages);
        } else if (args.plan) {
            std::fputs(result.plan_json, stdout);
        } else {
            // When the PDF itself went to standard output, the summary goes to standard error so
            // it does not mix with the PDF's bytes.
            std::fprintf(to_stdout ? stderr : stdout, "%s\n",
                         summary_line(result, to_stdout ? "standard output" : out).c_str());
        }
    }
    // Reached on every path after the library call. The status is 0, or 1 for a failed job or
    // write, or 2 for a bad option the library rejected.
    quirefold_impose_result_free(&result);
    return exit_status;
}
