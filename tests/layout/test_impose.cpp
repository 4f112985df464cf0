// The planner's page order, checked by reading the folded booklet, and the option parsers:
// page ranges, lengths and sheet sizes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "layout/impose.h"
#include "layout/layout.h"
#include "layout/pagesel.h"
#include "layout/paper.h"

namespace {

using side_pages = std::array<std::int32_t, 4>; // front left, front right, back left, back right

// Flattens each sheet into the four pages named by side_pages, reading only the first two cells of
// its front and back from qf::cells_of; -1 in the result marks a blank cell, as in the examples
// below.
std::vector<side_pages> sheets_of(const qf::impose_plan& plan) {
    std::vector<side_pages> out;
    for (const qf::sheet_plan& s : plan.sheets) {
        const auto front = qf::cells_of(plan, s.front), back = qf::cells_of(plan, s.back);
        out.push_back({front[0].page, front[1].page, back[0].page, back[1].page});
    }
    return out;
}

// Plans the selection 1, 2, ..., pages, so every page number in the result equals its position in
// the document and blanks show as -1.
qf::impose_plan order(std::int32_t pages, const qf::layout_options& opt) {
    std::vector<std::int32_t> sequence;
    for (std::int32_t p = 1; p <= pages; ++p) sequence.push_back(p);
    qf::impose_plan plan;
    qf::plan_order(sequence, opt, plan);
    return plan;
}

// Reads a printed booklet the way a person does: every signature's sheets nested (sheet 0
// outside) and folded, its pages turned one by one, the signatures one after the other.
//
// Unfolded and seen with the front up, a sheet of a booklet bound on the left carries on its
// right half the page read first (the outside of the leaf in front of the fold) and on its left
// half the page read last; turned over on the short edge, its back shows on the left the page
// behind the first one and on the right the page before the last one. A right binding mirrors
// both halves. A printer flipping on the long edge turns the back over on the other edge, so
// its halves change places (and stand upside down).
std::vector<std::int32_t> read_booklet(const qf::impose_plan& plan, bool right_binding,
                                       bool long_flip) {
    // Each booklet page read, in reading order; blanks stay -1, so the result can be compared with
    // a padded 1..n list.
    std::vector<std::int32_t> pages;
    std::size_t first = 0;
    // Each pass handles one signature: the run of consecutive sheets that share a signature
    // number, which assumes the planner keeps a signature's sheets adjacent.
    while (first < plan.sheets.size()) {
        std::size_t end = first;
        while (end < plan.sheets.size() &&
               plan.sheets[end].signature == plan.sheets[first].signature)
            ++end;
        struct halves {
            std::int32_t first_read, second_read, before_last, last_read;
        };
        std::vector<halves> sheets;
        for (std::size_t k = first; k < end; ++k) {
            const qf::sheet_plan& s = plan.sheets[k];
            const auto front = qf::cells_of(plan, s.front), back = qf::cells_of(plan, s.back);
            // With a left binding the front's right cell (index 1) is read first and its left cell
            // (index 0) last.
            std::int32_t front_out = front[1].page, front_in = front[0].page;
            std::int32_t back_near = back[0].page, back_far = back[1].page;
            // A right binding puts the first page on the left half instead, so the front's roles
            // trade places.
            if (right_binding) std::swap(front_out, front_in);
            // Either a right binding or a long-edge flip mirrors the back on its own; together
            // they cancel, so the back swaps only when exactly one of them holds.
            if (right_binding != long_flip) std::swap(back_near, back_far);
            // Reorders the four pages by reading role, e.g. the plain eight-page sheet {8, 1, 2,
            // 7} becomes (1, 2, 7, 8).
            sheets.push_back({front_out, back_near, back_far, front_in});
        }
        // The first half of a signature is read outer sheet to inner, two pages per sheet: for
        // eight plain pages, (1, 2) then (3, 4).
        for (const halves& h : sheets) {
            pages.push_back(h.first_read);
            pages.push_back(h.second_read);
        }
        // The second half is read inner sheet to outer: (5, 6) from the inner sheet, then (7, 8)
        // from the outer, giving 1..8.
        for (auto h = sheets.rbegin(); h != sheets.rend(); ++h) {
            pages.push_back(h->before_last);
            pages.push_back(h->last_read);
        }
        first = end;
    }
    return pages;
}

TEST(PlanOrder, ExamplesWrittenOut) {
    qf::layout_options plain;
    qf::layout_options right = plain;
    right.binding = qf::binding_edge::right;
    qf::layout_options long_flip = plain;
    long_flip.flip = qf::duplex_flip::long_edge;
    qf::layout_options sig1 = plain;
    sig1.signature = 1;
    qf::layout_options cover = plain;
    cover.cover = true;
    struct example {
        const char* what;
        std::int32_t pages;
        qf::layout_options opt;
        std::vector<side_pages> sheets;
    };
    // Each row lists sheets as front left, front right, back left, back right. Five pages pad to
    // eight, so three cells are -1; with a cover, page 5 moves to the outer sheet's front left,
    // the page read last, and the blanks take its place.
    const example examples[] = {
        {"one page", 1, plain, {{-1, 1, -1, -1}}},
        {"eight pages", 8, plain, {{8, 1, 2, 7}, {6, 3, 4, 5}}},
        {"five pages: blanks at the end", 5, plain, {{-1, 1, 2, -1}, {-1, 3, 4, 5}}},
        {"right binding mirrors every side", 8, right, {{1, 8, 7, 2}, {3, 6, 5, 4}}},
        {"long flip turns the backs", 8, long_flip, {{8, 1, 7, 2}, {6, 3, 5, 4}}},
        {"signatures of one sheet", 8, sig1, {{4, 1, 2, 3}, {8, 5, 6, 7}}},
        {"cover: blanks before the last page", 5, cover, {{5, 1, 2, -1}, {-1, 3, 4, -1}}},
    };
    // Each example is labelled by SCOPED_TRACE, so a failing comparison names the case it came
    // from.
    for (const example& e : examples) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(sheets_of(order(e.pages, e.opt)), e.sheets);
    }
}

// Every combination of page count, signature size, binding, flip and cover: the booklet reads
// 1, 2, 3 ... with the blanks where they belong, signatures hold 4 × signature pages (the last
// one the rest), and the counts add up.
TEST(PlanOrder, EveryBookletReadsInOrder) {
    // 30 page counts × 4 signature sizes × 8 variants make 960 plans, so every padding remainder
    // meets every option.
    for (std::int32_t pages = 1; pages <= 30; ++pages) {
        // Signature 0 puts all sheets in one signature, which is why per falls back to the sheet
        // count below.
        for (std::int32_t signature = 0; signature <= 3; ++signature) {
            for (int variant = 0; variant < 8; ++variant) {
                qf::layout_options opt;
                opt.signature = signature;
                // The three bits of variant pick right binding, long-edge flip and cover
                // independently, covering all eight combinations.
                const bool right = variant & 1, long_flip = variant & 2, cover = variant & 4;
                opt.binding = right ? qf::binding_edge::right : qf::binding_edge::left;
                opt.flip = long_flip ? qf::duplex_flip::long_edge : qf::duplex_flip::short_edge;
                opt.cover = cover;
                SCOPED_TRACE(testing::Message()
                             << pages << " pages, signature " << signature
                             << (right ? ", right" : ", left") << (long_flip ? ", long" : ", short")
                             << (cover ? ", cover" : ""));
                const qf::impose_plan plan = order(pages, opt);

                // Rounds up to whole sheets of four pages: 5 → 8, 8 → 8, 9 → 12.
                const std::int32_t padded = (pages + 3) / 4 * 4;
                std::vector<std::int32_t> want;
                for (std::int32_t p = 1; p <= pages; ++p) want.push_back(p);
                // Padding positions are -1, so the plain booklet reads its pages and then its
                // blanks.
                want.resize(static_cast<std::size_t>(padded), -1);
                // With a cover the last page is moved to the very end, past the blanks: five pages
                // read 1, 2, 3, 4, -1, -1, -1, 5. Without padding the last page already sits last,
                // so nothing moves.
                if (cover && padded != pages) std::swap(want[pages - 1], want.back());
                EXPECT_EQ(read_booklet(plan, right, long_flip), want);

                const std::int32_t sheets = padded / 4;
                // Sheets per signature, e.g. 7 sheets with signature 3 give per = 3.
                const std::int32_t per = signature ? signature : sheets;
                ASSERT_EQ(plan.sheets.size(), static_cast<std::size_t>(sheets));
                // Ceiling division: 7 sheets at 3 per signature make 3 signatures of 3, 3 and 1
                // sheets, the last holding the rest.
                EXPECT_EQ(plan.signatures, (sheets + per - 1) / per);
                EXPECT_EQ(plan.blanks, padded - pages);
                for (std::int32_t k = 0; k < sheets; ++k) {
                    const qf::sheet_plan& s = plan.sheets[static_cast<std::size_t>(k)];
                    // Sheet k belongs to signature k / per at position k % per: with per = 3,
                    // sheet 4 is the second sheet of the second signature.
                    EXPECT_EQ(s.signature, k / per);
                    EXPECT_EQ(s.sheet_in_signature, k % per);
                    // Fronts are never turned; backs are turned exactly when the printer flips on
                    // the long edge, matching the upside-down halves read_booklet describes.
                    EXPECT_FALSE(s.front.turned);
                    EXPECT_EQ(s.back.turned, long_flip);
                }
            }
        }
    }
}

// The selection is out of order, repeats page 1 and names page 9; plan_order places entries by
// their position, not their value, and takes no page count to check them against.
TEST(PlanOrder, SelectionIsPlacedInTheOrderGiven) {
    qf::impose_plan plan;
    qf::plan_order({3, 2, 1, 1, 9}, qf::layout_options{}, plan);
    EXPECT_EQ(read_booklet(plan, false, false),
              (std::vector<std::int32_t>{3, 2, 1, 1, 9, -1, -1, -1}));
    // placed_pages counts selection entries, the repeat included, and three blanks fill the fifth
    // to eighth places.
    EXPECT_EQ(plan.placed_pages, 5);
    EXPECT_EQ(plan.blanks, 3);
}

// Pages of every cell of a side, row by row from the top; turned pages negative.
std::vector<std::int32_t> pages_of(const qf::impose_plan& plan, const qf::side_plan& side) {
    std::vector<std::int32_t> out;
    // Cells are taken in the order qf::cells_of gives them; only a turn of exactly 180 is negated.
    for (const qf::slot_plan& c : qf::cells_of(plan, side))
        out.push_back(c.turn == 180 ? -c.page : c.page);
    return out;
}

TEST(PlanOrder, FoldedLayoutsOfOneSheetGiveTheTraditionalFormes) {
    // One sheet of each fold, bound on the left, flipped on the short edge: the outer and
    // inner formes bookbinders print, heads of turned pages toward the sheet's centre.
    struct fold_case {
        qf::layout_kind kind;
        std::int32_t pages;
        std::vector<std::int32_t> front, back;
    };
    // Negative numbers are pages printed upside down: the quarto front has 5 and 4 inverted in its
    // top row above 8 and 1. Folio, quarto and octavo fill one sheet with 4, 8 and 16 pages.
    const fold_case cases[] = {
        {qf::layout_kind::folio, 4, {4, 1}, {2, 3}},
        {qf::layout_kind::quarto, 8, {-5, -4, 8, 1}, {-7, -2, 6, 3}},
        {qf::layout_kind::octavo,
         16,
         {-5, -12, -9, -8, 4, 13, 16, 1},
         {-7, -10, -11, -6, 2, 15, 14, 3}},
    };
    for (const fold_case& c : cases) {
        // The kind is cast to int so the trace can print it.
        SCOPED_TRACE(static_cast<int>(c.kind));
        qf::layout_options opt;
        opt.kind = c.kind;
        const qf::impose_plan plan = order(c.pages, opt);
        // Each case gives just enough pages for one sheet of its fold, so a second sheet would
        // mean the fold's page count is wrong.
        ASSERT_EQ(plan.sheets.size(), 1u);
        EXPECT_EQ(pages_of(plan, plan.sheets[0].front), c.front);
        EXPECT_EQ(pages_of(plan, plan.sheets[0].back), c.back);
    }
}

TEST(PlanOrder, SignatureListsFlyleavesAndPadding) {
    struct count_case {
        const char* what;
        qf::layout_kind kind;
        std::vector<std::int32_t> list;
        std::int32_t flyleaves;
        bool cover;
        std::int32_t pages;
        std::vector<std::int32_t> sheets_per_signature;
        std::int32_t blanks;
    };
    // Folio holds four pages per sheet, so 28 pages are 7 sheets: 2, then 1 repeated five times.
    // Quarto holds eight, so 40 pages are 5 sheets split 3 and 2, and 9 pages pad to 16. One
    // flyleaf adds 4 pages, so 8 pages fill 3 folio sheets, with the flyleaf pages counted as
    // blanks. Sextodecimo holds 32, so 33 pages pad to 64 with 31 blanks.
    const count_case cases[] = {
        {"list, its last size repeated",
         qf::layout_kind::folio,
         {2, 1},
         0,
         false,
         28,
         {2, 1, 1, 1, 1, 1},
         0},
        {"the last signature takes what is left",
         qf::layout_kind::quarto,
         {3},
         0,
         false,
         40,
         {3, 2},
         0},
        {"padding to whole quarto sheets", qf::layout_kind::quarto, {}, 0, false, 9, {2}, 7},
        {"flyleaves count as pages", qf::layout_kind::folio, {}, 1, false, 8, {3}, 4},
        {"sextodecimo pads to 32", qf::layout_kind::sextodecimo, {}, 0, true, 33, {2}, 31},
    };
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.what);
        qf::layout_options opt;
        opt.kind = c.kind;
        opt.signature_list = c.list;
        opt.flyleaves = c.flyleaves;
        opt.cover = c.cover;
        const qf::impose_plan plan = order(c.pages, opt);
        std::vector<std::int32_t> sizes;
        // Each sheet at position 0 of its signature opens a new count, and the sheets after it add
        // to that count.
        for (const qf::sheet_plan& sh : plan.sheets) {
            if (sh.sheet_in_signature == 0) sizes.push_back(0);
            ++sizes.back();
        }
        EXPECT_EQ(sizes, c.sheets_per_signature);
        EXPECT_EQ(plan.signatures, static_cast<std::int32_t>(c.sheets_per_signature.size()));
        EXPECT_EQ(plan.blanks, c.blanks);
    }
}

// Flyleaves sit outside the whole book: the cover page stays after the padding blanks but inside
// the flyleaf pages at the back.
TEST(PlanOrder, FlyleavesWrapTheBookAndTheCoverStaysLast) {
    qf::layout_options opt;
    opt.flyleaves = 1;
    opt.cover = true;
    const qf::impose_plan plan = order(5, opt);
    // 2 flyleaf pages, pages 1-4, 3 blanks of padding, the cover (5), 2 flyleaf pages.
    EXPECT_EQ(read_booklet(plan, false, false),
              (std::vector<std::int32_t>{-1, -1, 1, 2, 3, 4, -1, -1, -1, 5, -1, -1}));
}

// ---- page ranges ---------------------------------------------------------------------------

TEST(PageRanges, ResolveAgainstThePageCount) {
    struct range_case {
        const char* text;
        std::int32_t count;
        std::vector<std::int32_t> pages;
    };
    // An empty text selects every page; z is the last page and r1 counts back from it, and letters
    // may be upper case. A range may run downward ("z-1", "r1-r3"), and repeated pages are kept:
    // "r3-r1" of 7 is 5..7, "R2-z" of 5 is 4, 5.
    const range_case cases[] = {
        {"", 3, {1, 2, 3}},       {"1-5,8,11-z", 12, {1, 2, 3, 4, 5, 8, 11, 12}},
        {"z-1", 4, {4, 3, 2, 1}}, {"r1", 7, {7}},
        {"r3-r1", 7, {5, 6, 7}},  {"r1-r3", 7, {7, 6, 5}},
        {"Z,2,2", 3, {3, 2, 2}},  {"1-1", 1, {1}},
        {"R2-z", 5, {4, 5}},
    };
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<qf::page_range> ranges;
        std::string why;
        // Parsing needs no page count; r and z are resolved only against the count given to
        // resolve_page_ranges.
        ASSERT_TRUE(qf::parse_page_ranges(c.text, ranges, why)) << why;
        std::vector<std::int32_t> pages;
        ASSERT_TRUE(qf::resolve_page_ranges(ranges, c.count, pages, why)) << why;
        EXPECT_EQ(pages, c.pages);
    }
}

TEST(PageRanges, BadTextIsRefusedBeforeAnyDocument) {
    struct bad_case {
        const char* text;
        const char* item; // the item the message quotes
    };
    // Each bad text fails on its own, with no page count. The message quotes only the offending
    // item, e.g. "1.5" from "2,1.5", and an empty item quotes "". "12345678901" exceeds the 32-bit
    // maximum of 2147483647, and spaces around the dash are refused.
    const bad_case cases[] = {
        {",", ""},    {"1,", ""},         {",1", ""},         {"0", "0"},
        {"r0", "r0"}, {"1-", "1-"},       {"-3", "-3"},       {"1--2", "1--2"},
        {"a", "a"},   {"1-2-3", "1-2-3"}, {"1 - 2", "1 - 2"}, {"r", "r"},
        {"rz", "rz"}, {"2,1.5", "1.5"},   {"+1", "+1"},       {"12345678901", "12345678901"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<qf::page_range> ranges;
        std::string why;
        EXPECT_FALSE(qf::parse_page_ranges(c.text, ranges, why));
        EXPECT_EQ(why, std::string("bad page range \"") + c.item + "\"");
        // A failure leaves no partial result; the valid "2" before "1.5" is not kept either.
        EXPECT_TRUE(ranges.empty());
    }
}

TEST(PageRanges, PagesOutsideTheDocumentAreNamed) {
    struct outside_case {
        const char* text;
        std::int32_t count;
        const char* why;
    };
    // These texts parse, but resolution fails. The message repeats the page in the form it was
    // written (r6), names the end that falls outside (6 of "1-6"), and uses "page" in the singular
    // for a one-page document.
    const outside_case cases[] = {
        {"9", 5, "page 9 is outside the document (5 pages)"},
        {"1-6", 5, "page 6 is outside the document (5 pages)"},
        {"r6", 5, "page r6 is outside the document (5 pages)"},
        {"2", 1, "page 2 is outside the document (1 page)"},
    };
    for (const outside_case& c : cases) {
        std::vector<qf::page_range> ranges;
        std::string why;
        ASSERT_TRUE(qf::parse_page_ranges(c.text, ranges, why));
        std::vector<std::int32_t> pages;
        EXPECT_FALSE(qf::resolve_page_ranges(ranges, c.count, pages, why));
        EXPECT_EQ(why, c.why);
    }
}

TEST(PageRanges, RepeatedRangesCannotAskForMorePagesThanABookletHolds) {
    std::string text = "1-z";
    // 401 copies of "1-z" over 100000 pages would ask for 40100000 pages.
    for (int i = 0; i < 400; ++i) text += ",1-z";
    std::vector<qf::page_range> ranges;
    std::string why;
    ASSERT_TRUE(qf::parse_page_ranges(text, ranges, why));
    std::vector<std::int32_t> pages;
    EXPECT_FALSE(qf::resolve_page_ranges(ranges, 100000, pages, why));
    EXPECT_EQ(why, "the page selection names too many pages");
    // The refusal leaves the output empty rather than partly filled.
    EXPECT_TRUE(pages.empty());
}

// ---- lengths and sheets --------------------------------------------------------------------

TEST(Paper, Lengths) {
    struct length_case {
        const char* text;
        double points; // negative: refused
    };
    // Plain numbers and pt are points. 25.4 mm, 2.54 cm and 1 in are all 72 points, and units
    // ignore case. A leading dot is allowed, but an empty number, a lone unit, a sign, an
    // exponent, a space before the unit, an unknown unit, two dots, nan and inf are refused.
    const length_case cases[] = {
        {"12", 12},   {"12pt", 12},      {"25.4mm", 72}, {"2.54cm", 72}, {"0.5in", 36}, {"1IN", 72},
        {".5", 0.5},  {"0", 0},          {"", -1},       {"mm", -1},     {"-3", -1},    {"1e3", -1},
        {"3 mm", -1}, {"5furlongs", -1}, {"1.2.3", -1},  {"nan", -1},    {"inf", -1},   {".", -1},
    };
    for (const length_case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> v = qf::parse_length(c.text);
        // A negative expected value marks a refused case; no accepted length here is negative.
        if (c.points < 0) {
            EXPECT_FALSE(v.has_value());
        } else {
            ASSERT_TRUE(v.has_value());
            EXPECT_NEAR(*v, c.points, 1e-9);
        }
    }
}

TEST(Paper, SheetNamesAndCustomSizesAreLandscape) {
    struct sheet_case {
        const char* text;
        double w, h; // 0: refused
        const char* name;
    };
    // Named sheets ignore case and report a fixed name, and every result is landscape with w ≥ h:
    // "400x600" is stored as 600 × 400. One unit after both numbers applies to both, so "11x17in"
    // is 17·72 = 1224 by 11·72 = 792, while a unit on each side is refused. "auto" and "folio" are
    // not sheet names here.
    const sheet_case cases[] = {
        {"a4", 841.89, 595.28, "A4"},
        {"Letter", 792, 612, "Letter"},
        {"A3", 1190.55, 841.89, "A3"},
        {"a5", 595.28, 419.53, "A5"},
        {"b4", 1000.63, 708.66, "B4"},
        {"b5", 708.66, 498.9, "B5"},
        {"legal", 1008, 612, "Legal"},
        {"TABLOID", 1224, 792, "Tabloid"},
        {"600x400", 600, 400, "custom"},
        {"400x600", 600, 400, "custom"},
        {"11x17in", 1224, 792, "custom"},
        {"300X200mm", 300 * 72 / 25.4, 200 * 72 / 25.4, "custom"},
        {"auto", 0, 0, ""},
        {"folio", 0, 0, ""},
        {"0x400", 0, 0, ""},
        {"600x", 0, 0, ""},
        {"x400", 0, 0, ""},
        {"600x400x2", 0, 0, ""},
        {"-600x400", 0, 0, ""},
        {"300mmx200mm", 0, 0, ""},
        {"201x10in", 0, 0, ""},
    };
    for (const sheet_case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<qf::sheet_dims> s = qf::parse_sheet(c.text);
        // w == 0 marks a refused case.
        if (c.w == 0) {
            EXPECT_FALSE(s.has_value());
            continue;
        }
        ASSERT_TRUE(s.has_value());
        EXPECT_NEAR(s->w, c.w, 1e-9);
        EXPECT_NEAR(s->h, c.h, 1e-9);
        EXPECT_STREQ(s->name, c.name);
    }
}

TEST(Paper, AutomaticSheetIsTheNearestStandardSizeEitherWayRound) {
    struct nearest_case {
        double w, h;
        const char* name;
    };
    // Portrait and landscape boxes match the same name, a box slightly off a standard size (595 ×
    // 842) still finds A4, 500 × 700 lands on B5 (498.9 × 708.66), and a zero box gives A4.
    const nearest_case cases[] = {
        {595.28, 841.89, "A4"}, {841.89, 595.28, "A4"}, {595, 842, "A4"},  {612, 792, "Letter"},
        {792, 612, "Letter"},   {419.53, 595.28, "A5"}, {842, 1191, "A3"}, {612, 1008, "Legal"},
        {792, 1224, "Tabloid"}, {500, 700, "B5"},       {0, 0, "A4"},
    };
    for (const nearest_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_STREQ(qf::nearest_standard_sheet(c.w, c.h).name, c.name);
    }
}

} // namespace
