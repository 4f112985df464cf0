// Folding paper: the imposition's sides are printed on simulated sheets, stacked, folded by the
// layout's folds, cut open and read like a book (tests/support/fold_sim), and every layout must
// then show pages 1, 2, 3... in order, upright, with blanks only where padding and flyleaves
// belong. Then the booklet files themselves: which page stands in which cell and which way up
// (pdftotext -bbox), and where marks and margins land (pdftoppm).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fold_sim.h"
#include "quirefold_impose.h"
#include "render.h"
#include "testutil.h"

namespace {

using qft::paper_setup;
using qft::printed_cell;
using qft::printed_sheet;
using qft::read_face;

// ---- the simulator itself ------------------------------------------------------------------

// A side typed as "4 1" or "5* 4* / 8 1": pages row by row, rows split by '/', * for a page
// turned 180 degrees, _ for a blank.
std::vector<printed_cell> side(const std::string& text) {
    // Cells come out row by row, left to right, and spaces and slashes are only skipped, so the
    // row breaks carry no information and the caller's setup must supply the column count. For
    // example, "5* 4* / 8 1" gives four cells: 5 turned, 4 turned, 8 and 1. A '_' leaves the
    // cell's page as a default printed_cell has it. A '*' after '_' gives a turned blank.
    std::vector<printed_cell> cells;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '/') {
            ++i;
            continue;
        }
        printed_cell c;
        if (text[i] == '_') {
            ++i;
        } else {
            std::size_t used = 0;
            // std::stoi reads from i onward and reports in `used` how many characters it consumed,
            // so i lands just past the number. Any character other than a digit, space, '/', '_'
            // or '*' makes std::stoi throw std::invalid_argument.
            c.page = std::stoi(text.substr(i), &used);
            i += used;
        }
        // The turn marker belongs to the cell just read, whether it holds a number or is a blank.
        if (i < text.size() && text[i] == '*') {
            c.turn = 180;
            ++i;
        }
        cells.push_back(c);
    }
    return cells;
}

// The signature numbering defaults to sheet 1 of signature 1, so single-sheet cases can leave it
// out. read_book requires this numbering to start at 1, as NumbersOfSheetsMustRunInOrder shows.
printed_sheet sheet(const std::string& front, const std::string& back, int signature = 1,
                    int sheet_in_signature = 1) {
    printed_sheet s;
    s.front = side(front);
    s.back = side(back);
    s.signature = signature;
    s.sheet_in_signature = sheet_in_signature;
    return s;
}

// "1 2 3 ... n", all upright.
std::string in_order(int n) {
    // Expected readings are compared as describe() strings, so this builds faces for pages 1..n
    // and runs them through the same describe call that real readings use.
    std::vector<read_face> faces;
    for (int p = 1; p <= n; ++p) faces.push_back({p, true, 0, 0, 0});
    return qft::describe(faces);
}

// A failed read_book becomes "error: " plus its message. A wrong layout can then be expected
// either as a page sequence or as an error, with one string comparison.
std::string read(const std::vector<printed_sheet>& sheets, const paper_setup& setup,
                 const std::string& folds) {
    std::vector<read_face> faces;
    std::string error;
    if (!qft::read_book(sheets, setup, folds, faces, error)) return "error: " + error;
    return qft::describe(faces);
}

// The arguments are positional: columns, rows, whether the flat sheet is landscape, whether the
// printer flips on the long edge, and whether the binding is on the right.
paper_setup setup_of(int columns, int rows, bool landscape, bool flip_long, bool right) {
    paper_setup s;
    s.columns = columns;
    s.rows = rows;
    s.landscape = landscape;
    s.flip_long = flip_long;
    s.binding_right = right;
    return s;
}

// Sheets laid out by hand, from the way printers have always imposed them: the simulator must
// read them in order, and must notice when one thing about them is wrong.
TEST(FoldSimulator, ReadsHandImposedSheetsInOrder) {
    // Each case gives the sides as a printer would impose them, the folds in order, and the page
    // count that the reading must run through, 1..pages, upright.
    struct hand_case {
        const char* what;
        paper_setup setup;
        const char* folds;
        std::vector<printed_sheet> sheets;
        int pages;
    };
    // The long-edge folio differs from the short-edge one only in its back, which is turned 180
    // and swapped left to right. The right-binding folio mirrors both sides of the left-binding
    // one.
    const hand_case cases[] = {
        {"folio, short-edge flip",
         setup_of(2, 1, true, false, false),
         "V",
         {sheet("4 1", "2 3")},
         4},
        {"folio, long-edge flip: the back upside down",
         setup_of(2, 1, true, true, false),
         "V",
         {sheet("4 1", "3* 2*")},
         4},
        {"folio, right binding", setup_of(2, 1, true, false, true), "V", {sheet("1 4", "3 2")}, 4},
        {"folio, two sheets nested",
         setup_of(2, 1, true, false, false),
         "V",
         {sheet("8 1", "2 7", 1, 1), sheet("6 3", "4 5", 1, 2)},
         8},
        {"folio, two signatures of one sheet",
         setup_of(2, 1, true, false, false),
         "V",
         {sheet("4 1", "2 3", 1, 1), sheet("8 5", "6 7", 2, 1)},
         8},
        {"quarto, flip on the short (top) edge",
         setup_of(2, 2, false, false, false),
         "HV",
         {sheet("5* 4* / 8 1", "7* 2* / 6 3")},
         8},
        {"quarto, flip on the long edge",
         setup_of(2, 2, false, true, false),
         "HV",
         {sheet("5* 4* / 8 1", "3* 6* / 2 7")},
         8},
    };
    // SCOPED_TRACE puts the case's name on every failure inside the loop body.
    for (const hand_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(c.sheets, c.setup, c.folds), in_order(c.pages));
    }
}

TEST(FoldSimulator, CatchesWrongLayouts) {
    struct wrong_case {
        const char* what;
        paper_setup setup;
        const char* folds;
        std::vector<printed_sheet> sheets;
        const char* reads;
    };
    // Each case takes one right layout from ReadsHandImposedSheetsInOrder and changes one thing.
    // `reads` records the exact sequence or error the simulator must give, so the test fixes how
    // the simulator fails, not just that it fails.
    const wrong_case cases[] = {
        {"folio with the back for the other flip",
         setup_of(2, 1, true, true, false),
         "V",
         {sheet("4 1", "2 3")},
         "1 3* 2* 4"},
        {"folio with the front's pages swapped",
         setup_of(2, 1, true, false, false),
         "V",
         {sheet("1 4", "2 3")},
         "4 2 3 1"},
        {"folio laid out for left binding, bound right",
         setup_of(2, 1, true, false, true),
         "V",
         {sheet("4 1", "2 3")},
         "4 3 2 1"},
        {"folio sheets in the wrong order",
         setup_of(2, 1, true, false, false),
         "V",
         {sheet("6 3", "4 5", 1, 1), sheet("8 1", "2 7", 1, 2)},
         "3 4 1 2 7 8 5 6"},
        {"quarto with no page turned",
         setup_of(2, 2, false, false, false),
         "HV",
         {sheet("5 4 / 8 1", "7 2 / 6 3")},
         "1 2* 3 4* 5* 6 7* 8"},
        {"quarto with the back for the other flip",
         setup_of(2, 2, false, true, false),
         "HV",
         {sheet("5* 4* / 8 1", "7* 2* / 6 3")},
         "1 6 7 4 5 2 3 8"},
        {"quarto folded the other way round",
         setup_of(2, 2, false, false, false),
         "VH",
         {sheet("5* 4* / 8 1", "7* 2* / 6 3")},
         "error: the last fold must be vertical: it is the spine"},
        {"octavo folds on a quarto sheet",
         setup_of(2, 2, false, false, false),
         "VHV",
         {sheet("5* 4* / 8 1", "7* 2* / 6 3")},
         "error: fold V across an odd number of cells"},
    };
    for (const wrong_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string got = read(c.sheets, c.setup, c.folds);
        // A wrong layout must never read as a valid book of either size used here, 4 or 8 pages.
        EXPECT_NE(got, in_order(4)); // never mistaken for a right layout
        EXPECT_NE(got, in_order(8));
        EXPECT_EQ(got, c.reads);
    }
}

// read_book checks the sheet numbering before it folds anything. The first sheet must begin
// signature 1, each signature must start at its sheet 1, and each side must have columns x rows
// cells.
TEST(FoldSimulator, NumbersOfSheetsMustRunInOrder) {
    std::vector<read_face> faces;
    std::string error;
    const paper_setup s = setup_of(2, 1, true, false, false);
    // The one sheet here claims to begin signature 2, so the reading stops at sheet 1.
    EXPECT_FALSE(qft::read_book({sheet("8 5", "6 7", 2, 1)}, s, "V", faces, error));
    EXPECT_EQ(error, "sheet 1 begins signature 2, expected 1");
    EXPECT_FALSE(qft::read_book({sheet("8 1", "2 7", 1, 2), sheet("6 3", "4 5", 1, 1)}, s, "V",
                                faces, error));
    EXPECT_EQ(error, "sheet 1 is sheet 2 of its signature, expected 1");
    // "4 1 2" has three cells, but the 2 x 1 setup needs two on each side.
    EXPECT_FALSE(qft::read_book({sheet("4 1 2", "2 3")}, s, "V", faces, error));
    EXPECT_EQ(error, "sheet 1 does not have 2 x 1 cells on each side");
}

// fold_lines gives, for each fold in turn, the positions of its lines on the flat sheet, counted
// in cells from the left for V and from the top for H.
TEST(FoldSimulator, FoldLinesOnTheFlatSheet) {
    // Octavo, 4 x 2: the first fold halves the sheet, the second crosses both halves, the
    // third (the spine) falls a quarter in from the sides.
    const auto octavo = qft::fold_lines(setup_of(4, 2, true, false, false), "VHV");
    EXPECT_EQ(octavo, (std::vector<std::vector<int>>{{2}, {1}, {1, 3}}));
    // Sextodecimo on 4 x 4: the first H and V halve the sheet at row 2 and column 2. The second
    // pair crosses each half, at rows 1 and 3, then at columns 1 and 3.
    const auto sexto = qft::fold_lines(setup_of(4, 4, false, false, false), "HVHV");
    EXPECT_EQ(sexto, (std::vector<std::vector<int>>{{2}, {2}, {1, 3}, {1, 3}}));
    // Right binding gives the same lines as left: the binding changes which half goes under, not
    // where the lines lie.
    const auto right = qft::fold_lines(setup_of(4, 2, true, false, true), "VHV");
    EXPECT_EQ(right, (std::vector<std::vector<int>>{{2}, {1}, {1, 3}}));
}

// read_cut_stack takes no folds: each cell position becomes a pile, and the piles are read one
// after another.
TEST(FoldSimulator, CutStackReadsPilesInTheirPlaceOrder) {
    // Two sheets, 2 x 1 piles: the left pile holds pages 1-4, the right pile 5-8.
    const paper_setup s = setup_of(2, 1, true, false, false);
    std::vector<read_face> faces;
    std::string error;
    ASSERT_TRUE(qft::read_cut_stack({sheet("1 5", "6 2"), sheet("3 7", "8 4")}, s, faces, error))
        << error;
    EXPECT_EQ(qft::describe(faces), in_order(8));
    faces.clear();
    // The same sheets off a printer that flips on the long edge: each back lies behind the
    // other pile, upside down.
    ASSERT_TRUE(qft::read_cut_stack({sheet("1 5", "6 2"), sheet("3 7", "8 4")},
                                    setup_of(2, 1, true, true, false), faces, error));
    // Only the backs move with the flip. The fronts still read 1, 3, 5, 7 upright.
    EXPECT_EQ(qft::describe(faces), "1 6* 3 8* 5 2* 7 4*");
}

// read_sides reads each sheet's front, then its back, cell by cell, without folding or cutting.
TEST(FoldSimulator, SheetsReadWholeTurnOverLikeALeaf) {
    const std::vector<printed_sheet> plain = {sheet("1 2", "3 4")};
    const std::vector<printed_sheet> turned = {sheet("1 2", "4* 3*")};
    const paper_setup short_flip = setup_of(2, 1, true, false, false);
    const paper_setup long_flip = setup_of(2, 1, true, true, false);
    EXPECT_EQ(qft::describe(qft::read_sides(plain, short_flip)), in_order(4));
    // Backs printed turned 180 and swapped come out upright and in order once a long-edge flip
    // turns them over top to bottom.
    EXPECT_EQ(qft::describe(qft::read_sides(turned, long_flip)), in_order(4));
    // The same untouched back under a long-edge flip comes out reversed and upside down, which
    // gives "1 2 4* 3*".
    EXPECT_EQ(qft::describe(qft::read_sides(plain, long_flip)), "1 2 4* 3*");
    // A portrait sheet, flipped on its short (top) edge, needs its back turned.
    EXPECT_EQ(qft::describe(qft::read_sides({sheet("1 / 2", "4* / 3*")},
                                            setup_of(1, 2, false, false, false))),
              in_order(4));
}

// ---- the planner's layouts, folded ---------------------------------------------------------

struct layout_shape {
    int fold;
    const char* name;
    int columns, rows;
    bool landscape;
};
// Pages per sheet, both sides counted, are 2 x columns x rows: folio 4, quarto 8, octavo 16,
// sextodecimo 32. These counts scale the page counts in every test driven by this table.
const layout_shape shapes[] = {
    {QUIREFOLD_FOLD_FOLIO, "folio", 2, 1, true},
    {QUIREFOLD_FOLD_QUARTO, "quarto", 2, 2, false},
    {QUIREFOLD_FOLD_OCTAVO, "octavo", 4, 2, true},
    {QUIREFOLD_FOLD_SEXTODECIMO, "sextodecimo", 4, 4, false},
};

using qft::call;
using qft::defaults;

// The input is an in-memory buffer with no file path, and only the plan is asked for, so no output
// file is written. The status and the result land in `k` for the caller to check.
void plan_of(call& k, const std::string& pdf, const quirefold_impose_options& o) {
    quirefold_impose_input in{nullptr, pdf.data(), pdf.size(), "test.pdf"};
    k.status = quirefold_impose_plan(&in, &o, &k.r);
}

// The sheets of each signature: `list` sizes in turn, the last repeated, the last signature
// taking what is left; one signature of everything when there is neither size nor list.
std::vector<int> signature_sizes(int sheets, int signature, const std::vector<int>& list) {
    // For example, 10 sheets with list {2,1,3} give 2, 1, 3, then 3 again, since the last size
    // repeats, and then 1 for what is left: {2,1,3,3,1}. With no list and signature 2, 5 sheets
    // give {2,2,1}.
    std::vector<int> sizes;
    // No signature size and no list means the whole book is one signature.
    if (list.empty() && signature == 0) return {sheets};
    for (int left = sheets, i = 0; left > 0; ++i) {
        const int size =
            list.empty()
                ? signature
                : list[std::min<std::size_t>(static_cast<std::size_t>(i), list.size() - 1)];
        // The last signature is cut down to the sheets left. `left` may go negative, which ends
        // the loop.
        sizes.push_back(std::min(size, left));
        left -= size;
    }
    return sizes;
}

// The faces a reader should meet: the flyleaves' blank pages, the selected pages, the padding
// (before the back cover with `cover`), the flyleaves at the end; and the sheets that take.
std::vector<read_face> expected_book(const std::vector<int>& pages, int per_sheet, bool cover,
                                     int flyleaves, int& sheets) {
    // Each flyleaf adds four blank faces: two before the pages and two after. The sheet count
    // rounds up and is never below one. For example, quarto (8 per sheet), 5 pages, cover and 2
    // flyleaves: content 13, 2 sheets, padding 3. The faces are 4 blanks, pages 1-4, 3 blanks,
    // page 5, 4 blanks, 16 in all.
    const int content = static_cast<int>(pages.size()) + 4 * flyleaves;
    sheets = std::max(1, (content + per_sheet - 1) / per_sheet);
    const int padding = sheets * per_sheet - content;
    std::vector<read_face> faces;
    auto blanks = [&](int n) {
        for (int i = 0; i < n; ++i) faces.push_back({0, true, 0, 0, 0});
    };
    blanks(2 * flyleaves);
    // With a cover, the loop stops one page short, holding the last page back so that it follows
    // the padding as the back cover.
    for (std::size_t i = 0; i + (cover ? 1 : 0) < pages.size(); ++i)
        faces.push_back({pages[i], true, 0, 0, 0});
    blanks(padding);
    if (cover && !pages.empty()) faces.push_back({pages.back(), true, 0, 0, 0});
    blanks(2 * flyleaves);
    return faces;
}

std::vector<int> one_to(int n) {
    std::vector<int> v;
    for (int i = 1; i <= n; ++i) v.push_back(i);
    return v;
}

// A book to plan. `signatures` goes to the options while `list` holds the same sizes for
// signature_sizes, so the two must be set together. `selection` and `selected` pair up the same
// way.
struct book_case {
    book_case(std::string name, int pages) : what(std::move(name)), document_pages(pages) {}
    std::string what;
    int document_pages;
    int signature = 0;
    std::string signatures; // a list such as "2,1,3"
    std::vector<int> list;  // the same as numbers
    bool right = false, flip_long = false, cover = false;
    int flyleaves = 0;
    std::string selection;     // options.pages
    std::vector<int> selected; // the pages it gives; empty: every page
};

// Folds the plan of `c` for `shape` and compares what a reader meets with the book expected.
void check_book(const layout_shape& shape, const book_case& c) {
    SCOPED_TRACE(std::string(shape.name) + ", " + c.what);
    // Planning goes first. Then the result's layout, grid, orientation and counts are checked
    // against the shape and the expected book, the signatures and turns, the reading through the
    // simulator, and last the folding instructions and fold lines.
    const std::string pdf = qft::simple_pdf(c.document_pages);
    quirefold_impose_options o = defaults();
    o.fold = shape.fold;
    o.signature = c.signature;
    // Empty strings become null pointers, so those options stay unset rather than being given as
    // empty text.
    o.signatures = c.signatures.empty() ? nullptr : c.signatures.c_str();
    o.binding = c.right ? QUIREFOLD_BINDING_RIGHT : QUIREFOLD_BINDING_LEFT;
    o.flip = c.flip_long ? QUIREFOLD_FLIP_LONG : QUIREFOLD_FLIP_SHORT;
    o.cover = c.cover;
    o.flyleaves = c.flyleaves;
    o.pages = c.selection.empty() ? nullptr : c.selection.c_str();
    call k;
    plan_of(k, pdf, o);
    ASSERT_EQ(k.status, QUIREFOLD_IMPOSE_OK) << k.r.message;

    // The layout as the result names it.
    EXPECT_STREQ(k.r.layout ? k.r.layout : "(null)", shape.name);
    int columns = 0, rows = 0;
    const std::vector<printed_sheet> sheets = qft::sheets_of(k.r, columns, rows);
    ASSERT_EQ(columns, shape.columns);
    ASSERT_EQ(rows, shape.rows);
    // The flat sheet's orientation comes from its dimensions: landscape means wider than tall.
    EXPECT_EQ(k.r.sheet_width > k.r.sheet_height, shape.landscape)
        << k.r.sheet_width << " x " << k.r.sheet_height;

    const int per_sheet = 2 * columns * rows;
    const std::vector<int> pages = c.selected.empty() ? one_to(c.document_pages) : c.selected;
    int want_sheets = 0;
    const std::vector<read_face> want =
        expected_book(pages, per_sheet, c.cover, c.flyleaves, want_sheets);
    // The sheet count is asserted first because every later check is sized by it. blanks counts
    // all the faces without a selected page, padding and flyleaves together. For example, quarto
    // with 6 pages and one flyleaf: 2 sheets, 16 faces, 10 blanks.
    ASSERT_EQ(k.r.sheets, want_sheets);
    EXPECT_EQ(k.r.pages, static_cast<int>(pages.size()));
    EXPECT_EQ(k.r.blanks, want_sheets * per_sheet - static_cast<int>(pages.size()));

    // Sheets to signatures.
    const std::vector<int> sizes = signature_sizes(want_sheets, c.signature, c.list);
    EXPECT_EQ(k.r.signatures, static_cast<int>(sizes.size()));
    // Each sheet that is sheet 1 of its signature opens a new count, and every sheet after it adds
    // one. Sheets before the first such sheet are not counted.
    std::vector<int> got_sizes;
    for (const printed_sheet& s : sheets) {
        if (s.sheet_in_signature == 1) got_sizes.push_back(0);
        if (!got_sizes.empty()) ++got_sizes.back();
    }
    EXPECT_EQ(got_sizes, sizes);
    // Only whole upright or upside-down turns are allowed in any cell.
    for (const printed_sheet& s : sheets)
        for (const auto* cells : {&s.front, &s.back})
            for (const printed_cell& cell : *cells)
                EXPECT_TRUE(cell.turn == 0 || cell.turn == 180) << cell.turn;

    // Printed, folded, cut and read.
    paper_setup setup = setup_of(columns, rows, shape.landscape, c.flip_long, c.right);
    std::vector<read_face> faces;
    std::string error;
    ASSERT_TRUE(qft::read_book(sheets, setup, qft::folds_of(shape.name), faces, error)) << error;
    EXPECT_EQ(qft::describe(faces), qft::describe(want));

    // The folding instructions: in words, then each fold's axis, the half that goes under, its
    // lines.
    const std::string folds = qft::folds_of(shape.name);
    // For example, quarto with left binding, "HV", gives ": top under, left under". V folds take
    // the binding side under.
    std::string words = ": "; // "fold: ..." or "fold each signature: ..."
    for (std::size_t i = 0; i < folds.size(); ++i)
        words += std::string(i ? ", " : "") +
                 (folds[i] == 'H' ? "top"
                  : c.right       ? "right"
                                  : "left") +
                 " under";
    const std::string instructions = k.r.instructions ? k.r.instructions : "";
    EXPECT_NE(instructions.find(shape.name), std::string::npos) << instructions;
    EXPECT_NE(instructions.find("fold"), std::string::npos) << instructions;
    // The instructions must end with these words, found by rfind. When they are missing, npos is
    // clamped to the length, so substr gives an empty string and the comparison fails instead of
    // throwing.
    EXPECT_EQ(instructions.substr(std::min(instructions.size(), instructions.rfind(words))), words)
        << instructions;
    EXPECT_NE(instructions.find(c.flip_long ? "long edge" : "short edge"), std::string::npos)
        << instructions;
    // The expected lines come in cell units from the simulator, for the same setup that was
    // folded.
    const auto lines = qft::fold_lines(setup, folds);
    ASSERT_EQ(k.r.fold_count, static_cast<int>(folds.size()));
    ASSERT_NE(k.r.folds, nullptr);
    for (std::size_t i = 0; i < folds.size(); ++i) {
        SCOPED_TRACE("fold " + std::to_string(i + 1));
        const quirefold_impose_fold& f = k.r.folds[i];
        const bool vertical = folds[i] == 'V';
        EXPECT_EQ(f.vertical != 0, vertical);
        EXPECT_STREQ(f.under ? f.under : "(null)", vertical ? (c.right ? "right" : "left") : "top");
        ASSERT_EQ(f.lines, static_cast<int>(lines[i].size()));
        std::vector<double> want_at, got_at(f.at, f.at + f.lines);
        // V lines are measured from the left. H lines are measured up from the bottom, so `at`
        // counts rows down from the top. For example, octavo on 792 x 612 with 4 x 2 cells: V at 2
        // gives 396, H at 1 gives 612 - 306 = 306, and V at 1 and 3 gives 198 and 594.
        for (const int at : lines[i])
            want_at.push_back(vertical ? at * k.r.sheet_width / columns
                                       : k.r.sheet_height - at * k.r.sheet_height / rows);
        // Sorting both sides lets the result list a fold's lines in any order. The ASSERT on
        // f.lines above keeps the two vectors the same length.
        std::sort(want_at.begin(), want_at.end()); // in any order
        std::sort(got_at.begin(), got_at.end());
        for (std::size_t j = 0; j < want_at.size(); ++j)
            EXPECT_NEAR(got_at[j], want_at[j], 0.01) << "line " << j + 1;
    }
}

// Page counts around a layout's sheet: one page, one short of a sheet, a sheet and a bit.
std::vector<book_case> cases_for(int per_sheet) {
    // Every count comes from the sheet size n, so each layout is tried at its own edges. For
    // example, folio (n = 4) gives 1, 3, 4 and 15 pages, and 15 needs four sheets, the last one
    // short.
    std::vector<book_case> cases;
    const int n = per_sheet;
    cases.emplace_back("one page", 1);
    cases.emplace_back("one sheet less a page", n - 1);
    cases.emplace_back("one sheet exactly", n);
    cases.emplace_back("three sheets and a bit folded together", 3 * n + 3);
    {
        book_case c("signatures of one sheet", 3 * n - 5);
        c.signature = 1;
        cases.push_back(c);
    }
    {
        book_case c("signatures of two sheets, the last one short", 5 * n - 1);
        c.signature = 2;
        cases.push_back(c);
    }
    {
        // For example, with n = 8 (quarto), 61 pages take 8 sheets, which split as 2, 1, 3, 2.
        book_case c("signatures 2,1,3 and more of 3", 8 * n - 3);
        c.signatures = "2,1,3";
        c.list = {2, 1, 3};
        cases.push_back(c);
    }
    {
        book_case c("cover", 2 * n - 3);
        c.cover = true;
        cases.push_back(c);
    }
    {
        book_case c("cover in signatures of one sheet", 3 * n - 2);
        c.cover = true;
        c.signature = 1;
        cases.push_back(c);
    }
    {
        // The reader must meet the selected pages in the order the selection lists them, not in
        // document order.
        book_case c("selection out of order", 12);
        c.selection = "3-9,1";
        c.selected = {3, 4, 5, 6, 7, 8, 9, 1};
        cases.push_back(c);
    }
    {
        book_case c("selection reversed, repeated", 5);
        // `selected` records what this selection must give from a 5-page document: 5 down to 1,
        // then 5, then 2. Repeated pages stand twice in the book.
        c.selection = "z-1,r1,2";
        c.selected = {5, 4, 3, 2, 1, 5, 2};
        cases.push_back(c);
    }
    {
        book_case c("one flyleaf", n - 2);
        c.flyleaves = 1;
        cases.push_back(c);
    }
    {
        // Three flyleaves add 12 blank faces around 2n + 1 pages, so the flyleaves themselves
        // spread over signatures of one sheet.
        book_case c("three flyleaves in signatures of one sheet", 2 * n + 1);
        c.flyleaves = 3;
        c.signature = 1;
        cases.push_back(c);
    }
    {
        // With flyleaves and a cover, the back cover comes after the padding but before the
        // closing flyleaves, as expected_book orders them.
        book_case c("cover inside two flyleaves", n + 3);
        c.flyleaves = 2;
        c.cover = true;
        cases.push_back(c);
    }
    {
        book_case c("flyleaves around a selection", 9);
        c.flyleaves = 2;
        c.selection = "2-6";
        c.selected = {2, 3, 4, 5, 6};
        cases.push_back(c);
    }
    return cases;
}

// The suite is parametrised by layout_shape. Each instance runs every case under both bindings and
// both flips.
class FoldedLayouts : public ::testing::TestWithParam<layout_shape> {};

TEST_P(FoldedLayouts, ReadInOrderAndUprightForBothBindingsAndFlips) {
    const layout_shape& shape = GetParam();
    for (const bool right : {false, true}) {
        for (const bool flip_long : {false, true}) {
            // `c` is a copy, so appending binding and flip to its name leaves the generated list
            // untouched. The sheet size passed is the layout's pages per sheet.
            for (book_case c : cases_for(2 * shape.columns * shape.rows)) {
                c.right = right;
                c.flip_long = flip_long;
                c.what += right ? ", right binding" : ", left binding";
                c.what += flip_long ? ", long-edge flip" : ", short-edge flip";
                check_book(shape, c);
            }
        }
    }
}

// Each instance is named by the shape's name, so failures read as Folds/FoldedLayouts....
INSTANTIATE_TEST_SUITE_P(Folds, FoldedLayouts, ::testing::ValuesIn(shapes),
                         [](const ::testing::TestParamInfo<layout_shape>& info) {
                             return std::string(info.param.name);
                         });

// ---- layouts without folding --------------------------------------------------------------

struct grid_case {
    // One n-up or cut-stack grid: its cells per side, the document's page count, the flip and the
    // binding.
    int columns, rows, pages;
    bool flip_long, right;
};
// The cases take in single-column, single-row and 1 x 1 grids, page counts that leave the last
// sheet short, and right binding with both flips.
const grid_case grid_cases[] = {
    {2, 1, 3, false, false}, {2, 1, 9, true, false},  {1, 2, 5, false, false},
    {2, 2, 8, false, false}, {2, 2, 11, true, false}, {3, 2, 25, false, false},
    {3, 3, 40, true, false}, {1, 1, 3, true, false},  {2, 2, 11, false, true},
    {3, 2, 25, true, true},
};

// Builds the trace label, for example "3x2, 25 pages, long flip, right binding".
std::string grid_name(const grid_case& g) {
    return std::to_string(g.columns) + "x" + std::to_string(g.rows) + ", " +
           std::to_string(g.pages) + " pages" + (g.flip_long ? ", long flip" : "") +
           (g.right ? ", right binding" : "");
}

// The result's sides as printed, with the paper the simulation needs.
std::vector<printed_sheet> grid_sheets(call& k, const char* layout, const grid_case& g,
                                       paper_setup& setup) {
    // The sheet count is the page count over the cells of both sides, rounded up. For example, 3 x
    // 2 with 25 pages is 12 per sheet, so 3 sheets. Unfolded layouts give no folds. The setup
    // takes its orientation from the result, because these layouts choose it themselves.
    int columns = 0, rows = 0;
    std::vector<printed_sheet> sheets = qft::sheets_of(k.r, columns, rows);
    EXPECT_STREQ(k.r.layout ? k.r.layout : "(null)", layout);
    EXPECT_EQ(columns, g.columns);
    EXPECT_EQ(rows, g.rows);
    const int per_sheet = 2 * g.columns * g.rows;
    EXPECT_EQ(k.r.sheets, (g.pages + per_sheet - 1) / per_sheet);
    EXPECT_EQ(k.r.fold_count, 0);
    setup = setup_of(columns, rows, k.r.sheet_width > k.r.sheet_height, g.flip_long, g.right);
    return sheets;
}

// Pages 1..n upright, then blanks to the end of the last sheet.
std::string pages_then_blanks(int n, std::size_t faces) {
    // The number of faces comes from the actual reading, so only order, uprightness and the blank
    // tail are checked here. The totals are checked against the plan elsewhere.
    std::vector<read_face> want;
    for (std::size_t i = 0; i < faces; ++i)
        want.push_back({static_cast<int>(i) < n ? static_cast<int>(i) + 1 : 0, true, 0, 0, 0});
    return qft::describe(want);
}

// Plans the grid case as n-up or cut-and-stack and prints its sheets; none when the call
// failed.
std::vector<printed_sheet> plan_grid(call& k, const char* layout, const grid_case& g,
                                     paper_setup& setup) {
    quirefold_impose_options o = defaults();
    // "nup" picks the n-up grid fields and any other name picks the cut-stack fields. The
    // conditional yields a reference to the member that gets assigned.
    const bool nup = std::string(layout) == "nup";
    (nup ? o.nup_columns : o.cut_stack_columns) = g.columns;
    (nup ? o.nup_rows : o.cut_stack_rows) = g.rows;
    o.flip = g.flip_long ? QUIREFOLD_FLIP_LONG : QUIREFOLD_FLIP_SHORT;
    o.binding = g.right ? QUIREFOLD_BINDING_RIGHT : QUIREFOLD_BINDING_LEFT;
    plan_of(k, qft::simple_pdf(g.pages), o);
    // An empty vector marks failure, and callers assert that the sheets are not empty, printing
    // the result's message.
    if (k.status != QUIREFOLD_IMPOSE_OK) return {};
    return grid_sheets(k, layout, g, setup);
}

TEST(UnfoldedLayouts, NupPutsPagesInReadingOrderSideAfterSide) {
    for (const grid_case& g : grid_cases) {
        SCOPED_TRACE(grid_name(g));
        call k;
        paper_setup setup;
        const std::vector<printed_sheet> sheets = plan_grid(k, "nup", g, setup);
        ASSERT_FALSE(sheets.empty()) << k.r.message;
        // n-up sheets are meant to be read side after side, with no folding or stacking.
        const std::vector<read_face> faces = qft::read_sides(sheets, setup);
        EXPECT_EQ(qft::describe(faces), pages_then_blanks(g.pages, faces.size()));
    }
}

TEST(UnfoldedLayouts, CutStackReadsInOrderWhenThePilesAreStacked) {
    for (const grid_case& g : grid_cases) {
        SCOPED_TRACE(grid_name(g));
        call k;
        paper_setup setup;
        const std::vector<printed_sheet> sheets = plan_grid(k, "cut-stack", g, setup);
        ASSERT_FALSE(sheets.empty()) << k.r.message;
        std::vector<read_face> faces;
        std::string error;
        ASSERT_TRUE(qft::read_cut_stack(sheets, setup, faces, error)) << error;
        EXPECT_EQ(qft::describe(faces), pages_then_blanks(g.pages, faces.size()));
        // The instructions name the pile that goes on top.
        const std::string instructions = k.r.instructions ? k.r.instructions : "";
        // The pile naming is only checked for grids with more than one column. The pile on top
        // follows the binding side.
        if (g.columns > 1) {
            EXPECT_NE(instructions.find(g.right ? "top right" : "top left"), std::string::npos)
                << instructions;
        }
    }
}

// ---- the booklet files: which page is where, which way up ---------------------------------

void impose_to(call& k, const std::string& in, const std::string& out,
               const quirefold_impose_options& o) {
    // This time the input is a file path with no buffer, and the imposed booklet is written to
    // `out`.
    quirefold_impose_input input{in.c_str(), nullptr, 0, nullptr};
    k.status = quirefold_impose(&input, out.c_str(), &o, &k.r);
}

struct word_box {
    std::string text;
    // pdftotext measures y downward from the page's top, unlike PDF user space.
    double x_min, y_min, x_max, y_max; // points from the top left, as pdftotext gives them
};

double attribute(const std::string& xml, std::size_t from, const std::string& name) {
    // The attribute is looked for anywhere after `from`. The +2 in the strtod call skips the '='
    // and the opening quote. NAN stands for an attribute that is not found.
    const std::size_t at = xml.find(name + "=\"", from);
    if (at == std::string::npos) return NAN;
    return std::strtod(xml.c_str() + at + name.size() + 2, nullptr);
}

// The words on every page of a PDF and each page's size, from pdftotext -bbox.
bool words_of(const std::string& pdf, std::vector<std::vector<word_box>>& pages,
              std::vector<std::pair<double, double>>& sizes) {
    std::string xml;
    // The command's standard output is captured into `xml`, and a nonzero exit makes the whole
    // read fail.
    if (qft::run("pdftotext -bbox " + pdf + " -", &xml) != 0) return false;
    for (std::size_t page = xml.find("<page "); page != std::string::npos;
         page = xml.find("<page ", page + 1)) {
        // Each <page> element adds one size and one word list, so `pages` and `sizes` stay
        // index-aligned.
        sizes.emplace_back(attribute(xml, page, "width"), attribute(xml, page, "height"));
        pages.emplace_back();
        const std::size_t end = xml.find("</page>", page);
        // Words are taken until the next <word> starts past this page's </page>. An npos result
        // also ends the loop.
        for (std::size_t word = xml.find("<word ", page); word < end;
             word = xml.find("<word ", word + 1)) {
            // A word's text is whatever lies between the end of its start tag and the next '<'.
            const std::size_t text_at = xml.find('>', word) + 1;
            pages.back().push_back({xml.substr(text_at, xml.find('<', text_at) - text_at),
                                    attribute(xml, word, "xMin"), attribute(xml, word, "yMin"),
                                    attribute(xml, word, "xMax"), attribute(xml, word, "yMax")});
        }
    }
    return true;
}

TEST(FoldedBooklets, EveryLabelStandsInItsCellTheWayTheLayoutSays) {
    // The test needs pdftotext to read the labels and qpdf to check the file's structure, and is
    // skipped without them.
    if (!qft::have_tool("pdftotext") || !qft::have_tool("qpdf")) GTEST_SKIP() << "no poppler/qpdf";
    const std::string dir = qft::temp_dir();
    const std::string in = dir + "/labels.pdf";
    qft::write_file(in, qft::labelled_pdf(37));
    // nup and cut_stack pack a grid as C*10+R: 32 means 3 columns and 2 rows, and 0 leaves that
    // layout off. A width of 0 skips the paper-size check. A null sheet leaves the paper to the
    // defaults.
    struct file_case {
        const char* what;
        int fold, nup, cut_stack; // grids of nup and cut-stack as C*10+R
        int signature;
        bool right, flip_long;
        const char* folds; // "" without folding
        const char* sheet; // the paper; the layout turns it
        double width, height;
    };
    const file_case cases[] = {
        {"folio", QUIREFOLD_FOLD_FOLIO, 0, 0, 0, false, false, "V", nullptr, 792, 612},
        {"quarto, signatures of 2, A3", QUIREFOLD_FOLD_QUARTO, 0, 0, 2, false, false, "HV", "a3",
         841.89, 1190.55},
        {"quarto, right, long flip", QUIREFOLD_FOLD_QUARTO, 0, 0, 0, true, true, "HV", nullptr, 612,
         792},
        {"octavo, 300x200mm", QUIREFOLD_FOLD_OCTAVO, 0, 0, 0, false, false, "VHV", "300x200mm",
         850.39, 566.93},
        {"octavo on paper given upright", QUIREFOLD_FOLD_OCTAVO, 0, 0, 0, false, false, "VHV",
         "200x300mm", 850.39, 566.93},
        {"octavo, right, long flip", QUIREFOLD_FOLD_OCTAVO, 0, 0, 1, true, true, "VHV", nullptr,
         792, 612},
        {"sextodecimo, A4, long flip", QUIREFOLD_FOLD_SEXTODECIMO, 0, 0, 0, false, true, "HVHV",
         "a4", 595.28, 841.89},
        {"sextodecimo, right", QUIREFOLD_FOLD_SEXTODECIMO, 0, 0, 1, true, false, "HVHV", nullptr,
         612, 792},
        {"nup 3x2", QUIREFOLD_FOLD_FOLIO, 32, 0, 0, false, false, "", nullptr, 0, 0},
        {"nup 2x2, long flip", QUIREFOLD_FOLD_FOLIO, 22, 0, 0, false, true, "", nullptr, 0, 0},
        {"cut-stack 2x2, long flip", QUIREFOLD_FOLD_FOLIO, 0, 22, 0, false, true, "", nullptr, 0,
         0},
        {"cut-stack 3x1", QUIREFOLD_FOLD_FOLIO, 0, 31, 0, false, false, "", nullptr, 0, 0},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.what);
        quirefold_impose_options o = defaults();
        o.fold = c.fold;
        // The comma operator sets both fields in one statement. 22 becomes 2 columns by 2 rows.
        o.nup_columns = c.nup / 10, o.nup_rows = c.nup % 10;
        o.cut_stack_columns = c.cut_stack / 10, o.cut_stack_rows = c.cut_stack % 10;
        o.signature = c.signature;
        o.binding = c.right ? QUIREFOLD_BINDING_RIGHT : QUIREFOLD_BINDING_LEFT;
        o.flip = c.flip_long ? QUIREFOLD_FLIP_LONG : QUIREFOLD_FLIP_SHORT;
        o.sheet = c.sheet;
        const std::string out = dir + "/booklet.pdf";
        call k;
        impose_to(k, in, out, o);
        ASSERT_EQ(k.status, QUIREFOLD_IMPOSE_OK) << k.r.message;
        std::string check;
        EXPECT_EQ(qft::run("qpdf --check " + out, &check, true), 0) << check;

        if (c.width > 0) { // the sheet as printed
            EXPECT_NEAR(k.r.sheet_width, c.width, 0.05);
            EXPECT_NEAR(k.r.sheet_height, c.height, 0.05);
        }
        int columns = 0, rows = 0;
        const std::vector<printed_sheet> sheets = qft::sheets_of(k.r, columns, rows);
        std::vector<std::vector<word_box>> pages;
        std::vector<std::pair<double, double>> sizes;
        ASSERT_TRUE(words_of(out, pages, sizes));
        // Each sheet is two PDF pages, its front and then its back.
        ASSERT_EQ(pages.size(), 2 * sheets.size());
        // `seen` keeps the plan's signature numbering but takes its cells from the file. The
        // reading at the end therefore tests the booklet as printed, not the plan.
        std::vector<printed_sheet> seen = sheets; // signatures from the plan, cells as seen
        for (std::size_t side = 0; side < pages.size(); ++side) {
            SCOPED_TRACE("side " + std::to_string(side + 1));
            const auto [w, h] = sizes[side];
            EXPECT_NEAR(w, k.r.sheet_width, 0.01);
            EXPECT_NEAR(h, k.r.sheet_height, 0.01);
            // Odd-numbered PDF pages, counting from 0, are backs.
            const std::vector<printed_cell>& want =
                side % 2 ? sheets[side / 2].back : sheets[side / 2].front;
            std::vector<printed_cell> got(want.size());
            // A label's cell comes from its box centre divided by the cell size, truncated.
            const double cw = w / columns, ch = h / rows;
            for (const word_box& word : pages[side]) {
                // Every word on a side must be a label: "P" followed by the page number.
                ASSERT_EQ(word.text.substr(0, 1), "P") << word.text;
                const double cx = (word.x_min + word.x_max) / 2, cy = (word.y_min + word.y_max) / 2;
                const int column = static_cast<int>(cx / cw), row = static_cast<int>(cy / ch);
                ASSERT_TRUE(column >= 0 && column < columns && row >= 0 && row < rows);
                // The label stands at the page's upper left: in the cell's upper left quarter
                // when upright, in its lower right quarter when turned.
                const double fx = cx / cw - column, fy = cy / ch - row;
                // fx and fy are the centre's fractions across the cell, from 0 up to 1. For
                // example, a centre at x 420 in a 396-wide cell is column 1, fx about 0.06. A
                // label sitting across the middle of the cell is neither upright nor turned and
                // fails.
                const bool upright = fx < 0.5 && fy<0.5, turned = fx> 0.5 && fy > 0.5;
                EXPECT_TRUE(upright || turned) << word.text << " at " << fx << ", " << fy;
                printed_cell& cell = got[static_cast<std::size_t>(row * columns + column)];
                // The check expects an untouched cell to have page 0. A second label landing in
                // the same cell finds it already set.
                EXPECT_EQ(cell.page, 0) << "two labels in one cell";
                cell = {std::stoi(word.text.substr(1)), turned ? 180 : 0};
            }
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(got[i].page, want[i].page) << "cell " << i;
                // The turn is compared only where a page is expected, because a blank cell has no
                // label to show its orientation.
                if (want[i].page) {
                    EXPECT_EQ(got[i].turn, want[i].turn) << "cell " << i;
                }
            }
            (side % 2 ? seen[side / 2].back : seen[side / 2].front) = got;
        }
        // What the reader saw, folded (or cut and stacked), reads 1..37.
        std::vector<read_face> faces;
        std::string error;
        const paper_setup setup =
            setup_of(columns, rows, k.r.sheet_width > k.r.sheet_height, c.flip_long, c.right);
        // The faces are read as the layout is meant to be used: n-up side after side, cut-stack as
        // piles, and folded layouts through the folds.
        if (c.nup) {
            faces = qft::read_sides(seen, setup);
        } else if (c.cut_stack) {
            ASSERT_TRUE(qft::read_cut_stack(seen, setup, faces, error)) << error;
        } else {
            ASSERT_TRUE(qft::read_book(seen, setup, c.folds, faces, error)) << error;
        }
        // The document has 37 labelled pages, which must be followed only by blanks.
        EXPECT_EQ(qft::describe(faces), pages_then_blanks(37, faces.size()));
    }
}

// Each page of a PDF as the words on it and where they stand, for comparing pages.
std::vector<std::string> page_texts(const std::string& pdf) {
    // Each page becomes one string of its labels with positions rounded to whole points. Equal
    // strings mean the same labels standing in the same places.
    std::vector<std::vector<word_box>> pages;
    std::vector<std::pair<double, double>> sizes;
    EXPECT_TRUE(words_of(pdf, pages, sizes));
    std::vector<std::string> texts;
    for (const auto& words : pages) {
        std::string t;
        for (const word_box& w : words)
            t += w.text + "@" + std::to_string(static_cast<int>(std::lround(w.x_min))) + "," +
                 std::to_string(static_cast<int>(std::lround(w.y_min))) + " ";
        texts.push_back(t);
    }
    return texts;
}

// One whole booklet is the reference. Each partial output must equal the matching subset of its
// sides, in the same or reversed order.
TEST(FoldedBooklets, SidesAndReverseForPrintersWithoutDuplex) {
    if (!qft::have_tool("pdftotext")) GTEST_SKIP() << "no pdftotext";
    const std::string dir = qft::temp_dir();
    const std::string in = dir + "/labels.pdf";
    qft::write_file(in, qft::labelled_pdf(37));
    for (const layout_shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        quirefold_impose_options o = defaults();
        o.fold = shape.fold;
        o.flip = QUIREFOLD_FLIP_LONG;
        o.signature = 1;
        call whole;
        impose_to(whole, in, dir + "/all.pdf", o);
        ASSERT_EQ(whole.status, QUIREFOLD_IMPOSE_OK) << whole.r.message;
        const std::vector<std::string> all = page_texts(dir + "/all.pdf");
        // The whole output holds every side, two per sheet.
        ASSERT_EQ(all.size(), static_cast<std::size_t>(2 * whole.r.sheets));
        EXPECT_EQ(whole.r.output_sides, 2 * whole.r.sheets);
        struct sides_case {
            const char* what;
            int sides, reverse;
        };
        const sides_case cases[] = {
            {"fronts", QUIREFOLD_SIDES_FRONTS, 0},
            {"backs", QUIREFOLD_SIDES_BACKS, 0},
            {"backs reversed", QUIREFOLD_SIDES_BACKS, 1},
            {"fronts reversed", QUIREFOLD_SIDES_FRONTS, 1},
            {"all reversed", QUIREFOLD_SIDES_ALL, 1},
        };
        for (const sides_case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<std::string> want;
            // Even indices are fronts. QUIREFOLD_SIDES_ALL keeps every side.
            for (std::size_t i = 0; i < all.size(); ++i)
                if (c.sides == QUIREFOLD_SIDES_ALL ||
                    (i % 2 == 0) == (c.sides == QUIREFOLD_SIDES_FRONTS))
                    want.push_back(all[i]);
            // The reversal runs over the selected sides. For example, two sheets with backs
            // reversed expect the whole file's sides 4 and then 2, counting from 1.
            if (c.reverse) std::reverse(want.begin(), want.end());
            // `p` copies `o`, so only the sides and the order differ from the whole run.
            quirefold_impose_options p = o;
            p.sides = c.sides;
            p.reverse = c.reverse;
            call k;
            impose_to(k, in, dir + "/part.pdf", p);
            ASSERT_EQ(k.status, QUIREFOLD_IMPOSE_OK) << k.r.message;
            EXPECT_EQ(k.r.output_sides, static_cast<int>(want.size()));
            EXPECT_EQ(page_texts(dir + "/part.pdf"), want);
            // The plan stays the whole book's.
            EXPECT_EQ(k.r.sheets, whole.r.sheets);
        }
    }
}

// ---- margins and marks on rendered sheets --------------------------------------------------

// A booklet rendered at 72 dpi, a pixel a point, with its plan and how a reader meets its faces.
struct rendered_booklet {
    std::vector<qft::gray_image> sides;
    std::vector<printed_sheet> sheets;
    std::vector<read_face> faces; // in reading order
    int columns = 0, rows = 0;
    double width = 0, height = 0;
    std::vector<std::string> warnings;
};

// The input is 612 x 792 pages drawn with `art`. The function imposes it, keeps the warnings and
// the plan, reads the faces as the layout is used, and renders every side at 72 dpi. Returning
// false lets callers skip checks that would index sides or faces that are not there.
bool make_rendered(const std::string& name, int pages, qft::page_art art,
                   const quirefold_impose_options& o, const layout_shape& shape,
                   rendered_booklet& b) {
    const std::string dir = qft::temp_dir();
    const std::string in = dir + "/" + name + "-in.pdf", out = dir + "/" + name + ".pdf";
    qft::write_file(in, qft::labelled_pdf(pages, 612, 792, art));
    call k;
    impose_to(k, in, out, o);
    EXPECT_EQ(k.status, QUIREFOLD_IMPOSE_OK) << k.r.message;
    if (k.status != QUIREFOLD_IMPOSE_OK) return false;
    for (int i = 0; i < k.r.warning_count; ++i) b.warnings.emplace_back(k.r.warnings[i]);
    b.sheets = qft::sheets_of(k.r, b.columns, b.rows);
    b.width = k.r.sheet_width;
    b.height = k.r.sheet_height;
    EXPECT_EQ(b.columns, shape.columns);
    EXPECT_EQ(b.rows, shape.rows);
    if (b.columns != shape.columns || b.rows != shape.rows) return false;
    const std::string folds = qft::folds_of(shape.name);
    // Unfolded layouts choose their paper's orientation themselves.
    const paper_setup setup =
        setup_of(b.columns, b.rows, folds.empty() ? b.width > b.height : shape.landscape,
                 o.flip == QUIREFOLD_FLIP_LONG, o.binding == QUIREFOLD_BINDING_RIGHT);
    std::string error;
    // Among unfolded shapes, the name decides the reading: "nup" is read side after side and any
    // other name as cut-stack piles.
    if (folds.empty() && std::string(shape.name) == "nup")
        b.faces = qft::read_sides(b.sheets, setup);
    else if (folds.empty())
        EXPECT_TRUE(qft::read_cut_stack(b.sheets, setup, b.faces, error)) << error;
    else
        EXPECT_TRUE(qft::read_book(b.sheets, setup, folds, b.faces, error)) << error;
    std::string err;
    EXPECT_TRUE(qft::render_pdf(out, 72, false, b.sides, &err)) << err;
    EXPECT_EQ(b.sides.size(), 2 * b.sheets.size());
    // The rendering must give one image per side, two per sheet, and the reading must have met at
    // least one face.
    return b.sides.size() == 2 * b.sheets.size() && !b.faces.empty();
}

// The edges of the cells on a side, in points (pixels) from the left or top: the folds lie on
// the paper's centre lines, so inner edges fall at even fractions of the sheet; `margin` only
// narrows the outer cells.
double edge_x(const rendered_booklet& b, int k, double margin) {
    // For example, octavo at 792 wide with margin 18 gives edges at 18, 198, 396, 594 and 774.
    // With margin 0 the outer edges are the paper's own.
    return k == 0 ? margin : k == b.columns ? b.width - margin : k * b.width / b.columns;
}
double edge_y(const rendered_booklet& b, int k, double margin) {
    return k == 0 ? margin : k == b.rows ? b.height - margin : k * b.height / b.rows;
}

// A cell's rectangle on its side, from the top left.
qft::rectf cell_rect(const rendered_booklet& b, int cell, double margin) {
    // Cells are numbered row by row from the top left, as the plan's sides list them.
    const int column = cell % b.columns, row = cell / b.columns;
    const double x = edge_x(b, column, margin), y = edge_y(b, row, margin);
    return {x, y, edge_x(b, column + 1, margin) - x, edge_y(b, row + 1, margin) - y};
}

const qft::gray_image& side_image(const rendered_booklet& b, const read_face& f) {
    // The image index uses the same 2 x sheet + side order as the rendering.
    return b.sides[static_cast<std::size_t>(2 * f.sheet + f.side)];
}

// The sheets of each signature, as the plan numbers them.
std::vector<int> sheets_per_signature(const rendered_booklet& b) {
    // The list grows to the highest signature number seen and counts each sheet under its number,
    // counting from 1. For example, sheets numbered 1, 2, 2, 3, 3 give {1,2,2}.
    std::vector<int> sizes;
    for (const printed_sheet& s : b.sheets) {
        if (static_cast<int>(sizes.size()) < s.signature)
            sizes.resize(static_cast<std::size_t>(s.signature));
        ++sizes[static_cast<std::size_t>(s.signature - 1)];
    }
    return sizes;
}

// The turn of the cell a face was printed in.
int turn_of(const rendered_booklet& b, const read_face& f) {
    const printed_sheet& sheet = b.sheets[static_cast<std::size_t>(f.sheet)];
    return (f.side ? sheet.back : sheet.front)[static_cast<std::size_t>(f.cell)].turn;
}

// A pixel darker than 128 counts as ink. The 1.5-pixel tolerance covers edges that fall between
// pixels.
constexpr int dark = 128;
constexpr double pixel = 1.5; // edges fall between pixels

// Each page's ink against the cell less the edge margins as its reader sees them: the spine
// side of a recto at the left (right with right binding), of a verso at the right; the head at
// the top, or at the bottom of a turned cell. Pages are filled black, so the ink is the page.
void expect_edge_margins(const rendered_booklet& b, bool folded, bool right) {
    // These values must match set_edge_margins.
    const double spine = 24, fore_edge = 6, head = 12, tail = 36;
    for (std::size_t i = 0; i < b.faces.size(); ++i) {
        const read_face& f = b.faces[i];
        SCOPED_TRACE("page " + std::to_string(f.page) + " on side " +
                     std::to_string(2 * f.sheet + f.side + 1) + ", cell " + std::to_string(f.cell));
        // The whole cell, with no sheet margin, is searched for the page's ink.
        const qft::rectf cell = cell_rect(b, f.cell, 0);
        const qft::rectf ink = qft::ink_box(side_image(b, f), cell, dark);
        // A blank face must leave its cell without ink.
        if (f.page == 0) {
            EXPECT_EQ(ink.w, 0);
            continue;
        }
        // In a folded book the reader meets the face lying up first, a recto; an unfolded
        // sheet's front is the recto of its leaf.
        const bool recto = folded ? i % 2 == 0 : f.side == 0;
        // A recto's spine is on the left under left binding, and a verso's spine is on the left
        // under right binding.
        const bool spine_left = recto != right;
        double left = spine_left ? spine : fore_edge;
        double rgt = spine_left ? fore_edge : spine;
        double top = head, bottom = tail;
        // A turned cell shows its page upside down on the sheet, so the margins swap sides both
        // across and down.
        if (turn_of(b, f) == 180) {
            std::swap(left, rgt);
            std::swap(top, bottom);
        }
        // The page is scaled to fit what the margins leave, keeping 612:792, and centred there.
        // For example, a 306 x 396 cell with the spine on the left leaves 276 x 348. The scale is
        // min(0.451, 0.439) = 0.439, giving a page of 268.9 x 348 whose left edge sits 24 + 3.5
        // points in.
        const double aw = cell.w - left - rgt, ah = cell.h - top - bottom;
        const double scale = std::min(aw / 612, ah / 792);
        const double pw = 612 * scale, ph = 792 * scale;
        EXPECT_NEAR(ink.x, cell.x + left + (aw - pw) / 2, pixel);
        EXPECT_NEAR(ink.y, cell.y + top + (ah - ph) / 2, pixel);
        EXPECT_NEAR(ink.w, pw, pixel);
        EXPECT_NEAR(ink.h, ph, pixel);
    }
}

// Asymmetric values, so a margin applied to the wrong edge moves the ink measurably. They must
// match expect_edge_margins.
void set_edge_margins(quirefold_impose_options& o) {
    o.spine_margin = 24;
    o.fore_edge_margin = 6;
    o.head_margin = 12;
    o.tail_margin = 36;
}

TEST(FoldedBooklets, EdgeMarginsInsetEachPageOnItsReadersEdges) {
    if (!qft::have_tool("pdftoppm")) GTEST_SKIP() << "no pdftoppm";
    for (const layout_shape& shape : shapes) {
        for (const bool right : {false, true}) {
            for (const bool flip_long : {false, true}) {
                SCOPED_TRACE(std::string(shape.name) + (right ? ", right" : ", left") +
                             (flip_long ? ", long flip" : ", short flip"));
                quirefold_impose_options o = defaults();
                o.fold = shape.fold;
                o.binding = right ? QUIREFOLD_BINDING_RIGHT : QUIREFOLD_BINDING_LEFT;
                o.flip = flip_long ? QUIREFOLD_FLIP_LONG : QUIREFOLD_FLIP_SHORT;
                set_edge_margins(o);
                // 3 x per_sheet - 3 pages take 3 sheets, so signatures of 2 sheets give one of 2
                // and one of 1, with nested leaves and a last signature that is short.
                o.signature = 2;
                const int per_sheet = 2 * shape.columns * shape.rows;
                rendered_booklet b;
                // When make_rendered fails, its own EXPECTs have reported the problem, and the
                // margin check is skipped for that combination.
                if (make_rendered("margins", 3 * per_sheet - 3, qft::page_art::filled, o, shape, b))
                    expect_edge_margins(b, true, right);
            }
        }
    }
}

TEST(FoldedBooklets, EdgeMarginsOnUnfoldedLayouts) {
    if (!qft::have_tool("pdftoppm")) GTEST_SKIP() << "no pdftoppm";
    for (const bool cut : {false, true}) {
        for (const bool flip_long : {false, true}) {
            SCOPED_TRACE(std::string(cut ? "cut-stack" : "nup") +
                         (flip_long ? ", long flip" : ", short flip"));
            quirefold_impose_options o = defaults();
            (cut ? o.cut_stack_columns : o.nup_columns) = 2;
            (cut ? o.cut_stack_rows : o.nup_rows) = 2;
            o.flip = flip_long ? QUIREFOLD_FLIP_LONG : QUIREFOLD_FLIP_SHORT;
            set_edge_margins(o);
            rendered_booklet b;
            // The shape's name picks the reading in make_rendered. Its landscape flag is unused
            // when folds_of gives no folds for that name.
            if (make_rendered("margins", 13, qft::page_art::filled, o,
                              {QUIREFOLD_FOLD_FOLIO, cut ? "cut-stack" : "nup", 2, 2, false}, b))
                expect_edge_margins(b, false, false);
        }
    }
}

TEST(FoldedBooklets, CreepMovesInnerLeavesTowardTheSpine) {
    if (!qft::have_tool("pdftoppm")) GTEST_SKIP() << "no pdftoppm";
    const double creep = 12;
    for (const layout_shape& shape : shapes) {
        for (const bool right : {false, true}) {
            SCOPED_TRACE(std::string(shape.name) + (right ? ", right" : ", left"));
            quirefold_impose_options o = defaults();
            o.fold = shape.fold;
            o.binding = right ? QUIREFOLD_BINDING_RIGHT : QUIREFOLD_BINDING_LEFT;
            o.signature = 2;
            const int per_sheet = 2 * shape.columns * shape.rows;
            // 3 x per_sheet - 1 pages take 3 sheets, so signature 2 gives signatures of 2 and 1
            // sheets.
            const int pages = 3 * per_sheet - 1; // signatures of 2 sheets and of 1
            rendered_booklet flat, crept;
            if (!make_rendered("flat", pages, qft::page_art::filled, o, shape, flat)) continue;
            o.creep = creep;
            if (!make_rendered("crept", pages, qft::page_art::filled, o, shape, crept)) continue;
            // Creep must shift ink only: the same pages must be met in the same order from the
            // same cells, or the flat and crept images would not be comparable.
            ASSERT_EQ(qft::describe(flat.faces), qft::describe(crept.faces));
            std::size_t first = 0;
            for (const int sheets : sheets_per_signature(crept)) {
                // The leaves of a folded signature, top to bottom, pair up around the spine:
                // the first with the last, and so on; the middle pair lies innermost.
                const int leaves = sheets * per_sheet / 2;
                for (int face = 0; face < 2 * leaves; ++face) {
                    const read_face& f = crept.faces[first + static_cast<std::size_t>(face)];
                    if (f.page == 0) continue;
                    SCOPED_TRACE("page " + std::to_string(f.page));
                    const int leaf = face / 2;
                    const int depth = std::min(leaf, leaves - 1 - leaf);
                    // The shift grows linearly from 0 on the outermost pair to the full creep on
                    // the innermost. For example, folio with 2 sheets has 4 leaves, and leaves 1
                    // and 2 move 12. Octavo with 2 sheets has 16 leaves, so leaf 1 moves 12/7,
                    // about 1.71, and leaf 7 moves 12. A lone folio sheet of 2 leaves does not
                    // move.
                    const double shift = leaves > 2 ? creep * depth / (leaves / 2 - 1) : 0.0;
                    // Even faces in the signature are rectos. Under right binding their spine is
                    // on the right.
                    const bool spine_left = (face % 2 == 0) != right;
                    // A turned cell puts the reader's spine side on the opposite side of the
                    // sheet.
                    const bool spine_on_sheet_left = spine_left != (turn_of(crept, f) == 180);
                    const qft::rectf cell = cell_rect(crept, f.cell, 0);
                    const qft::rectf before = qft::ink_box(side_image(flat, f), cell, dark);
                    const qft::rectf after = qft::ink_box(side_image(crept, f), cell, dark);
                    // The fore-edge side of the ink moves by the shift, toward the spine.
                    if (spine_on_sheet_left)
                        EXPECT_NEAR(after.x + after.w, before.x + before.w - shift, pixel);
                    else
                        EXPECT_NEAR(after.x, before.x + shift, pixel);
                }
                // Signatures follow one another in the reading, so the next one begins after this
                // one's faces.
                first += static_cast<std::size_t>(2 * leaves);
            }
        }
    }
}

// Pages drawn empty leave only the marks as ink. The page count fills exactly one sheet.
TEST(FoldedBooklets, CropMarksContinueCellEdgesInTheMarginOnly) {
    if (!qft::have_tool("pdftoppm")) GTEST_SKIP() << "no pdftoppm";
    const double margin = 18;
    for (const layout_shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        quirefold_impose_options o = defaults();
        o.fold = shape.fold;
        o.marks = QUIREFOLD_MARK_CROP;
        o.margin = margin;
        rendered_booklet b;
        if (!make_rendered("crop", 2 * shape.columns * shape.rows, qft::page_art::empty, o, shape, b))
            continue;
        // Given a margin, crop marks must plan without the warning that
        // CropMarksWithoutAMarginWarn expects when there is none.
        EXPECT_EQ(b.warnings, std::vector<std::string>{});
        for (std::size_t s = 0; s < b.sides.size(); ++s) {
            SCOPED_TRACE("side " + std::to_string(s + 1));
            const qft::gray_image& img = b.sides[s];
            // Nothing over the pages.
            const qft::rectf inside{margin + 1, margin + 1, b.width - 2 * margin - 2,
                                    b.height - 2 * margin - 2};
            EXPECT_EQ(qft::ink_box(img, inside, dark).w, 0);
            // A mark in the margin beyond each end of every cell edge.
            for (int k = 0; k <= b.columns; ++k) {
                const double x = edge_x(b, k, margin);
                EXPECT_GT(qft::ink_box(img, {x - pixel, 0, 2 * pixel, margin - 1}, dark).h, 0)
                    << "top, x " << x;
                EXPECT_GT(qft::ink_box(
                              img, {x - pixel, b.height - margin + 1, 2 * pixel, margin - 1}, dark)
                              .h,
                          0)
                    << "bottom, x " << x;
            }
            for (int k = 0; k <= b.rows; ++k) {
                const double y = edge_y(b, k, margin);
                EXPECT_GT(qft::ink_box(img, {0, y - pixel, margin - 1, 2 * pixel}, dark).w, 0)
                    << "left, y " << y;
                EXPECT_GT(qft::ink_box(
                              img, {b.width - margin + 1, y - pixel, margin - 1, 2 * pixel}, dark)
                              .w,
                          0)
                    << "right, y " << y;
            }
        }
    }
}

TEST(FoldedBooklets, FoldMarksAtBothEndsOfEveryFoldLine) {
    if (!qft::have_tool("pdftoppm")) GTEST_SKIP() << "no pdftoppm";
    const double margin = 18;
    for (const layout_shape& shape : shapes) {
        for (const bool right : {false, true}) {
            SCOPED_TRACE(std::string(shape.name) + (right ? ", right" : ", left"));
            quirefold_impose_options o = defaults();
            o.fold = shape.fold;
            o.binding = right ? QUIREFOLD_BINDING_RIGHT : QUIREFOLD_BINDING_LEFT;
            o.marks = QUIREFOLD_MARK_FOLD;
            o.margin = margin;
            rendered_booklet b;
            // Empty pages keep the sheet's only ink to the marks. Only the first side is examined.
            if (!make_rendered("foldmarks", 3, qft::page_art::empty, o, shape, b)) continue;
            const std::string folds = qft::folds_of(shape.name);
            // The lines come from the simulator in cell units, and edge_x and edge_y with margin 0
            // turn them into points on the sheet.
            const auto lines =
                qft::fold_lines(setup_of(b.columns, b.rows, shape.landscape, false, right), folds);
            const qft::gray_image& img = b.sides[0];
            auto top_and_bottom = [&](double x) {
                return qft::ink_box(img, {x - pixel, 0, 2 * pixel, margin - 1}, dark).h > 0 &&
                       qft::ink_box(img, {x - pixel, b.height - margin + 1, 2 * pixel, margin - 1},
                                    dark)
                               .h > 0;
            };
            auto left_and_right = [&](double y) {
                return qft::ink_box(img, {0, y - pixel, margin - 1, 2 * pixel}, dark).w > 0 &&
                       qft::ink_box(img, {b.width - margin + 1, y - pixel, margin - 1, 2 * pixel},
                                    dark)
                               .w > 0;
            };
            for (std::size_t i = 0; i < folds.size(); ++i) {
                for (const int at : lines[i]) {
                    if (folds[i] == 'V') {
                        EXPECT_TRUE(top_and_bottom(edge_x(b, at, 0))) << "fold " << i + 1;
                    } else {
                        EXPECT_TRUE(left_and_right(edge_y(b, at, 0))) << "fold " << i + 1;
                    }
                }
            }
            // The sheet's own edges are no folds.
            EXPECT_FALSE(top_and_bottom(margin));
            EXPECT_FALSE(top_and_bottom(b.width - margin));
            EXPECT_FALSE(left_and_right(margin));
            EXPECT_FALSE(left_and_right(b.height - margin));
        }
    }
}

// The defaults' margin is used, and only planning is needed, since the warning is part of the
// plan.
TEST(FoldedBooklets, CropMarksWithoutAMarginWarn) {
    for (const layout_shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        quirefold_impose_options o = defaults();
        o.fold = shape.fold;
        o.marks = QUIREFOLD_MARK_CROP;
        call k;
        plan_of(k, qft::simple_pdf(5), o);
        ASSERT_EQ(k.status, QUIREFOLD_IMPOSE_OK) << k.r.message;
        bool warned = false;
        for (int i = 0; i < k.r.warning_count; ++i)
            warned = warned || std::strstr(k.r.warnings[i], "crop") != nullptr;
        EXPECT_TRUE(warned);
    }
}

// The spine between two faces printed side by side on one side of a sheet: its x, and the
// band of the cells' row. False when they are not neighbours on one side.
bool spine_between(const rendered_booklet& b, const read_face& a, const read_face& c, double& x,
                   qft::rectf& row) {
    // Two faces are neighbours when they sit on the same sheet, side and row, in adjacent columns.
    // x is the left edge of the right-hand cell, their shared edge, and the band spans the sheet's
    // full width at the cells' height.
    if (a.sheet != c.sheet || a.side != c.side || a.cell / b.columns != c.cell / b.columns ||
        std::abs(a.cell - c.cell) != 1)
        return false;
    const qft::rectf ra = cell_rect(b, a.cell, 0), rc = cell_rect(b, c.cell, 0);
    x = std::max(ra.x, rc.x);
    row = {0, ra.y, b.width, ra.h};
    return true;
}

// Whether any side other than `keep` (side indices) carries ink.
void expect_other_sides_blank(const rendered_booklet& b, const std::vector<std::size_t>& keep) {
    // Fails for each side not listed in `keep` that carries any ink.
    for (std::size_t s = 0; s < b.sides.size(); ++s) {
        if (std::find(keep.begin(), keep.end(), s) != keep.end()) continue;
        EXPECT_EQ(qft::ink_box(b.sides[s], qft::whole(b.sides[s]), dark).w, 0)
            << "ink on side " << s + 1;
    }
}

// Collation marks on a book of signatures of 1, 2, 2 and 2 sheets.
void check_collation(const layout_shape& shape, bool right) {
    // "1,2" makes the first signature one sheet and every later one two sheets. 7 x per_sheet - 1
    // pages take 7 sheets: 1 + 2 + 2 + 2.
    SCOPED_TRACE(std::string(shape.name) + (right ? ", right" : ", left"));
    quirefold_impose_options o = defaults();
    o.fold = shape.fold;
    o.binding = right ? QUIREFOLD_BINDING_RIGHT : QUIREFOLD_BINDING_LEFT;
    o.marks = QUIREFOLD_MARK_COLLATION;
    o.signatures = "1,2";
    const int per_sheet = 2 * shape.columns * shape.rows;
    rendered_booklet b;
    if (!make_rendered("collation", 7 * per_sheet - 1, qft::page_art::empty, o, shape, b)) return;
    ASSERT_EQ(sheets_per_signature(b), (std::vector<int>{1, 2, 2, 2}));
    std::vector<std::size_t> marked;
    std::size_t first = 0;
    double first_step = -1, block = 0;
    int g = 0;
    for (const int sheets : sheets_per_signature(b)) {
        SCOPED_TRACE("signature " + std::to_string(g + 1));
        // The signature's last face is its first plus all the faces of its sheets, minus one.
        const std::size_t last = first + static_cast<std::size_t>(sheets * per_sheet) - 1;
        ASSERT_LT(last, b.faces.size());
        // The signature's outside: its first and last pages, the spine between them.
        const read_face& a = b.faces[first];
        const read_face& z = b.faces[last];
        double x = 0;
        qft::rectf row;
        // Folded, a signature's first and last pages lie side by side across its spine on the
        // outside, where the block must straddle that spine.
        ASSERT_TRUE(spine_between(b, a, z, x, row)) << "first and last page apart";
        const qft::gray_image& img = side_image(b, a);
        marked.push_back(static_cast<std::size_t>(2 * a.sheet + a.side));
        const qft::rectf ink = qft::ink_box(img, row, dark);
        ASSERT_GT(ink.w, 0) << "no block";
        EXPECT_LT(ink.x, x);
        EXPECT_GT(ink.x + ink.w, x);
        // From the head of the page, which is at the bottom of a turned cell.
        const double from_head =
            turn_of(b, a) == 180 ? row.y + row.h - (ink.y + ink.h) : ink.y - row.y;
        if (g == 0) {
            first_step = from_head;
            block = ink.h;
        } else {
            EXPECT_NEAR(ink.h, block, pixel);
            // Each later block must have the first block's height and start exactly g heights
            // further down. For example, a 10-point block first at 0 gives the fourth signature's
            // block at 30.
            EXPECT_NEAR(from_head, first_step + g * block, pixel);
        }
        first = last + 1;
        ++g;
    }
    expect_other_sides_blank(b, marked);
}

TEST(FoldedBooklets, CollationBlocksStepDownTheSpinesOfTheSignatures) {
    if (!qft::have_tool("pdftoppm")) GTEST_SKIP() << "no pdftoppm";
    for (const layout_shape& shape : shapes)
        for (const bool right : {false, true}) check_collation(shape, right);
}

// Sewing stations (0: the default, 3) on a book of signatures of 2, 2 and 1 sheets.
void check_sewing(const layout_shape& shape, int stations) {
    // With stations 0, the option is left as the defaults give it, and 3 runs are expected. 5 x
    // per_sheet - 2 pages take 5 sheets, which signature 2 splits into 2, 2 and 1.
    SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(stations) + " stations");
    const double head = 20, tail = 40;
    quirefold_impose_options o = defaults();
    o.fold = shape.fold;
    o.marks = QUIREFOLD_MARK_SEWING;
    if (stations) o.sewing_stations = stations;
    o.head_margin = head;
    o.tail_margin = tail;
    o.signature = 2;
    const int per_sheet = 2 * shape.columns * shape.rows;
    const int want = stations ? stations : 3;
    rendered_booklet b;
    if (!make_rendered("sewing", 5 * per_sheet - 2, qft::page_art::empty, o, shape, b)) return;
    ASSERT_EQ(sheets_per_signature(b), (std::vector<int>{2, 2, 1}));
    std::vector<std::size_t> marked;
    std::size_t first = 0;
    for (const int sheets : sheets_per_signature(b)) {
        const std::size_t n = static_cast<std::size_t>(sheets * per_sheet);
        SCOPED_TRACE("signature from page " + std::to_string(first + 1));
        // The centre spread: the signature's middle two pages, side by side on one side.
        const read_face& a = b.faces[first + n / 2 - 1];
        const read_face& c = b.faces[first + n / 2];
        double x = 0;
        qft::rectf row;
        ASSERT_TRUE(spine_between(b, a, c, x, row)) << "centre spread apart";
        const qft::gray_image& img = side_image(b, a);
        marked.push_back(static_cast<std::size_t>(2 * a.sheet + a.side));
        // Runs of ink down the spine.
        std::vector<std::pair<int, int>> runs;
        // Each pixel row of the band is probed in a 3-point strip around the spine. Consecutive
        // inked rows join into one run, from its first row to its last.
        for (int y = static_cast<int>(row.y); y < static_cast<int>(row.y + row.h); ++y) {
            const bool inked =
                qft::ink_box(img, {x - pixel, static_cast<double>(y), 2 * pixel, 1}, dark).w > 0;
            if (inked && (runs.empty() || runs.back().second != y - 1))
                runs.emplace_back(y, y);
            else if (inked)
                runs.back().second = y;
        }
        ASSERT_EQ(runs.size(), static_cast<std::size_t>(want));
        const bool turned = turn_of(b, a) == 180;
        // The stations must keep to the page's head and tail margins, which swap ends on a turned
        // cell.
        const double top_limit = row.y + (turned ? tail : head);
        const double bottom_limit = row.y + row.h - (turned ? head : tail);
        EXPECT_GE(runs.front().first, top_limit - pixel);
        EXPECT_LE(runs.back().second + 1, bottom_limit + pixel);
        // The stations must be evenly spaced: each gap between run starts must match the one
        // before it.
        for (std::size_t i = 2; i < runs.size(); ++i)
            EXPECT_NEAR(runs[i].first - runs[i - 1].first, runs[i - 1].first - runs[i - 2].first,
                        pixel);
        // The side's only ink: short marks across the spine.
        const qft::rectf ink = qft::ink_box(img, whole(img), dark);
        EXPECT_LT(ink.x, x);
        EXPECT_GT(ink.x + ink.w, x);
        EXPECT_LT(ink.w, 24.0) << "marks are short";
        first += n;
    }
    // The signatures together must account for every face that was read.
    EXPECT_EQ(first, b.faces.size());
    expect_other_sides_blank(b, marked);
}

TEST(FoldedBooklets, SewingStationsOnTheSpineOfEachCentreSpread) {
    if (!qft::have_tool("pdftoppm")) GTEST_SKIP() << "no pdftoppm";
    // 0 leaves the station count to the defaults. 5 sets it explicitly.
    for (const layout_shape& shape : shapes)
        for (const int stations : {0, 5}) check_sewing(shape, stations);
}

} // namespace
