// Annotations that print: which ones are read and how they are placed, and booklets of forms
// and comments checked with real readers against the input as it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/annots.h"
#include "quirefold.h"
#include "quirefold_impose.h"
#include "render.h"
#include "testutil.h"

namespace {

// ---- reading -------------------------------------------------------------------------------

constexpr const char* appearance_10x10 = "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>";

// Catalog 1, pages 2, the page 3 with `annots` as its /Annots value, then the objects from
// number 4 on. Object 4 is always a 10 × 10 appearance stream.
qf::doc annotated_page(const std::string& annots, const std::vector<std::string>& more = {}) {
    // Bodies are numbered from 1 in this order. The page's /Annots value is spliced in as raw
    // text, so callers can pass an inline array or a reference such as "5 0 R". Object 4 fills its
    // 10 × 10 box, which gives every appearance that points at it something visible to draw.
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots " + annots + " >>",
        qft::stream_body("0 0 10 10 re f", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]")};
    // The first entry of `more` becomes object 5, which is why the cases refer to "5 0 R" for
    // flags, appearance dictionaries and forms they add.
    bodies.insert(bodies.end(), more.begin(), more.end());
    qf::doc d;
    // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions that
    // return void. A failed load is recorded and the half-filled document is still returned, so
    // the caller's own checks fail too.
    EXPECT_EQ(qft::load(qft::make_pdf(bodies), d), 0);
    return d;
}

// Reads only the first page, with a fresh memo on each call, so nothing carries over from one
// document to the next.
qf::page_annotations read_page(const qf::doc& d) {
    const qf::obj* page = qf::find_obj(d, d.pages.at(0).obj_num);
    EXPECT_NE(page, nullptr);
    qf::annotation_memo memo;
    // When the page is missing, the expectation above has already failed. An empty result keeps
    // the caller's size checks failing instead of dereferencing null.
    return page ? qf::printed_annotations(d, *page, memo) : qf::page_annotations{};
}

// Checks what `printed_annotations` does with each kind of annotation. Three outcomes matter:
// drawn; skipped quietly (drawn 0, unusable 0); or counted as an annotation that should print but
// cannot be drawn (unusable 1). The /F values follow the PDF flag bits: 4 is Print, 2 is Hidden
// and 32 is NoView. So 28 (4 + 8 + 16) still prints, and 6 (4 + 2) is hidden.
TEST(PrintedAnnotations, WhichOnesPrint) {
    struct which_case {
        const char* what;
        std::string annot; // one annotation dictionary, on the page's /Annots
        std::vector<std::string> more;
        // Expected size of `drawn` for the one annotation: 0 or 1.
        std::size_t drawn;
        // Expected count of annotations that should print but have nothing usable to draw.
        int unusable;
    };
    // A 50 × 50 rectangle at (10, 10) with object 4 as the normal appearance, shared by the cases
    // that only vary flags or subtype.
    const std::string ap = " /Rect [10 10 60 60] /AP << /N 4 0 R >>";
    // Pop-ups and links carrying the Print flag are still not drawn. In "flags by reference" the
    // extra body "4" makes object 5 the integer 4. A zero-width rectangle ([5 5 5 9]) and an /AS
    // naming a state with no appearance are skipped without being counted. States without /AS, a
    // non-stream appearance and a form without /BBox are counted as unusable. In the last case /F
    // 4 appears only inside a string and a comment, so the annotation has no flags and does not
    // print.
    const which_case cases[] = {
        {"print flag", "<< /Subtype /FreeText /F 4" + ap + " >>", {}, 1, 0},
        {"print and other flags", "<< /Subtype /Stamp /F 28" + ap + " >>", {}, 1, 0},
        {"hidden", "<< /Subtype /FreeText /F 6" + ap + " >>", {}, 0, 0},
        {"no print flag", "<< /Subtype /FreeText /F 32" + ap + " >>", {}, 0, 0},
        {"no flags at all", "<< /Subtype /Square" + ap + " >>", {}, 0, 0},
        {"pop-up", "<< /Subtype /Popup /F 4" + ap + " >>", {}, 0, 0},
        {"link", "<< /Subtype /Link /F 4" + ap + " >>", {}, 0, 0},
        {"flags by reference", "<< /Subtype /Ink /F 5 0 R" + ap + " >>", {"4"}, 1, 0},
        {"no appearance", "<< /Subtype /FreeText /F 4 /Rect [0 0 9 9] >>", {}, 0, 1},
        {"no rectangle", "<< /Subtype /FreeText /F 4 /AP << /N 4 0 R >> >>", {}, 0, 1},
        {"empty rectangle",
         "<< /Subtype /FreeText /F 4 /Rect [5 5 5 9] /AP << /N 4 0 R >> >>",
         {},
         0,
         0},
        {"state that /AS names",
         "<< /Subtype /Widget /F 4 /Rect [0 0 9 9] /AS /On /AP << /N << /On 4 0 R >> >> >>",
         {},
         1,
         0},
        {"state without an appearance: nothing shows",
         "<< /Subtype /Widget /F 4 /Rect [0 0 9 9] /AS /Off /AP << /N << /On 4 0 R >> >> >>",
         {},
         0,
         0},
        {"states without /AS",
         "<< /Subtype /Widget /F 4 /Rect [0 0 9 9] /AP << /N << /On 4 0 R >> >> >>",
         {},
         0,
         1},
        {"appearance dictionary by reference",
         "<< /Subtype /Widget /F 4 /Rect [0 0 9 9] /AS /On /AP 5 0 R >>",
         {"<< /N << /On 4 0 R >> >>"},
         1,
         0},
        {"appearance that is no stream",
         "<< /Subtype /FreeText /F 4 /Rect [0 0 9 9] /AP << /N 5 0 R >> >>",
         {"<< /BBox [0 0 1 1] >>"},
         0,
         1},
        {"appearance without /BBox",
         "<< /Subtype /FreeText /F 4 /Rect [0 0 9 9] /AP << /N 5 0 R >> >>",
         {qft::stream_body("", "/Subtype /Form")},
         0,
         1},
        {"keys in strings and comments are no keys",
         "<< /Contents (/F 4) % /F 4\n /Subtype /FreeText" + ap + " >>",
         {},
         0,
         0},
    };
    // Each case builds its own one-page document, so one case's objects cannot leak into
    // another's.
    for (const which_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Brackets turn the single dictionary into a one-element /Annots array.
        const qf::doc d = annotated_page("[" + c.annot + "]", c.more);
        const qf::page_annotations got = read_page(d);
        EXPECT_EQ(got.drawn.size(), c.drawn);
        EXPECT_EQ(got.unusable, c.unusable);
    }
}

// The page's /Annots is object 5, an array that mixes references and a direct dictionary. The
// rectangles are 20, 10 and 30 wide, and the appearance box is 10 wide, so the x scale `a` of each
// drawn entry identifies which annotation it is: 2, 1 and 3.
TEST(PrintedAnnotations, AnnotsByReferenceInOrder) {
    const std::string print = "/Subtype /FreeText /F 4 /AP << /N 4 0 R >>";
    const qf::doc d =
        annotated_page("5 0 R", {"[6 0 R << " + print + " /Rect [0 0 10 10] >> 7 0 R]",
                                 "<< " + print + " /Rect [0 0 20 20] >>",
                                 "<< " + print + " /Rect [0 0 30 30] >>"});
    const qf::page_annotations got = read_page(d);
    // Three entries, in array order, prove that references inside a referenced array are followed
    // and that order is kept.
    ASSERT_EQ(got.drawn.size(), 3u);
    EXPECT_DOUBLE_EQ(got.drawn[0].a, 2);
    EXPECT_DOUBLE_EQ(got.drawn[1].a, 1);
    EXPECT_DOUBLE_EQ(got.drawn[2].a, 3);
}

// Pages 1 and 2 both point at array object 6, which lists annotation 7 twice. Page 3 lists 7 once
// in its own array. All three pages are read through one memo, and each page must still get its
// full list.
TEST(PrintedAnnotations, SharedArraysAndAnnotationsAreReadOncePerDocument) {
    // Two pages share one /Annots array that lists one annotation twice; a third page lists
    // it again on its own.
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots ";
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        page + "6 0 R >>",
        page + "6 0 R >>",
        page + "[7 0 R] >>",
        "[7 0 R 7 0 R]",
        "<< /Subtype /FreeText /F 4 /Rect [0 0 20 20] /AP << /N 8 0 R >> >>",
        qft::stream_body("", "/Subtype /Form /BBox [0 0 10 10]")};
    qf::doc d;
    ASSERT_EQ(qft::load(qft::make_pdf(bodies), d), 0);
    // One memo across all three calls, unlike read_page, which makes a new one each time.
    qf::annotation_memo memo;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const qf::page_annotations got =
            qf::printed_annotations(d, *qf::find_obj(d, d.pages.at(i).obj_num), memo);
        // The duplicate listing in the shared array gives two drawn entries on the first two
        // pages. Page 3 has one.
        ASSERT_EQ(got.drawn.size(), i < 2 ? 2u : 1u);
        // Every entry points at appearance stream 8, whose 10-wide box is fitted into the 20-wide
        // rectangle, hence a = 2.
        EXPECT_EQ(got.drawn[0].appearance, 8);
        EXPECT_DOUBLE_EQ(got.drawn[0].a, 2);
    }
}

// The expected a, d (scale) and e, f (move) map the appearance's box, after its own /Matrix, onto
// /Rect. For "scaled and moved", the 100 × 50 box at (10, 10) goes into a 50 × 25 rectangle at (0,
// 0): the scale is 0.5, and e = f = 0 − 10 × 0.5 = −5. For "matrix that moves", the box moves to
// 5..15 × 7..17 and the scale is 2, so e = −10 and f = −14. b and c stay 0 even when /Matrix turns
// the form, so a..f hold only the fitting.
TEST(PrintedAnnotations, AppearanceFittedToItsRectangle) {
    struct fit_case {
        const char* what;
        std::string form_keys; // /BBox and /Matrix of the appearance
        std::string rect;
        double a, d, e, f;
    };
    const fit_case cases[] = {
        {"same size", "/BBox [0 0 50 20]", "[100 200 150 220]", 1, 1, 100, 200},
        {"scaled and moved", "/BBox [10 10 110 60]", "[0 0 50 25]", 0.5, 0.5, -5, -5},
        {"corners in any order", "/BBox [110 60 10 10]", "[50 25 0 0]", 0.5, 0.5, -5, -5},
        // Turned a quarter by its /Matrix: the box spans x -50..0 and y 0..100.
        {"turned by its matrix", "/BBox [0 0 100 50] /Matrix [0 1 -1 0 0 0]", "[200 300 250 400]",
         1, 1, 250, 300},
        {"matrix that moves", "/BBox [0 0 10 10] /Matrix [1 0 0 1 5 7]", "[0 0 20 20]", 2, 2, -10,
         -14},
    };
    // In every case the appearance is object 5 and the annotation is the page's only entry.
    for (const fit_case& c : cases) {
        SCOPED_TRACE(c.what);
        const qf::doc d = annotated_page("[<< /Subtype /FreeText /F 4 /Rect " + c.rect +
                                             " /AP << /N 5 0 R >> >>]",
                                         {qft::stream_body("", "/Subtype /Form " + c.form_keys)});
        const qf::page_annotations got = read_page(d);
        ASSERT_EQ(got.drawn.size(), 1u);
        const qf::printed_annotation& p = got.drawn[0];
        // `appearance` is the object number of the form that is drawn.
        EXPECT_EQ(p.appearance, 5);
        // A 1e-9 tolerance absorbs rounding in the fitting arithmetic.
        EXPECT_NEAR(p.a, c.a, 1e-9);
        EXPECT_NEAR(p.b, 0, 1e-9);
        EXPECT_NEAR(p.c, 0, 1e-9);
        EXPECT_NEAR(p.d, c.d, 1e-9);
        EXPECT_NEAR(p.e, c.e, 1e-9);
        EXPECT_NEAR(p.f, c.f, 1e-9);
    }
}

// A form that asks readers to make its fields' appearances, with text fields that have none.
std::string form_without_appearances(bool need_appearances) {
    // The widget keys shared by all four fields, each with the Print flag.
    const std::string widget = "/Subtype /Widget /F 4 ";
    // Builds the bodies in the same numbering as annotated_page. The empty fourth body keeps the
    // widgets at 5 to 8 and their parent field at 9. Ff 8192 is the text-field Password bit and
    // 4096 the Multiline bit. The doubled backslashes leave a PDF escaped newline and escaped
    // parentheses in the value. The form-wide /DA sets size 0, which asks for an automatic size.
    return qft::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 9 0 R 7 0 R 8 0 R] "
         "/NeedAppearances " +
             std::string(need_appearances ? "true" : "false") + " /DA (/Helv 0 Tf 0 g) >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [5 0 R 6 0 R 7 0 R 8 0 "
         "R] >>",
         "",
         "<< /FT /Tx " + widget +
             "/Rect [50 300 300 324] /V (Grace Hopper) /DA (/Helv 12 Tf 0 0 1 rg) >>",
         // A widget whose field, its parent, holds the type and the value (UTF-16).
         "<< " + widget + "/Parent 9 0 R /Rect [50 250 300 270] >>",
         "<< /FT /Tx " + widget + "/Ff 8192 /Rect [50 200 300 220] /V (secret) >>",
         "<< /FT /Tx " + widget +
             "/Ff 4096 /Rect [50 50 300 150] /V (First line\\nSecond \\(line\\)) /DA (/Helv 10 Tf) "
             ">>",
         "<< /FT /Tx /V <FEFF0043006F0062006F006C00202013> /Kids [6 0 R] >>"});
}

// Each field exercises a different source for its made appearance. The first has its own /DA (size
// 12, colour "0 0 1 rg"). The second takes its type and value from parent 9 and the form's /DA.
// The third is a password and shows only asterisks. The fourth is multiline with a /DA that has no
// colour.
TEST(PrintedAnnotations, TextFieldValuesDrawnWhereTheFormAsksForAppearances) {
    qf::doc d;
    ASSERT_EQ(qft::load(form_without_appearances(true), d), 0);
    const qf::page_annotations got = read_page(d);
    EXPECT_EQ(got.unusable, 0);
    ASSERT_EQ(got.drawn.size(), 4u);
    struct want {
        std::vector<std::string> lines;
        double size;
        std::string colour;
    };
    // The automatic size resolves to 12 for the 20-point-high fields, whose rectangles run
    // 250..270 and 200..220. The password "secret" shows as six asterisks. The multiline value
    // splits at its newline and loses its escapes. An empty `colour` means the /DA named none.
    const want wants[] = {{{"Grace Hopper"}, 12, "0 0 1 rg"},
                          {{"Cobol \x96"}, 12, "0 g"}, // auto: 20 points high
                          {{"******"}, 12, "0 g"},     // a password, as readers echo it
                          {{"First line", "Second (line)"}, 10, ""}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Appearance 0 marks an appearance the library made itself, not a stream in the file.
        EXPECT_EQ(got.drawn[i].appearance, 0);
        EXPECT_EQ(got.drawn[i].made.lines, wants[i].lines);
        EXPECT_DOUBLE_EQ(got.drawn[i].made.font_size, wants[i].size);
        EXPECT_EQ(got.drawn[i].made.colour, wants[i].colour);
    }
    // Without the form's request the fields have no appearance to draw.
    qf::doc plain;
    ASSERT_EQ(qft::load(form_without_appearances(false), plain), 0);
    const qf::page_annotations none = read_page(plain);
    EXPECT_TRUE(none.drawn.empty());
    EXPECT_EQ(none.unusable, 4);
}

// Button widgets with no /AP, where the form asks readers to make appearances. A check box's
// default mark is the character 4, and a radio button's (Ff 32768, the Radio bit) is l. /MK /CA
// replaces the mark, and /MK /BC sets the border colour: three components give an RG operator,
// four give K. Push buttons (Ff 65536) are not made. An Off state is drawn only when there is a
// frame to show.
TEST(PrintedAnnotations, ButtonMarksMadeWhereTheFormAsksForAppearances) {
    struct button_case {
        const char* what;
        std::string widget; // keys of a /FT /Btn widget with the Print flag
        std::size_t drawn;
        std::vector<std::string> lines;
        std::string border;
    };
    // In "on by the field's value" there is no /AS, and /V /On turns the box on. In the last case
    // the /AP state dictionary is empty, which is treated as no appearance, so the mark is made as
    // if /AP were absent.
    const button_case cases[] = {
        {"check box on", "/AS /Yes", 1, {"4"}, ""},
        {"its own caption and border",
         "/AS /Yes /MK << /CA (8) /BC [1 0 0] /BG [1] >>",
         1,
         {"8"},
         "1 0 0 RG"},
        {"on by the field's value", "/V /On", 1, {"4"}, ""},
        {"radio button", "/Ff 32768 /AS /1", 1, {"l"}, ""},
        {"off: its frame only", "/AS /Off /MK << /BC [0 0 0 1] >>", 1, {}, "0 0 0 1 K"},
        {"off without a frame: nothing", "/AS /Off", 0, {}, ""},
        {"push button: not made", "/Ff 65536", 0, {}, ""},
        {"an empty state dictionary is no appearance",
         "/AS /Yes /AP << /N << /Yes << >> >> >>",
         1,
         {"4"},
         ""},
    };
    for (const button_case& c : cases) {
        SCOPED_TRACE(c.what);
        qf::doc d;
        ASSERT_EQ(
            qft::load(
                qft::make_pdf(
                    {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /NeedAppearances true >> >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [<< "
                     "/Subtype /Widget /FT /Btn /F 4 /Rect [10 10 30 30] " +
                         c.widget + " >>] >>"}),
                d),
            0);
        const qf::page_annotations got = read_page(d);
        ASSERT_EQ(got.drawn.size(), c.drawn);
        // Nothing drawn means there is no made appearance to inspect.
        if (c.drawn == 0) continue;
        EXPECT_EQ(got.drawn[0].made.lines, c.lines);
        EXPECT_EQ(got.drawn[0].made.border, c.border);
        // `symbol` is set exactly when there are mark characters to draw. An Off box with a frame
        // draws its border only.
        EXPECT_EQ(got.drawn[0].made.symbol, !c.lines.empty());
    }
}

// ---- booklets read back --------------------------------------------------------------------

using booklet = qft::imposed;

// Imposes `in` into `out` with the library's default options except for annotation mode,
// compression and sheet, and returns what qft::impose_file reports: status, message, warnings and
// plan.
booklet impose(const std::string& in, const std::string& out, int annotations, int compress = 1,
               const char* sheet = nullptr) {
    quirefold_impose_options o;
    quirefold_impose_options_init(&o);
    o.annotations = annotations;
    o.compress = compress;
    o.sheet = sheet;
    return qft::impose_file(in, out, o);
}

// Every booklet test that renders or reads back text needs all three tools.
bool have_readers() {
    return qft::have_tool("qpdf") && qft::have_tool("pdftoppm") && qft::have_tool("pdftotext");
}

// The planned slots of side s (0: first front, 1: its back, ...).
std::vector<quirefold_impose_slot> slots_of(const booklet& b, std::size_t s) {
    // Even `s` is a sheet's front and odd `s` its back, so s = 3 is the back of sheet 1. Left
    // comes before right, so the result can be indexed by half (0 or 1).
    const quirefold_impose_side& side = s % 2 ? b.plan[s / 2].back : b.plan[s / 2].front;
    return {side.left, side.right};
}

// The largest difference of grey between a cell of one grid and the same cell of the other.
double largest_cell_difference(const std::vector<double>& a, const std::vector<double>& b) {
    // Compares only over the shorter grid. Both grids are 24 × 32 in practice.
    double largest = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

// How far each slot of a booklet is from the reference rendering of its page: the largest
// difference of mean grey between the cells of 24 × 32 grids over both, 0 to 255. Cells are
// large enough to forgive rendering at two resolutions, small enough that one filled field or
// one comment changes a cell.
std::vector<double> slot_distances(const std::string& booklet_pdf, const booklet& b,
                                   const std::vector<qft::gray_image>& reference) {
    // The booklet renders at 60 dpi and the references at 100 dpi (see reference_pages). The grid
    // cells are coarse enough to hide that difference.
    constexpr double dpi = 60;
    std::vector<qft::gray_image> sides;
    EXPECT_TRUE(qft::render_pdf(booklet_pdf, dpi, false, sides));
    std::vector<double> distances;
    for (std::size_t s = 0; s < sides.size(); ++s) {
        for (const quirefold_impose_slot& sl : slots_of(b, s)) {
            // Page numbers are 1-based. A slot with page 0 holds no page and gets no distance.
            if (sl.page == 0) continue;
            // k converts points to pixels: 60 / 72 ≈ 0.833.
            const double k = dpi / 72;
            // PDF y grows upward from the bottom, while image rows grow downward. The slot's top
            // row is therefore h − (y + height) × k. For example, y = 100 and height = 300 put the
            // top at h − 333.3 pixels.
            const qft::rectf at{sl.x * k, sides[s].h - (sl.y + sl.height) * k, sl.width * k,
                                sl.height * k};
            // at() throws if a slot names a page beyond the reference, which fails the test
            // instead of reading past the end.
            const qft::gray_image& want = reference.at(static_cast<std::size_t>(sl.page) - 1);
            // The slot region of the side is compared with the whole reference page, each averaged
            // into the same 24 × 32 grid.
            distances.push_back(largest_cell_difference(
                qft::grid_of(sides[s], at, 24, 32), qft::grid_of(want, qft::whole(want), 24, 32)));
        }
    }
    return distances;
}

// One fixture file, and whether its reference rendering must let poppler make the appearances.
struct annotated_fixture {
    const char* file;
    // The form asks readers to make its appearances: poppler makes them as it renders the
    // input, where qpdf has none to flatten.
    bool made_by_reader;
};

// The input as it prints (printable annotations flattened into the pages, the rest hidden),
// or with no annotations at all.
std::vector<qft::gray_image> reference_pages(const annotated_fixture& f, bool printed) {
    // Three kinds of reference. Printed with appearances in the file: qpdf flattens the printable
    // annotations, then annotations are hidden while rendering. Printed with reader-made
    // appearances: the original renders with annotations shown. Not printed: the original renders
    // with annotations hidden.
    const std::string in = qft::fixture(f.file);
    std::string source = in;
    if (printed && !f.made_by_reader) {
        source = qft::temp_dir() + "/flattened.pdf";
        EXPECT_EQ(qft::run("qpdf --flatten-annotations=print " + in + " " + source), 0);
    }
    std::vector<qft::gray_image> pages;
    const bool hide = !(printed && f.made_by_reader);
    // 100 dpi. `hide` is false only for the reader-made printed case.
    EXPECT_TRUE(qft::render_pdf(source, 100, true, pages, nullptr, 0, 0, hide));
    return pages;
}

class AnnotatedFixture : public ::testing::TestWithParam<annotated_fixture> {};

// For both annotation modes and both compression settings, each slot must be close to the
// reference it should match (under 24 grey levels in every cell). Across the slots, the booklet
// must also be clearly far from the other reference: more than 30, and more than 15 beyond the
// closest match. A booklet that drew the wrong annotations would fail one side or the other.
TEST_P(AnnotatedFixture, EverySlotShowsItsPageAsItPrints) {
    if (!have_readers()) GTEST_SKIP() << "qpdf or poppler is not installed";
    const std::string in = qft::fixture(GetParam().file);
    const std::string dir = qft::temp_dir();
    const std::vector<qft::gray_image> printed = reference_pages(GetParam(), true);
    const std::vector<qft::gray_image> bare = reference_pages(GetParam(), false);
    for (int annotations : {QUIREFOLD_ANNOTATIONS_PRINT, QUIREFOLD_ANNOTATIONS_NONE}) {
        for (int compress : {1, 0}) {
            SCOPED_TRACE(
                std::string(annotations == QUIREFOLD_ANNOTATIONS_PRINT ? "print" : "none") +
                (compress ? ", compressed" : ", uncompressed"));
            const std::string out = dir + "/booklet.pdf";
            const booklet b = impose(in, out, annotations, compress);
            ASSERT_EQ(b.status, QUIREFOLD_IMPOSE_OK) << b.message;
            // gtest streams the message only on failure, so front() is called only when `warnings`
            // is not empty.
            EXPECT_TRUE(b.warnings.empty()) << b.warnings.front();
            std::string check;
            EXPECT_EQ(qft::run("qpdf --check " + out, &check, true), 0) << check;
            // `want` is the reference this mode should match, and `other` the one it must not.
            const auto& want = annotations == QUIREFOLD_ANNOTATIONS_PRINT ? printed : bare;
            const auto& other = annotations == QUIREFOLD_ANNOTATIONS_PRINT ? bare : printed;
            const std::vector<double> near = slot_distances(out, b, want);
            const std::vector<double> far = slot_distances(out, b, other);
            // One distance per placed page, so the count must equal the fixture's page count.
            ASSERT_EQ(near.size(), printed.size());
            // Despite its name, `best_other` keeps the largest distance to the other reference
            // over all slots.
            double worst = 0, best_other = 0;
            for (std::size_t i = 0; i < near.size(); ++i) {
                EXPECT_LT(near[i], 24) << "slot " << i;
                worst = std::max(worst, near[i]);
                best_other = std::max(best_other, far[i]);
            }
            // The pages differ by their annotations, and the renderings tell them apart.
            EXPECT_GT(best_other, 30);
            EXPECT_GT(best_other, worst + 15) << "closest " << worst;
        }
    }
}

// The test names come from the file names with their extension dropped, since gtest allows only
// letters, digits and underscores there: "annot_form.pdf" becomes "annot_form".
INSTANTIATE_TEST_SUITE_P(Fixtures, AnnotatedFixture,
                         ::testing::Values(annotated_fixture{"annot_form.pdf", false},
                                           annotated_fixture{"annot_comments.pdf", false},
                                           annotated_fixture{"annot_needappearances.pdf", true}),
                         [](const auto& info) {
                             std::string s = info.param.file;
                             return s.substr(0, s.find('.'));
                         });

// Words pdftotext finds on each side, with the half they stand in (0 left, 1 right).
std::vector<std::vector<std::pair<std::string, int>>> words_by_side(const std::string& pdf) {
    std::string xml;
    EXPECT_EQ(qft::run("pdftotext -bbox " + pdf + " -", &xml), 0);
    std::vector<std::vector<std::pair<std::string, int>>> sides;
    const std::regex page_re("<page width=\"([0-9.]+)\"");
    const std::regex word_re("<word xMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
    double width = 0;
    std::istringstream lines(xml);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, page_re)) {
            width = std::stod(m[1]);
            sides.emplace_back();
        } else if (std::regex_search(line, m, word_re) && !sides.empty()) {
            sides.back().emplace_back(m[2], std::stod(m[1]) < width / 2 ? 0 : 1);
        }
    }
    return sides;
}

// In print mode each listed word must appear exactly once in the whole booklet, in the half whose
// slot holds the page the word belongs to. In none mode it must not appear at all. Words of hidden
// or screen-only annotations must never appear, in either mode.
TEST(AnnotatedBooklet, FieldValuesStandInTheirPagesSlotAndNothingElsePrints) {
    if (!have_readers()) GTEST_SKIP() << "qpdf or poppler is not installed";
    struct text_case {
        const char* file;
        std::vector<std::pair<std::string, int>> printed; // word and the page it is on
        std::vector<std::string> not_printed;
    };
    const text_case cases[] = {
        {"annot_form.pdf", {{"Lovelace", 1}, {"Analytical", 1}, {"City", 2}}, {"Hidden", "Screen"}},
        {"annot_comments.pdf",
         {{"Printed", 1}, {"DRAFT", 1}, {"Turned", 3}},
         {"Hidden", "Screen", "Sticky"}},
        {"annot_needappearances.pdf", {{"Katherine", 1}, {"Orbit", 1}}, {}},
    };
    const std::string dir = qft::temp_dir();
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.file);
        for (int annotations : {QUIREFOLD_ANNOTATIONS_PRINT, QUIREFOLD_ANNOTATIONS_NONE}) {
            const std::string out = dir + "/booklet.pdf";
            const booklet b = impose(qft::fixture(c.file), out, annotations);
            ASSERT_EQ(b.status, QUIREFOLD_IMPOSE_OK) << b.message;
            const auto sides = words_by_side(out);
            for (const auto& [word, page] : c.printed) {
                int found = 0;
                for (std::size_t s = 0; s < sides.size(); ++s)
                    for (const auto& [text, half] : sides[s]) {
                        if (text != word) continue;
                        ++found;
                        // `half` indexes the left/right pair that slots_of returns for that side.
                        EXPECT_EQ(slots_of(b, s)[static_cast<std::size_t>(half)].page, page)
                            << word;
                    }
                EXPECT_EQ(found, annotations == QUIREFOLD_ANNOTATIONS_PRINT ? 1 : 0) << word;
            }
            for (const std::string& word : c.not_printed)
                for (const auto& side : sides)
                    for (const auto& [text, half] : side) EXPECT_NE(text, word);
        }
    }
}

// Runs the generated form through a full imposition and reads its text back. Made appearances must
// carry the values, the password must show only asterisks, and the multiline field must keep the
// order of its lines.
TEST(AnnotatedBooklet, MadeAppearancesReadBack) {
    if (!have_readers()) GTEST_SKIP() << "qpdf or poppler is not installed";
    const std::string dir = qft::temp_dir();
    const std::string in = dir + "/form.pdf", out = dir + "/booklet.pdf";
    qft::write_file(in, form_without_appearances(true));
    const booklet b = impose(in, out, QUIREFOLD_ANNOTATIONS_PRINT);
    ASSERT_EQ(b.status, QUIREFOLD_IMPOSE_OK) << b.message;
    std::string check;
    EXPECT_EQ(qft::run("qpdf --check " + out, &check, true), 0) << check;
    std::string text;
    ASSERT_EQ(qft::run("pdftotext -layout " + out + " -", &text), 0);
    for (const char* word : {"Grace Hopper", "Cobol", "First line", "Second (line)"})
        EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
    // The password's real value must not reach the output.
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(text.find("******"), std::string::npos);
    // The multi-line field's lines stand one above the other, the first on top.
    EXPECT_LT(text.find("First line"), text.find("Second (line)"));
}

// The page list "1,1,2,1" places page 1 three times. Output is uncompressed so that every object
// has a plain "N 0 obj" header to count. No header may repeat, and the first page's field word
// must show up exactly three times.
TEST(AnnotatedBooklet, APagePlacedTwiceSharesItsOwnForm) {
    if (!have_readers()) GTEST_SKIP() << "qpdf or poppler is not installed";
    const std::string out = qft::temp_dir() + "/booklet.pdf";
    quirefold_impose_options o;
    quirefold_impose_options_init(&o);
    o.pages = "1,1,2,1";
    o.compress = 0;
    const booklet b = qft::impose_file(qft::fixture("annot_form.pdf"), out, o);
    ASSERT_EQ(b.status, QUIREFOLD_IMPOSE_OK) << b.message;
    std::string check;
    EXPECT_EQ(qft::run("qpdf --check " + out, &check, true), 0) << check;
    // Every object is written once.
    const std::string text = qft::read_file(out);
    // Object headers are matched on lines of their own, which works only because compression is
    // off.
    const std::regex header("\n([0-9]+) 0 obj\n");
    std::set<std::string> numbers;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), header);
         it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(numbers.insert((*it)[1]).second) << "object " << (*it)[1] << " written twice";
    std::string words;
    ASSERT_EQ(qft::run("pdftotext " + out + " -", &words), 0);
    std::size_t found = 0;
    for (std::size_t at = words.find("Lovelace"); at != std::string::npos;
         at = words.find("Lovelace", at + 1))
        ++found;
    EXPECT_EQ(found, 3u);
}

TEST(AnnotatedBooklet, SharedAppearanceIsCarriedOnce) {
    // The check boxes of both pages of the form share their appearance streams.
    const std::string out = qft::temp_dir() + "/booklet.pdf";
    // compress = 0 keeps the resource dictionaries and object headers readable as plain text.
    ASSERT_EQ(impose(qft::fixture("annot_form.pdf"), out, QUIREFOLD_ANNOTATIONS_PRINT, 0).status,
              QUIREFOLD_IMPOSE_OK);
    const std::string text = qft::read_file(out);
    // The forms that draw each page and its annotations name their appearance streams.
    const std::regex drawing("/XObject << /Pg [0-9]+ 0 R((?: /A[0-9]+ [0-9]+ 0 R)+) >>");
    const std::regex named("/A[0-9]+ ([0-9]+) 0 R");
    std::vector<std::set<std::string>> per_page;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), drawing);
         it != std::sregex_iterator(); ++it) {
        const std::string list = (*it)[1];
        per_page.emplace_back();
        for (auto n = std::sregex_iterator(list.begin(), list.end(), named);
             n != std::sregex_iterator(); ++n)
            per_page.back().insert((*n)[1]);
    }
    // The fixture has two pages, so there are two page forms.
    ASSERT_EQ(per_page.size(), 2u);
    std::vector<std::string> shared;
    for (const std::string& n : per_page[0])
        if (per_page[1].count(n)) shared.push_back(n);
    // Exactly one appearance stream is named by both pages.
    ASSERT_EQ(shared.size(), 1u);
    // Written once.
    const std::string header = "\n" + shared[0] + " 0 obj\n";
    EXPECT_NE(text.find(header), std::string::npos);
    // A second header found after the first would mean the shared stream was written twice.
    EXPECT_EQ(text.find(header, text.find(header) + 1), std::string::npos);
}

// Pages 1 and 3 hold two and one FreeText annotations that should print but have no /AP; page 2
// has none. The single warning counts all three and lists only the pages that have them.
TEST(AnnotatedBooklet, MissingAppearancesAreCountedInAWarningThatNamesThePages) {
    const std::string dir = qft::temp_dir();
    const std::string in = dir + "/in.pdf";
    const std::string no_ap = "<< /Subtype /FreeText /F 4 /Rect [0 0 50 50] >>";
    qft::write_file(in, qft::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                                       "/Annots [" +
                                           no_ap + " " + no_ap + "] >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                                       "/Annots [" +
                                           no_ap + "] >>"}));
    booklet b = impose(in, dir + "/out.pdf", QUIREFOLD_ANNOTATIONS_PRINT);
    ASSERT_EQ(b.status, QUIREFOLD_IMPOSE_OK) << b.message;
    ASSERT_EQ(b.warnings.size(), 1u);
    EXPECT_EQ(b.warnings[0], "3 annotations that should print have no appearance to draw and are "
                             "left out (pages 1, 3)");
    // Nothing is said of annotations the booklet is not asked to draw.
    b = impose(in, dir + "/out.pdf", QUIREFOLD_ANNOTATIONS_NONE);
    EXPECT_TRUE(b.warnings.empty());
}

// For each form fixture, the classic API's output must be byte-identical to the new interface with
// annotations off, uncompressed, on A4. With annotations printed the bytes must differ, which
// shows the fixtures' annotations reach the page.
TEST(AnnotatedBooklet, ClassicExportsDrawNoAnnotations) {
    // The classic booklet of a form is the new interface's booklet without annotations,
    // uncompressed, on the classic sheet.
    const std::string dir = qft::temp_dir();
    for (const char* file : {"annot_form.pdf", "annot_comments.pdf"}) {
        SCOPED_TRACE(file);
        // The classic API reports success as 1, with the reason in quirefold_last_error otherwise.
        quirefold_init();
        ASSERT_EQ(quirefold_create(qft::fixture(file).c_str(), (dir + "/classic.pdf").c_str()), 1)
            << quirefold_last_error();
        ASSERT_EQ(impose(qft::fixture(file), dir + "/none.pdf", QUIREFOLD_ANNOTATIONS_NONE, 0, "a4")
                      .status,
                  QUIREFOLD_IMPOSE_OK);
        EXPECT_EQ(qft::read_file(dir + "/classic.pdf"), qft::read_file(dir + "/none.pdf"));
        ASSERT_EQ(
            impose(qft::fixture(file), dir + "/print.pdf", QUIREFOLD_ANNOTATIONS_PRINT, 0, "a4")
                .status,
            QUIREFOLD_IMPOSE_OK);
        EXPECT_NE(qft::read_file(dir + "/classic.pdf"), qft::read_file(dir + "/print.pdf"));
    }
}

} // namespace
