// Page form XObjects: the header with box, matrix, length, filter and resources, and the three
// ways a page's /Contents is carried (one stream, an array joined, a stream inside the page).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "testutil.h"
#include "write/form.h"
#include "write/renumber.h"

namespace {

using namespace std::string_literals;
using qft::stream_body;

// Catalog 1, page tree 2, one page 3 with `page_keys`; `more` become objects 4, 5, ...
std::string one_page_pdf(const std::string& page_keys, const std::vector<std::string>& more = {}) {
    // Bodies are numbered by position, so the catalog, page tree and page take 1 to 3 and `more`
    // starts at 4. `page_keys` is spliced raw into the page dictionary, so a test can put a
    // reference, an array or a whole inline stream there.
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_keys + " >>",
    };
    // Appending after the three fixed bodies is what makes the first extra body object 4, the
    // second 5, and so on.
    bodies.insert(bodies.end(), more.begin(), more.end());
    return qft::make_pdf(bodies);
}

// The outcome of one form build. `body` stays empty when the builder returned nothing. `error` is
// whatever the error slot held after the build, and it is read even when a body was made.
struct form_result {
    std::optional<std::string> body;
    std::string error;
};

// The form of the page at `index` of a loaded document, with the given rotation.
form_result build_form(const qf::doc& d, std::size_t index, std::int32_t rotate = 0,
                       const qf::renumber_map& map = {}, std::int32_t page_number = 1) {
    // A default result has no body, so a missing page also fails the caller's ASSERT_TRUE on
    // `body`.
    form_result r;
    if (index >= d.pages.size()) {
        ADD_FAILURE() << "no page " << index;
        return r;
    }
    // The record is copied, so overriding the rotation never touches `d.pages`; the side tests
    // check that the loaded records keep their rotation.
    qf::pageinfo pi = d.pages[index];
    pi.rotate = rotate;
    const qf::obj* page = qf::find_obj(d, pi.obj_num);
    if (!page) {
        ADD_FAILURE() << "page object missing";
        return r;
    }
    // Clearing first means the message read below belongs to this build alone and is empty when
    // the build set none.
    qf::clear_error();
    auto body = qf::build_form_xobject(d, *page, pi, map, page_number);
    // The builder's byte container is turned into text so tests can compare it with string
    // literals.
    if (body) r.body = std::string(body->begin(), body->end());
    r.error = qf::last_error();
    return r;
}

// Loads `pdf` and builds the form of its first page. On a load failure the empty result makes the
// caller's body assertion fail as well.
form_result load_and_build(const std::string& pdf, std::int32_t rotate = 0,
                           const qf::renumber_map& map = {}, std::int32_t page_number = 1) {
    qf::doc d;
    if (qft::load(pdf, d) != 0) {
        ADD_FAILURE() << "load failed: " << qf::last_error();
        return {};
    }
    return build_form(d, 0, rotate, map, page_number);
}

// Splits a form body into its dictionary text (from "<<" through " >> stream\n") and content.
struct form_parts {
    std::string header;
    std::string content;
};

// Both returned parts stay empty when the marker is missing or the body is too short to hold the
// header and the closing text.
form_parts split(const std::string& body) {
    form_parts p;
    const std::string open = " >> stream\n";
    const std::string close = "\nendstream";
    auto h = body.find(open);
    EXPECT_NE(h, std::string::npos) << body;
    EXPECT_GE(body.size(), close.size());
    // This guard keeps both `substr` calls in range. It needs the header end plus both markers to
    // fit in the body.
    if (h == std::string::npos || body.size() < h + open.size() + close.size()) return p;
    EXPECT_EQ(body.substr(body.size() - close.size()), close);
    p.header = body.substr(0, h + open.size());
    // The content runs from just after " >> stream\n" to just before the final "\nendstream". For
    // a body ending "stream\nabc\nendstream", the content is "abc".
    p.content = body.substr(h + open.size(), body.size() - close.size() - (h + open.size()));
    return p;
}

// The header expected for carried `content` on a 612 by 792 box. /Length is the decimal byte
// count, for example 5 for "HELLO", and `tail` (filter or resource entries) follows it.
std::string header_for(const std::string& content, const std::string& tail = "") {
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length " +
           std::to_string(content.size()) + tail + " >> stream\n";
}

// With no /Contents the form still gets a stream, of length 0, so "stream\n" is followed directly
// by "\nendstream".
TEST(FormXObject, PageWithoutContents) {
    form_result r = load_and_build(one_page_pdf(""));
    ASSERT_TRUE(r.body);
    EXPECT_EQ(*r.body, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length 0 >> stream\n"
                       "\nendstream");
}

// Only 90, 180 and 270 get a /Matrix, and 450 turns like 90. 45 and -90 get none. Each matrix
// moves the turned box back to positive coordinates. For 90, [0 -1 1 0 0 612] sends (x, y) to (y,
// 612 - x), so the corner (612, 0) lands on (0, 0).
TEST(FormXObject, MatrixByRotation) {
    qf::doc d;
    ASSERT_EQ(qft::load(one_page_pdf(""), d), 0);
    struct rotation_case {
        std::int32_t rotate;
        std::string matrix; // empty: none
    };
    const rotation_case cases[] = {
        {0, ""},
        {45, ""},
        {90, " /Matrix [0 -1 1 0 0 612]"},
        {180, " /Matrix [-1 0 0 -1 612 792]"},
        {270, " /Matrix [0 1 -1 0 792 0]"},
        {450, " /Matrix [0 -1 1 0 0 612]"},
        {-90, ""},
    };
    // One loaded document serves every rotation, because build_form overrides the rotation on a
    // copy of the page record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotate);
        form_result r = build_form(d, 0, c.rotate);
        ASSERT_TRUE(r.body);
        EXPECT_EQ(*r.body, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792]" + c.matrix +
                               " /Length 0 >> stream\n\nendstream");
    }
}

// The six coefficients in PDF order, mapping (x, y) to (a x + c y + e, b x + d y + f), as the
// corner loop below applies them.
struct matrix {
    double a, b, c, d, e, f;
};

// Reads the first "/Matrix [" in the body. The result is empty when there is none or when fewer
// than six numbers parse.
std::optional<matrix> matrix_of(const std::string& body) {
    auto at = body.find("/Matrix [");
    if (at == std::string::npos) return std::nullopt;
    matrix m{};
    if (std::sscanf(body.c_str() + at, "/Matrix [%lf %lf %lf %lf %lf %lf]", &m.a, &m.b, &m.c, &m.d,
                    &m.e, &m.f) != 6)
        return std::nullopt;
    return m;
}

// The box is 100 wide and 200 high. The expected ranges are what the turn alone gives. For 90, (x,
// y) goes to (y, 110 - x), so the corner (10, 20) lands on (20, 100), and x spans 20 to 220 while
// y spans 0 to 100.
TEST(FormXObject, TurnedBoxLandsWhereTheSheetExpectsIt) {
    // A box whose lower-left corner is not the origin.
    qf::doc d;
    ASSERT_EQ(qft::load(one_page_pdf(""), d), 0);
    // The loaded box is overwritten in the page list, which the form builder reads through its
    // copy of the record.
    d.pages[0].x0 = 10;
    d.pages[0].y0 = 20;
    d.pages[0].x1 = 110;
    d.pages[0].y1 = 220;
    struct landing {
        std::int32_t rotate;
        double x_lo, x_hi, y_lo, y_hi;
    };
    const landing cases[] = {
        {90, 20, 220, 0, 100},
        {180, 0, 100, 0, 200},
        {270, 0, 200, 10, 110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotate);
        form_result r = build_form(d, 0, c.rotate);
        ASSERT_TRUE(r.body);
        // The /BBox keeps the untouched box numbers, and the /Matrix follows it directly.
        EXPECT_NE(r.body->find("/BBox [10 20 110 220] /Matrix ["), std::string::npos);
        auto m = matrix_of(*r.body);
        ASSERT_TRUE(m);
        // Each of the four box corners is pushed through the parsed matrix to find the extent that
        // the turned form covers.
        double xs[4], ys[4];
        const double corners[4][2] = {{10, 20}, {110, 20}, {10, 220}, {110, 220}};
        for (int k = 0; k < 4; ++k) {
            xs[k] = m->a * corners[k][0] + m->c * corners[k][1] + m->e;
            ys[k] = m->b * corners[k][0] + m->d * corners[k][1] + m->f;
        }
        EXPECT_DOUBLE_EQ(*std::min_element(xs, xs + 4), c.x_lo);
        EXPECT_DOUBLE_EQ(*std::max_element(xs, xs + 4), c.x_hi);
        EXPECT_DOUBLE_EQ(*std::min_element(ys, ys + 4), c.y_lo);
        EXPECT_DOUBLE_EQ(*std::max_element(ys, ys + 4), c.y_hi);
    }
    // At rotation 0 the same box gets no /Matrix and only its /BBox.
    form_result upright = build_form(d, 0, 0);
    ASSERT_TRUE(upright.body);
    EXPECT_EQ(split(*upright.body).header,
              "<< /Type /XObject /Subtype /Form /BBox [10 20 110 220] /Length 0 >> stream\n");
}

// Non-integer numbers are written with four decimals and integers bare, so the box reads [0 0
// 595.2800 841.8900]. The 90 degree matrix takes its translation from the width, 595.2800.
TEST(FormXObject, FractionalBoxNumbers) {
    qf::doc d;
    ASSERT_EQ(qft::load(one_page_pdf(""), d), 0);
    // Only the upper corner changes, so x0 and y0 stay at the 0 of the loaded /MediaBox.
    d.pages[0].x1 = 595.28;
    d.pages[0].y1 = 841.89;
    form_result r = build_form(d, 0, 90);
    ASSERT_TRUE(r.body);
    EXPECT_EQ(split(*r.body).header, "<< /Type /XObject /Subtype /Form /BBox [0 0 595.2800 "
                                     "841.8900] /Matrix [0 -1 1 0 0 595.2800] /Length 0 >> "
                                     "stream\n");
}

// Pages whose content is carried, with the bytes and filter entries expected in the form.
struct content_case {
    // Names the case in the SCOPED_TRACE of the failure output.
    const char* name;
    std::string pdf;
    // The exact bytes expected between the header and "\nendstream". These are empty where nothing
    // usable is found.
    std::string content;
    // Filter entries expected after /Length. They are empty when the content is carried decoded.
    std::string filter_tail;
};

// One-object object stream. /First is the length of the "number offset" header, so "12 0\n" (5
// bytes) gives /First 5, and the object text starts right after it.
std::string objstm_body(const std::string& numbers_and_offsets, const std::string& objects) {
    return stream_body(numbers_and_offsets + objects,
                       "/Type /ObjStm /N 1 /First " + std::to_string(numbers_and_offsets.size()));
}

std::vector<content_case> content_cases() {
    // Two plain content parts. Their joined form shows the line feed that follows each part.
    const std::string a = "0 0 m 100 100 l S";
    const std::string b = "BT /F1 9 Tf (b) Tj ET";
    // Opaque encoded bytes that the form must carry byte for byte together with their filter
    // entries.
    const std::string lzw = "\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01"s;
    // The carrying rules shown by the cases: Flate and ASCIIHex parts, even when named by
    // abbreviation, are decoded and lose their filter. Other filters are kept encoded, and
    // referenced filter values are written as direct values. Array parts are joined, each followed
    // by "\n", skipping missing, zero and non-stream references. Inline streams take /Length bytes
    // after the stream keyword and one CR LF, LF, CR or space. A bad /Length, or an unusable
    // /Contents, gives empty content rather than a failure.
    return {
        {"single stream", one_page_pdf("/Contents 4 0 R", {stream_body(a)}), a, ""},
        {"single flate stream decoded",
         one_page_pdf("/Contents 4 0 R",
                      {stream_body(qft::zlib_compress(a), "/Filter /FlateDecode")}),
         a, ""},
        {"single stream carried encoded keeps its filter",
         one_page_pdf("/Contents 4 0 R",
                      {stream_body(lzw, "/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>")}),
         lzw, " /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>"},
        // Filter entries given by reference are read through the reference, and copied into
        // the form as values: the input's numbers mean nothing in the output.
        {"filter given by reference decodes",
         one_page_pdf("/Contents 4 0 R",
                      {stream_body(qft::zlib_compress(a), "/Filter 5 0 R"), "/FlateDecode"}),
         a, ""},
        {"filter and parameters given by reference are carried as values",
         one_page_pdf("/Contents 4 0 R", {stream_body(lzw, "/Filter 5 0 R /DecodeParms 6 0 R"),
                                          "[/LZWDecode]", "<< /EarlyChange 0 >>"}),
         lzw, " /Filter [/LZWDecode] /DecodeParms << /EarlyChange 0 >>"},
        {"parameters in an object stream",
         one_page_pdf("/Contents 4 0 R",
                      {stream_body(lzw, "/Filter /LZWDecode /DecodeParms 12 0 R"),
                       objstm_body("12 0\n", "<< /EarlyChange 0 >>")}),
         lzw, " /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>"},
        {"array joined with line feeds",
         one_page_pdf("/Contents [4 0 R 5 0 R]",
                      {stream_body(a), stream_body(qft::zlib_compress(b), "/Filter /Fl")}),
         a + "\n" + b + "\n", ""},
        {"array without spaces",
         one_page_pdf("/Contents[4 0 R 5 0 R]", {stream_body(a), stream_body(b)}),
         a + "\n" + b + "\n", ""},
        {"array passes over missing, zero and non-stream references",
         one_page_pdf("/Contents [4 0 R 99 0 R 0 0 R 6 0 R 5 0 R]",
                      {stream_body(a), stream_body(b), "<< /Not /AStream >>"}),
         a + "\n" + b + "\n", ""},
        {"array without usable references", one_page_pdf("/Contents [99 0 R 4 0 R]", {"[1 2]"}), "",
         ""},
        {"empty array", one_page_pdf("/Contents []"), "", ""},
        {"reference to an array object",
         one_page_pdf("/Contents 6 0 R", {stream_body(a), stream_body(b), "[4 0 R 5 0 R]"}),
         a + "\n" + b + "\n", ""},
        {"reference to an array in an object stream",
         one_page_pdf("/Contents 12 0 R",
                      {stream_body(a), stream_body(b), objstm_body("12 0\n", "[4 0 R\n5 0 R]")}),
         a + "\n" + b + "\n", ""},
        {"reference to a non-stream dictionary", one_page_pdf("/Contents 4 0 R", {"<< /A 1 >>"}),
         "", ""},
        {"reference to a number object", one_page_pdf("/Contents 4 0 R", {"42"}), "", ""},
        {"reference to a missing object", one_page_pdf("/Contents 9 0 R"), "", ""},
        {"reference to object 0", one_page_pdf("/Contents 0 0 R"), "", ""},
        {"null contents", one_page_pdf("/Contents null", {stream_body(a)}), "", ""},
        {"string contents", one_page_pdf("/Contents (4 0 R)", {stream_body(a)}), "", ""},
        {"inline stream, CR LF",
         one_page_pdf("/Contents << /Length 5 >> stream\r\nHELLO\nendstream"), "HELLO", ""},
        {"inline stream, LF", one_page_pdf("/Contents << /Length 5 >> stream\nHELLO\nendstream"),
         "HELLO", ""},
        {"inline stream, space", one_page_pdf("/Contents << /Length 5 >> stream HELLO endstream"),
         "HELLO", ""},
        {"inline stream, CR alone",
         one_page_pdf("/Contents << /Length 5 >> stream\rHELLO endstream"), "HELLO", ""},
        {"inline stream decoded",
         one_page_pdf("/Contents << /Length 11 /Filter /AHx >> stream\n48454C4C4F>\nendstream"),
         "HELLO", ""},
        {"inline stream carried encoded",
         one_page_pdf("/Contents << /Length 5 /Filter /JBIG2Decode >> stream\nHELLO\nendstream"),
         "HELLO", " /Filter /JBIG2Decode"},
        {"inline stream, indirect length",
         one_page_pdf("/Contents << /Length 4 0 R >> stream\nHELLO\nendstream", {"3"}), "HEL", ""},
        {"inline stream, length object is a stream",
         one_page_pdf("/Contents << /Length 4 0 R >> stream\nHELLO\nendstream", {stream_body("3")}),
         "", ""},
        {"inline stream, length past the range",
         one_page_pdf("/Contents << /Length 500 >> stream\nHELLO\nendstream"), "", ""},
        {"inline stream, huge length",
         one_page_pdf("/Contents << /Length 2147483647 >> stream\nHELLO\nendstream"), "", ""},
        {"inline stream, negative length",
         one_page_pdf("/Contents << /Length -5 >> stream\nHELLO\nendstream"), "", ""},
        {"inline dictionary without stream", one_page_pdf("/Contents << /Length 5 >>"), "", ""},
    };
}

// Every case here must yield a body. An ASSERT inside the loop ends the whole test at the first
// case without one.
TEST(FormXObject, CarriesContents) {
    for (const auto& c : content_cases()) {
        SCOPED_TRACE(c.name);
        form_result r = load_and_build(c.pdf);
        ASSERT_TRUE(r.body) << r.error;
        form_parts p = split(*r.body);
        // The expected /Length is derived from the expected content, so a wrong length and wrong
        // bytes show up as separate failures.
        EXPECT_EQ(p.header, header_for(c.content, c.filter_tail));
        EXPECT_EQ(p.content, c.content);
    }
}

TEST(FormXObject, ContentFailures) {
    // The /Filter array is never closed, so the filter cannot be read and the stream cannot be
    // carried in any form.
    const std::string uncopyable = "/Length 3 /Filter [/LZWDecode";
    struct failure_case {
        const char* name;
        std::string pdf;
        std::string error;
    };
    // An array /Contents fails as soon as one part would stay encoded, even when that is its only
    // part, because encoded parts cannot be joined. A single stream or inline stream fails only
    // when its filter cannot be read.
    const failure_case cases[] = {
        {"array with an encoded stream",
         one_page_pdf("/Contents [4 0 R 5 0 R]",
                      {stream_body("abc"), stream_body("xyz", "/Filter /LZWDecode")}),
         "page 7: array /Contents mixes an unsupported filter"},
        {"array whose only stream is encoded",
         one_page_pdf("/Contents [4 0 R]", {stream_body("xyz", "/Filter /DCTDecode")}),
         "page 7: array /Contents mixes an unsupported filter"},
        {"array object with an encoded stream",
         one_page_pdf("/Contents 5 0 R", {stream_body("xyz", "/Filter /LZWDecode"), "[4 0 R]"}),
         "page 7: array /Contents mixes an unsupported filter"},
        {"array with a stream that cannot be carried",
         one_page_pdf("/Contents [4 0 R]", {stream_body("abc", uncopyable)}),
         "page 7: content stream cannot be carried (unsupported /Filter)"},
        {"single stream that cannot be carried",
         one_page_pdf("/Contents 4 0 R", {stream_body("abc", uncopyable)}),
         "page 7: content stream cannot be carried (unsupported /Filter)"},
        {"inline stream that cannot be carried",
         one_page_pdf("/Contents << " + uncopyable + " >> stream\nabc\nendstream"),
         "page 7: inline content stream cannot be carried (unsupported /Filter)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The page number 7 passed here is the one that every failure message names.
        form_result r = load_and_build(c.pdf, 0, {}, 7);
        EXPECT_FALSE(r.body);
        EXPECT_EQ(r.error, c.error);
    }
}

// The resources sit two levels up, on the root node, with node 3 in between. The form copies them
// with the font reference renumbered 6 to 23, and places them after the kept /Filter entry.
TEST(FormXObject, ResourcesFromTheGrandparentRenumbered) {
    // Catalog 1, root node 2 with the resources, node 3, page 4, content 5, font 6.
    const std::string pdf = qft::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 6 0 R >> >> >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
        stream_body("xyz", "/Filter /LZWDecode"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
    qf::doc d;
    ASSERT_EQ(qft::load(pdf, d), 0);
    ASSERT_EQ(d.pages.size(), 1u);
    // The page's own parent is node 3, which has no /Resources, so the inherited dictionary must
    // come from farther up the tree.
    EXPECT_EQ(d.pages[0].parent_num, 3);
    qf::renumber_map map;
    qf::map_add(map, 6, 23);
    form_result r = build_form(d, 0, 0, map);
    ASSERT_TRUE(r.body);
    EXPECT_EQ(*r.body, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length 3 /Filter "
                       "/LZWDecode /Resources << /Font << /F1 23 0 R >> >> >> stream\n"
                       "xyz\nendstream");
}

// Each case builds a document whose page text exists only inside an object stream. Its /Contents
// array or inline stream, and its /Resources, must still be read and carried.
TEST(FormXObject, PageInsideAnObjectStream) {
    // The page's own text lies in an object stream: its array, inline stream and resources
    // are read from there.
    const std::string a = "0 0 m 5 5 l S";
    struct objstm_case {
        const char* name;
        std::string contents;
        std::string content;
    };
    const objstm_case cases[] = {
        {"array", "/Contents [4 0 R 4 0 R]", a + "\n" + a + "\n"},
        {"inline stream", "/Contents << /Length 5 >> stream\nHELLO\nendstream", "HELLO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " +
                                 c.contents + " /Resources << /XObject << /X 5 0 R >> >> >>";
        // Object 3 gets an empty top-level body, while object 6 holds its text as an object stream
        // whose header "3 0\n" names it. The assertion below checks that the loader found the page
        // there.
        const std::string pdf = qft::make_pdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "",
            stream_body(a),
            stream_body("q Q"),
            objstm_body("3 0\n", page),
        });
        qf::doc d;
        ASSERT_EQ(qft::load(pdf, d), 0);
        const qf::obj* page_obj = qf::find_obj(d, 3);
        ASSERT_TRUE(page_obj && page_obj->in_objstm);
        qf::renumber_map map;
        // The XObject resource reference 5 must come out as 40 in the form's /Resources.
        qf::map_add(map, 5, 40);
        form_result r = build_form(d, 0, 0, map);
        ASSERT_TRUE(r.body) << r.error;
        form_parts p = split(*r.body);
        EXPECT_EQ(p.header, header_for(c.content, " /Resources << /XObject << /X 40 0 R >> >>"));
        EXPECT_EQ(p.content, c.content);
    }
}

} // namespace
