// Carried objects: what the pages' resources reference, closed over further references,
// numbered after the sheet objects and written with their references rewritten.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "pdf/resources.h"
#include "testutil.h"
#include "write/carried.h"
#include "write/renumber.h"
#include "write/writer.h"

namespace {

using qft::bv;
using namespace std::string_literals;

// ---------------------------------------------------------------------------------------
// scan_refs

struct scan_case {
    // Input text for scan_refs.
    std::string text;
    // The object numbers expected back, in order of appearance, repeats included.
    std::vector<std::int32_t> refs;
};

namespace {

// The written objects with the bytes between "stream" and "endstream" left out: the
// references a file holds stand outside stream data.
std::string without_stream_data(const std::string& out) {
    // The text before each stream's data is kept. Scanning then resumes after "endstream". For "1
    // 0 obj\n<<>>\nstream\nab\nendstream\nendobj" the result is "1 0 obj\n<<>>\n\nendobj".
    std::string kept;
    std::size_t from = 0;
    for (std::size_t s = out.find("stream\n"); s != std::string::npos;
         s = out.find("stream\n", from)) {
        kept.append(out, from, s - from);
        const std::size_t e = out.find("endstream", s);
        // A stream without "endstream" ends the result at its "stream" keyword.
        if (e == std::string::npos) return kept;
        from = e + 9;
    }
    return kept.append(out, from);
}

} // namespace

TEST(ScanRefs, FindsReferencesInOrder) {
    // Each case pairs a text with the object numbers scan_refs must return for it, in order. In "5
    // 0 0 R" the reference is read from the two numbers before R, so 0 is returned.
    const scan_case cases[] = {
        {"5 0 R", {5}},
        {"5 R", {5}},
        {"5 0R", {5}},
        {"5R", {5}},
        {"<< /F1 5 0 R /F2 6 0 R /F3 5 0 R >>", {5, 6, 5}}, // repeats kept
        {"5\n0\nR", {5}},                                   // any PDF white space
        {"5\0000\t\fR"s, {5}},
        {"12 10 R", {12}}, // a two-digit generation belongs to the reference to 12
        {"6 123456 R", {6}},
        {"/Rotate 90", {}},
        {"5 /RGB 6 0 /Rotate", {}},
        {"5 0 RG 6 RGB", {}},
        {"5 0 R5 0 R", {5}}, // the first R runs into a digit; the second one stands alone
        {"/F1 5 0 R", {5}},  // the name's digit is read as a number, then rejected
        {"/F5 6 R", {5}},
        {"1 0 obj << /A 2 0 R >> endobj", {2}},
        {"(7 0 R) % 8 0 R\n9 0 R", {9}}, // strings and comments hold no references
        {"% (\n7 0 R", {7}},             // a comment ends at its line end
        {"(a(b)\\) 7 0 R) 8 0 R", {8}},  // nested and escaped parentheses stay in the string
        {"5 0 R (6 0 R", {5}},           // an unclosed string runs to the end
        {"4294967301 0 R", {5}},         // wraps in 32 bits
        {"5 0 0 R", {0}},
        {"[1 2 3", {}},
        {"5 0 ", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qf::scan_refs(bv(c.text)), c.refs) << '"' << c.text << '"';
}

// 3000 references in one text must all come back, in order.
TEST(ScanRefs, NoCapOnReferencesInOneText) {
    std::string text;
    std::vector<std::int32_t> expected;
    for (int i = 1; i <= 3000; ++i) {
        text += std::to_string(i) + " 0 R ";
        expected.push_back(i);
    }
    EXPECT_EQ(qf::scan_refs(bv(text)), expected);
}

// References read the slow way: at every digit run that no reference or string has taken,
// match_ref; strings and comments skipped as tokens.
std::vector<std::pair<std::size_t, std::int32_t>> refs_byte_by_byte(const std::string& s) {
    // The reference result: any text a scan of its own finds must give exactly these start
    // positions and numbers.
    const qf::bytes text = bv(s);
    std::vector<std::pair<std::size_t, std::int32_t>> found;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::uint8_t c = text[pos];
        // A string or comment is skipped whole via next_token, so nothing inside it can start a
        // reference.
        if (c == '(' || c == '%') {
            pos = static_cast<std::size_t>(qf::next_token(text, static_cast<std::int32_t>(pos),
                                                          static_cast<std::int32_t>(text.size()))
                                               .to);
            continue;
        }
        if (!qf::is_digit(c)) {
            ++pos;
            continue;
        }
        std::int32_t num = 0;
        std::size_t end = 0;
        // A match records where its first digit stands and resumes after its end.
        if (qf::match_ref(text, pos, num, end)) {
            found.emplace_back(pos, num);
            pos = end;
            continue;
        }
        while (pos < text.size() && qf::is_digit(text[pos])) ++pos;
    }
    return found;
}

// Texts without strings or comments are read from their "R"s backwards: the same references,
// at the same places, as reading every byte. Random texts of the bytes that matter, and a few
// that hold a string, which are read forwards.
TEST(ScanRefs, ReadingBackFromEachRFindsWhatAForwardScanFinds) {
    // Bytes that can make or break a reference: digits, PDF white space (NUL included through the
    // s literal), R, G and delimiters. R appears twice, so it is drawn twice as often as most
    // bytes.
    const std::string alphabet = "0123456789  \n\t\0RRG/-+.[]<>"s;
    // A fixed seed and a linear congruential step draw the same 20000 texts on every run, so a
    // failing text can be reproduced. The high bits are returned.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Texts of 0 to 23 bytes.
        const std::uint32_t len = next() % 24;
        for (std::uint32_t i = 0; i < len; ++i) text += alphabet[next() % alphabet.size()];
        // Every tenth round inserts a delimiter at a random place. Round 10 gets "(" and round 20
        // gets "%", because round % 20 is zero for the latter.
        if (round % 10 == 0) text.insert(next() % (text.size() + 1), round % 20 ? "(" : "%");
        std::vector<std::pair<std::size_t, std::int32_t>> found;
        // Only each reference's start and number are compared; the second position the callback
        // receives is ignored.
        qf::for_each_ref(bv(text), [&](std::size_t start, std::size_t, std::int32_t num) {
            found.emplace_back(start, num);
        });
        // Stops at the first disagreement and prints the text that caused it.
        ASSERT_EQ(found, refs_byte_by_byte(text)) << '"' << text << '"';
    }
}

// Whatever the collector counts as a reference, the renumberer rewrites, and nothing else:
// otherwise an object is carried while the text that names it still names the old number.
TEST(ScanRefs, AgreesWithTheRenumberer) {
    // Each text holds at least one reference in an unusual form: line breaks, a NUL, a two-digit
    // generation, an R that runs into a following name, or references next to strings and
    // comments.
    const std::string texts[] = {
        "5\n0\nR",
        "5\r\n0\r\nR",
        "12 10 R",
        "5 0 R5 0 R 6 0 R",
        "/F5 6 R",
        "5 0 RG 6 0 R",
        "1 2 3 4 R",
        "4294967301 0 R",
        "5\0000 R"s, // NUL between the parts
        "(6 0 R)%7 0 R\n5 R",
        "5 00 R 5 R 5R",
        "[9 0 R/x 8 0R]",
    };
    for (const auto& text : texts) {
        std::vector<std::int32_t> found = qf::scan_refs(bv(text));
        // Guards against a text that finds nothing, which would make the comparison below pass
        // trivially.
        ASSERT_FALSE(found.empty()) << text;
        qf::renumber_map m;
        std::map<std::int32_t, std::int32_t> assigned;
        for (std::int32_t n : found) {
            // Each old number is mapped once. New numbers from 1000 upwards follow first
            // appearance. Found {5, 6, 5} gives 5→1000 and 6→1001, so the expectation is {1000,
            // 1001, 1000}.
            if (assigned.count(n)) continue;
            std::int32_t new_num = 1000 + static_cast<std::int32_t>(assigned.size());
            assigned[n] = new_num;
            qf::map_add(m, n, new_num);
        }
        std::vector<std::int32_t> expected;
        for (std::int32_t n : found) expected.push_back(assigned[n]);
        // Rescanning the rewritten text must give the new numbers, in the same order. A reference
        // the renumberer skipped would still show its old number, and extra rewritten text would
        // add an entry.
        std::string out = qf::remap_res_n(bv(text), m);
        EXPECT_EQ(qf::scan_refs(bv(out)), expected) << '"' << text << "\" -> \"" << out << '"';
    }
}

// ---------------------------------------------------------------------------------------
// Documents

// Catalog 1, page tree node 2, a content stream 3 shared by the pages, the pages at numbers
// first_page, first_page + 1, ... with the given /Resources values (none when empty), and the
// given further objects.
std::string booklet_input(const std::vector<std::string>& page_resources,
                          const std::map<int, std::string>& objects, int first_page = 1000,
                          const std::string& pages_node_extra = "") {
    // Page objects are numbered first_page, first_page + 1, …
    int count = static_cast<int>(page_resources.size());
    int highest = first_page + count - 1;
    // The body list reaches the highest page or extra object number; numbers with neither keep an
    // empty body.
    if (!objects.empty()) highest = std::max(highest, objects.rbegin()->first);
    // Object num is stored at index num − 1. With two pages at the default 1000 there are 1001
    // bodies.
    std::vector<std::string> bodies(static_cast<std::size_t>(highest));
    auto body = [&](int num) -> std::string& { return bodies[static_cast<std::size_t>(num - 1)]; };
    std::string kids;
    for (int i = 0; i < count; ++i) kids += std::to_string(first_page + i) + " 0 R ";
    body(1) = "<< /Type /Catalog /Pages 2 0 R >>";
    body(2) = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) +
              pages_node_extra + " >>";
    body(3) = qft::stream_body("0 0 m 100 100 l S");
    for (int i = 0; i < count; ++i) {
        std::string res = page_resources[static_cast<std::size_t>(i)];
        // A page given an empty resources string has no /Resources key, so it uses whatever it
        // inherits.
        body(first_page + i) = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                               "/Contents 3 0 R" +
                               (res.empty() ? "" : " /Resources " + res) + " >>";
    }
    // Extra objects are written last, so they override any body set above with the same number.
    for (const auto& [num, text] : objects) body(num) = text;
    return qft::make_pdf(bodies);
}

// consecutive(11, 3) is {11, 12, 13}.
std::vector<std::int32_t> consecutive(std::int32_t first, std::size_t n) {
    std::vector<std::int32_t> v;
    for (std::size_t k = 0; k < n; ++k) v.push_back(first + static_cast<std::int32_t>(k));
    return v;
}

class Carried : public ::testing::Test {
  protected:
    // The loaded document the carried objects are taken from.
    qf::doc d;
    // Filled by collect_carried: old_nums and new_nums are parallel lists of input numbers and the
    // output numbers they get.
    qf::renumber_map map;
    // Tests reserve ten output numbers per sheet, so carried objects start at 10 × nsheets + 1.
    std::int32_t nsheets = 1;
    // Written file offsets indexed by output object number; -1 marks numbers write_carried did not
    // write.
    std::vector<std::int64_t> offs;

    ::testing::AssertionResult collect(const std::string& pdf, std::int32_t sheets = 1) {
        nsheets = sheets;
        if (qft::load(pdf, d) != 0)
            return ::testing::AssertionFailure() << "load failed: " << qf::last_error();
        // With 3 sheets 30 numbers are reserved, and the first carried object becomes 31.
        if (qf::collect_carried(d, 10 * static_cast<std::int64_t>(nsheets), map) != 0)
            return ::testing::AssertionFailure() << "collect failed: " << qf::last_error();
        return ::testing::AssertionSuccess();
    }

    // The map carries exactly these input numbers, in this order, numbered after the sheets.
    void expect_carried(const std::vector<std::int32_t>& old_nums) {
        EXPECT_EQ(map.old_nums, old_nums);
        EXPECT_EQ(map.new_nums, consecutive(10 * nsheets + 1, old_nums.size()));
    }

    std::string written() {
        // One entry per number from 0 to the last carried number. With 3 sheets and 3 carried
        // objects that is 34 entries, all starting at -1.
        offs.assign(static_cast<std::size_t>(10 * nsheets + 1) + map.old_nums.size(), -1);
        qf::buf out;
        // A failed write is reported through out.failed.
        qf::write_carried(d, out, offs, map);
        EXPECT_FALSE(out.failed);
        // An empty buffer may have no data, which is read as an empty string.
        return out.data ? std::string(reinterpret_cast<const char*>(out.data), out.len)
                        : std::string();
    }

    // The page's resources as its form will carry them.
    std::string remapped_resources(std::size_t page) {
        const qf::pageinfo& pi = d.pages.at(page);
        // Takes the page's own /Resources or, failing that, the one it inherits through its
        // parent.
        auto res = qf::get_resources_inherited(d, qf::find_obj(d, pi.obj_num), pi.parent_num);
        if (!res) return "(none)";
        return qf::remap_res_n(bv(*res), map);
    }
};

TEST_F(Carried, DirectResourcesCarryNothing) {
    // Only direct objects, no references: nothing is carried and nothing written. The middle page
    // has no resources at all.
    std::string direct = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                         ">> /ProcSet [/PDF /Text] /ExtGState << /G0 << /LW 2 /CA 0.5 >> >> >>";
    ASSERT_TRUE(collect(booklet_input({direct, "", direct}, {})));
    expect_carried({});
    EXPECT_EQ(written(), "");
}

TEST_F(Carried, SharedFontCarriedOnce) {
    // Both pages name object 5; it is carried once, as 11, and both pages' resources are rewritten
    // to 11.
    std::string res = "<< /Font << /F1 5 0 R >> >>";
    ASSERT_TRUE(collect(booklet_input({res, res}, {{5, "<< /Type /Font /Subtype /Type1 >>"}})));
    expect_carried({5});
    EXPECT_EQ(written(), "11 0 obj\n<< /Type /Font /Subtype /Type1 >>\nendobj\n");
    EXPECT_EQ(remapped_resources(0), "<< /Font << /F1 11 0 R >> >>");
    EXPECT_EQ(remapped_resources(1), "<< /Font << /F1 11 0 R >> >>");
}

TEST_F(Carried, ResourceReferencesInOrderOfFirstAppearance) {
    std::map<int, std::string> objs = {{5, "<< /Type /Font /N 5 >>"},
                                       {6, "<< /Type /Font /N 6 >>"},
                                       {7, "<< /Type /XObject /N 7 >>"}};
    // First appearance decides the order: 6 then 5 on the first page, then 7 on the second, giving
    // 11, 12 and 13 for 6, 5 and 7.
    ASSERT_TRUE(collect(booklet_input({"<< /Font << /F2 6 0 R /F1 5 0 R >> >>",
                                       "<< /Font << /F1 5 0 R >> /XObject << /X 7 0 R >> >>"},
                                      objs)));
    expect_carried({6, 5, 7});
}

TEST_F(Carried, ResourcesInheritedFromThePageTree) {
    // Neither page has /Resources, so the page tree node's are used. The second page shows that
    // this holds past the first page.
    ASSERT_TRUE(collect(booklet_input({"", ""}, {{5, "<< /Type /Font >>"}}, 1000,
                                      " /Resources << /Font << /F1 5 0 R >> >>")));
    expect_carried({5});
    EXPECT_EQ(remapped_resources(1), "<< /Font << /F1 11 0 R >> >>");
}

TEST_F(Carried, FontDescriptorAndFontFileCarriedInOrder) {
    std::map<int, std::string> objs = {
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Demo /FontDescriptor 6 0 R >>"},
        {6, "<< /Type /FontDescriptor /FontName /Demo /FontFile 7 0 R >>"},
        {7, qft::stream_body("FONTDATA 5 0 R")}};
    // With 3 sheets the font 5 becomes 31 and its descriptor 6 becomes 32. The font file 7 becomes
    // 33.
    ASSERT_TRUE(collect(booklet_input({"<< /Font << /F1 5 0 R >> >>"}, objs), 3));
    expect_carried({5, 6, 7});
    // The /Length 14 is the size of "FONTDATA 5 0 R".
    std::string
        header5 = "31 0 obj\n",
        body5 =
            "<< /Type /Font /Subtype /Type1 /BaseFont /Demo /FontDescriptor 32 0 R >>\nendobj\n";
    std::string header6 = "32 0 obj\n",
                body6 = "<< /Type /FontDescriptor /FontName /Demo /FontFile 33 0 R >>\nendobj\n";
    // The stream's data is copied as it stands, reference-like text included.
    std::string header7 = "33 0 obj\n",
                body7 = "<< /Length 14 >>\n\nstream\nFONTDATA 5 0 R\nendstream\nendobj\n";
    EXPECT_EQ(written(), header5 + body5 + header6 + body6 + header7 + body7);
    ASSERT_EQ(offs.size(), 34u);
    // Offsets count from the start of the carried output, so 31 is at 0 and each later object
    // starts where the previous one ends.
    EXPECT_EQ(offs[31], 0);
    EXPECT_EQ(offs[32], static_cast<std::int64_t>((header5 + body5).size()));
    EXPECT_EQ(offs[33], static_cast<std::int64_t>((header5 + body5 + header6 + body6).size()));
    for (std::size_t i = 0; i < 31; ++i) EXPECT_EQ(offs[i], -1) << i; // sheets are not ours
}

TEST_F(Carried, StringsAndCommentsKeepTheirTextAndCarryNothing) {
    // A marked-content property list whose title quotes a reference, and a comment naming one:
    // neither is followed or rewritten; the real reference after them is.
    std::map<int, std::string> objs = {
        {5, "<< /Title (see 6 0 R \\) or (7 0 R)) % 7 0 R\n/Font 8 0 R >>"},
        {6, "<< /Never /Carried >>"},
        {7, "<< /Never /Carried >>"},
        {8, "<< /Type /Font /Subtype /Type1 /BaseFont /Demo >>"}};
    ASSERT_TRUE(collect(booklet_input({"<< /Properties << /MC0 5 0 R >> >>"}, objs), 3));
    expect_carried({5, 8});
    EXPECT_EQ(written(), "31 0 obj\n<< /Title (see 6 0 R \\) or (7 0 R)) % 7 0 R\n/Font 32 0 R "
                         ">>\nendobj\n32 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Demo "
                         ">>\nendobj\n");
}

TEST_F(Carried, ClosureIsBreadthFirst) {
    // Breadth-first order: the page names 5 and 6; 5 then adds 7 and 8; 6 adds 9 (5 is known); 7
    // adds 10; 8 adds nothing new; 9 adds 11. A depth-first walk would give 5, 7, 10, 8, 6, 9, 11
    // instead.
    std::map<int, std::string> objs = {{5, "<< /A 7 0 R /B 8 0 R >>"},
                                       {6, "<< /C 9 0 R /Back 5 0 R >>"},
                                       {7, "<< /D 10 0 R >>"},
                                       {8, "<< /E 6 0 R >>"},
                                       {9, "<< /F 11 0 R >>"},
                                       {10, "<< >>"},
                                       {11, "<< >>"}};
    ASSERT_TRUE(collect(booklet_input({"<< /Font << /F1 5 0 R /F2 6 0 R >> >>"}, objs)));
    expect_carried({5, 6, 7, 8, 9, 10, 11});
}

TEST_F(Carried, SelfAndAncestorReferencesCarriedOnce) {
    // References to itself or to an object already taken add nothing, and are still rewritten in
    // the carried text.
    std::map<int, std::string> objs = {{5, "<< /Self 5 0 R /Child 6 0 R >>"},
                                       {6, "<< /Parent 5 0 R /Me 6 0 R >>"}};
    ASSERT_TRUE(
        collect(booklet_input({"<< /Font << /F1 5 0 R >> /Pattern << /P 6 0 R >> >>"}, objs)));
    expect_carried({5, 6});
    EXPECT_EQ(written(), "11 0 obj\n<< /Self 11 0 R /Child 12 0 R >>\nendobj\n"
                         "12 0 obj\n<< /Parent 11 0 R /Me 12 0 R >>\nendobj\n");
}

TEST_F(Carried, LongChainCarriedToItsEnd) {
    // Figures nested far deeper than a handful of levels: every link is followed.
    std::map<int, std::string> objs;
    std::string expected;
    const int first = 5, last = 44;
    // Objects 5 to 44 form one chain. Object n becomes n − 5 + 11, so 5→11 and 44→50, and each
    // /Next names the following new number.
    for (int n = first; n <= last; ++n) {
        std::string next = n < last ? " /Next " + std::to_string(n + 1) + " 0 R" : "";
        objs[n] = "<< /Level " + std::to_string(n - first) + next + " >>";
        std::string new_next = n < last ? " /Next " + std::to_string(n - first + 12) + " 0 R" : "";
        expected += std::to_string(n - first + 11) + " 0 obj\n<< /Level " +
                    std::to_string(n - first) + new_next + " >>\nendobj\n";
    }
    ASSERT_TRUE(collect(booklet_input({"<< /XObject << /Fig 5 0 R >> >>"}, objs)));
    expect_carried(consecutive(first, last - first + 1));
    EXPECT_EQ(written(), expected);
}

TEST_F(Carried, MissingNumbersWrittenAsEmptyObjects) {
    // 40 lies inside the object numbers but has no object, 5000 lies above them, 0 is never one.
    ASSERT_TRUE(
        collect(booklet_input({"<< /Font << /F1 40 0 R /F2 5000 0 R /F3 0 0 R /F4 5 0 R >> >>"},
                              {{5, "<< /Type /Font /Lost 41 0 R >>"}})));
    // Missing numbers are carried in their order of appearance and each is written with an empty
    // body.
    expect_carried({40, 5000, 0, 5, 41});
    EXPECT_EQ(written(), "11 0 obj\n\nendobj\n"
                         "12 0 obj\n\nendobj\n"
                         "13 0 obj\n\nendobj\n"
                         "14 0 obj\n<< /Type /Font /Lost 15 0 R >>\nendobj\n"
                         "15 0 obj\n\nendobj\n");
    EXPECT_EQ(remapped_resources(0),
              "<< /Font << /F1 11 0 R /F2 12 0 R /F3 13 0 R /F4 14 0 R >> >>");
}

TEST_F(Carried, MoreMissingNumbersThanTheDocumentHasObjects) {
    // Objects 1 to 5 only; the resources name 30 numbers above them. Each becomes an empty
    // object so that no reference of the output points at an unrelated sheet object.
    std::string res = "<< /XObject <<";
    std::vector<std::int32_t> expected;
    for (int n = 100; n < 130; ++n) {
        res += " /X" + std::to_string(n) + " " + std::to_string(n) + " 0 R";
        expected.push_back(n);
    }
    res += " >> /Font << /F1 5 0 R >> >>";
    expected.push_back(5);
    ASSERT_TRUE(collect(booklet_input({res}, {{5, "<< /Type /Font >>"}}, 4)));
    expect_carried(expected);
    std::string out = written();
    // Every rewritten reference must land inside the 31 carried numbers, 11 to 41.
    for (std::int32_t n : qf::scan_refs(bv(remapped_resources(0)))) {
        EXPECT_GE(n, 11);
        EXPECT_LE(n, 41);
    }
    EXPECT_NE(out.find("40 0 obj\n\nendobj\n41 0 obj\n<< /Type /Font >>\nendobj\n"),
              std::string::npos);
}

TEST_F(Carried, ManyReferencesFromOneObject) {
    std::map<int, std::string> objs;
    std::string array = "[";
    std::string expected_array = "[";
    std::vector<std::int32_t> expected = {5};
    // Object 5 is an array naming 6 to 305. It is carried first, as 11, so n becomes 11 + (n − 5)
    // = n + 6.
    for (int n = 6; n <= 305; ++n) {
        objs[n] = "<< /K " + std::to_string(n) + " >>";
        array += std::to_string(n) + " 0 R ";
        expected_array += std::to_string(n + 6) + " 0 R ";
        expected.push_back(n);
    }
    objs[5] = array + "]";
    ASSERT_TRUE(collect(booklet_input({"<< /Properties << /All 5 0 R >> >>"}, objs)));
    expect_carried(expected);
    std::string out = written();
    // Only the array's own object is checked: every one of its 300 references rewritten, in order.
    EXPECT_EQ(out.substr(0, out.find("\nendobj\n")), "11 0 obj\n" + expected_array + "]");
}

TEST_F(Carried, ImageStreamKeepsItsDataByteForByte) {
    std::string pixels;
    // 48 bytes, compressed below, so the stream holds binary data that must be copied without
    // change.
    for (int i = 0; i < 48; ++i) pixels += static_cast<char>(i * 37);
    uLongf zlen = compressBound(pixels.size());
    std::string packed(zlen, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &zlen,
                       reinterpret_cast<const Bytef*>(pixels.data()), pixels.size()),
              Z_OK);
    packed.resize(zlen);
    std::string image_dict = "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace %CS "
                             "/BitsPerComponent 8 /Filter /FlateDecode /Length %LEN >>";
    // Fills the two placeholders: the colour space reference and the /Length value, which is
    // itself a reference.
    auto dict_with = [&](const std::string& cs, const std::string& len) {
        std::string s = image_dict;
        s.replace(s.find("%CS"), 3, cs);
        s.replace(s.find("%LEN"), 4, len);
        return s;
    };
    // The profile's data names 5 and 9. Stream data is not scanned, so 9 is never carried, and the
    // 23 bytes keep their text.
    std::string icc_data = "ICC 5 0 R 9 0 R profile";
    std::map<int, std::string> objs = {
        {5, dict_with("6 0 R", "7 0 R") + "\nstream\n" + packed + "\nendstream"},
        {6, "[/ICCBased 8 0 R]"},
        {7, std::to_string(packed.size())},
        {8, qft::stream_body(icc_data, "/N 3 /Alternate /DeviceRGB")},
        {9, "<< /NotCarried true >>"}};
    ASSERT_TRUE(collect(booklet_input({"<< /XObject << /Im1 5 0 R >> >>"}, objs)));
    // 5 names 6 and 7, and 6 names 8. The indirect /Length 7 is carried like any other object.
    expect_carried({5, 6, 7, 8});
    EXPECT_EQ(written(), "11 0 obj\n" + dict_with("12 0 R", "13 0 R") + "\n\nstream\n" + packed +
                             "\nendstream\nendobj\n"
                             "12 0 obj\n[/ICCBased 14 0 R]\nendobj\n"
                             "13 0 obj\n" +
                             std::to_string(packed.size()) +
                             "\nendobj\n"
                             "14 0 obj\n<< /Length 23 /N 3 /Alternate /DeviceRGB >>\n\nstream\n" +
                             icc_data + "\nendstream\nendobj\n");
}

TEST_F(Carried, NamesBeginningWithRNeverCompleteAReference) {
    std::map<int, std::string> objs = {
        {5, "<< /Rotate 90 /Alt 9 0 RGB /Turn 10 Rotate /CS /RGB >>"},
        {7, "<< /Wrong 7 >>"},
        {8, "<< /Wrong 8 >>"},
        {9, "<< /Wrong 9 >>"},
        {10, "<< /Wrong 10 >>"}};
    ASSERT_TRUE(
        collect(booklet_input({"<< /ColorSpace << /CS0 /RGB /CS1 [/Indexed /RGB 1 5 0 R] >> "
                               "/Properties << /P0 << /Rotate 90 /N 7 Rotate /M 8 0 RGB >> >> >>"},
                              objs)));
    expect_carried({5});
    EXPECT_EQ(written(), "11 0 obj\n" + objs[5] + "\nendobj\n");
}

TEST_F(Carried, ReferenceAcrossLineBreaksCarriedAndRenumbered) {
    // CR LF and LF between the parts still make a reference. The rewritten reference takes the
    // form "12 0 R".
    std::map<int, std::string> objs = {{5, "<< /Type /Font /FontDescriptor 6\r\n0\nR >>"},
                                       {6, "<< /Type /FontDescriptor >>"}};
    ASSERT_TRUE(collect(booklet_input({"<< /Font << /F1 5 0\nR >> >>"}, objs)));
    expect_carried({5, 6});
    EXPECT_EQ(remapped_resources(0), "<< /Font << /F1 11 0 R >> >>");
    EXPECT_EQ(written(), "11 0 obj\n<< /Type /Font /FontDescriptor 12 0 R >>\nendobj\n"
                         "12 0 obj\n<< /Type /FontDescriptor >>\nendobj\n");
}

TEST_F(Carried, TwoDigitGenerationReferencesTheFirstNumber) {
    std::map<int, std::string> objs = {{10, "<< /Wrong true >>"}, {12, "<< /Type /Font >>"}};
    // "12 10 R" names 12 with generation 10. Object 10 must not be carried, and the rewritten
    // reference has generation 0.
    ASSERT_TRUE(collect(booklet_input({"<< /Font << /F1 12 10 R >> >>"}, objs)));
    expect_carried({12});
    EXPECT_EQ(remapped_resources(0), "<< /Font << /F1 11 0 R >> >>");
}

TEST_F(Carried, ObjectsFromAnObjectStreamWrittenFromTheirText) {
    std::string font = "<< /Type /Font /FontDescriptor 6 0 R >>";
    std::string descriptor = "<< /Type /FontDescriptor /FontFile 7 0 R >>";
    // The stream header pairs each number with its offset after /First. Object 6 starts after the
    // font text plus the one separating space.
    std::string offsets = "5 0 6 " + std::to_string(font.size() + 1) + " ";
    std::string packed = offsets + font + " " + descriptor;
    std::map<int, std::string> objs = {
        {7, qft::stream_body("FONT")},
        {20,
         qft::stream_body(packed, "/Type /ObjStm /N 2 /First " + std::to_string(offsets.size()))}};
    // Objects 5 and 6 exist only inside object stream 20; object 7 is an ordinary stream.
    ASSERT_TRUE(collect(booklet_input({"<< /Font << /F1 5 0 R >> >>"}, objs)));
    expect_carried({5, 6, 7});
    // An object's text in the stream runs to the next one's offset, its separator included.
    EXPECT_EQ(written(), "11 0 obj\n<< /Type /Font /FontDescriptor 12 0 R >> \nendobj\n"
                         "12 0 obj\n<< /Type /FontDescriptor /FontFile 13 0 R >>\nendobj\n"
                         "13 0 obj\n<< /Length 4 >>\n\nstream\nFONT\nendstream\nendobj\n");
}

// ---------------------------------------------------------------------------------------
// Large documents

// Catalog 1, page tree 2, content 3, a font 4 shared by every page; then per page the page
// and its images, each image followed by its soft mask. Fills the numbers the map must carry.
std::string many_images(int pages, int images_per_page, std::vector<std::int32_t>& carried,
                        std::vector<std::vector<std::int32_t>>& page_images) {
    // Object 2, the page tree, is left empty until the kids are known.
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                       qft::stream_body("0 0 m 1 1 l S"),
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::vector<std::int32_t> images, masks;
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        // The page's number is taken before its placeholder is pushed, so its images follow it.
        // With one page of two images: page 5, image 6 with mask 7, image 8 with mask 9.
        auto page_num = static_cast<std::int32_t>(bodies.size() + 1);
        kids += std::to_string(page_num) + " 0 R ";
        bodies.emplace_back();
        std::string xobjects;
        page_images.emplace_back();
        for (int i = 0; i < images_per_page; ++i) {
            auto image = static_cast<std::int32_t>(bodies.size() + 1);
            xobjects += " /Im" + std::to_string(i) + " " + std::to_string(image) + " 0 R";
            // Each image's one data byte is the low byte of its own number, and its /SMask names
            // the next object, which is its mask.
            bodies.push_back(qft::stream_body(std::string(1, static_cast<char>(image & 0xff)),
                                              "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                              "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                                              "/SMask " +
                                                  std::to_string(image + 1) + " 0 R"));
            bodies.push_back(qft::stream_body("\xff", "/Type /XObject /Subtype /Image /Width 1 "
                                                      "/Height 1 /ColorSpace /DeviceGray "
                                                      "/BitsPerComponent 8"));
            images.push_back(image);
            masks.push_back(image + 1);
            page_images.back().push_back(image);
        }
        // The page's body is written once its images' names are known.
        bodies[static_cast<std::size_t>(page_num - 1)] =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R "
            "/Resources << /Font << /F1 4 0 R >> /XObject <<" +
            xobjects + " >> >> >>";
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    // The expected order is the font, then every image in page order, then every mask: resources
    // are taken first, and masks are reached only through their images.
    carried = {4};
    carried.insert(carried.end(), images.begin(), images.end());
    carried.insert(carried.end(), masks.begin(), masks.end());
    return qft::make_pdf(bodies);
}

struct large_case {
    const char* name;
    int pages;
    int images_per_page;
};

// Lets gtest print a parameter by its name.
void PrintTo(const large_case& c, std::ostream* os) {
    *os << c.name;
}

class CarriedLarge : public Carried, public ::testing::WithParamInterface<large_case> {};

TEST_P(CarriedLarge, EveryReferenceCarriedAndRenumbered) {
    std::vector<std::int32_t> expected;
    std::vector<std::vector<std::int32_t>> page_images;
    std::string pdf =
        many_images(GetParam().pages, GetParam().images_per_page, expected, page_images);
    // Sheets are the page count divided by 4, rounded up: 1100 pages give 275 sheets, so the first
    // carried number is 2751.
    ASSERT_TRUE(collect(pdf, (GetParam().pages + 3) / 4));
    // More than 2048 carried objects: 1100 images give 1 + 1100 + 1100 = 2201, and 50 pages of 30
    // give 3001.
    ASSERT_GT(expected.size(), 2048u);
    expect_carried(expected);

    const std::int32_t first_new = 10 * nsheets + 1;
    const auto last_new = first_new + static_cast<std::int32_t>(expected.size()) - 1;
    std::string out = written();
    // Every reference of the carried bodies names a carried object of the output.
    std::vector<std::int32_t> refs = qf::scan_refs(bv(without_stream_data(out)));
    // Outside stream data only each image's /SMask remains, and the font and masks name nothing.
    // So there are N references among 2N + 1 objects; 2201 / 2 is 1100.
    EXPECT_EQ(refs.size(), expected.size() / 2); // one soft mask per image
    for (std::int32_t n : refs) {
        ASSERT_GE(n, first_new);
        ASSERT_LE(n, last_new);
    }
    // Each new number's offset must point at its own header; the 7 extra characters are " 0
    // obj\n".
    for (std::size_t k = 0; k < map.new_nums.size(); ++k) {
        auto m = static_cast<std::size_t>(map.new_nums[k]);
        ASSERT_LT(m, offs.size());
        EXPECT_EQ(out.substr(static_cast<std::size_t>(offs[m]), std::to_string(m).size() + 7),
                  std::to_string(m) + " 0 obj\n");
    }
    // Each page's form resources name the new numbers of that page's own images.
    for (std::size_t p = 0; p < d.pages.size(); p += d.pages.size() / 7 + 1) {
        std::string res = remapped_resources(p);
        // The shared font comes first, then the page's images in the order its /XObject dictionary
        // names them.
        std::vector<std::int32_t> want = {qf::map_lookup(map, 4)};
        for (std::int32_t image : page_images[p]) want.push_back(qf::map_lookup(map, image));
        EXPECT_EQ(qf::scan_refs(bv(res)), want) << "page " << p;
    }
}

// The whole booklet: no reference of the file, in the forms' resources or in the carried
// objects, may name a number the file does not define.
TEST_P(CarriedLarge, BookletHasNoDanglingReference) {
    std::vector<std::int32_t> expected;
    std::vector<std::vector<std::int32_t>> page_images;
    ASSERT_EQ(
        qft::load(many_images(GetParam().pages, GetParam().images_per_page, expected, page_images),
                  d),
        0)
        << qf::last_error();
    std::string path = qft::temp_dir() + "/booklet.pdf";
    // Writes a whole booklet to disk, so the check covers the sheets as well as the carried
    // objects.
    ASSERT_EQ(qf::booklet_doc(d, path.c_str(), 0), 1) << qf::last_error();
    std::string out = qft::read_file(path);

    std::set<std::int32_t> defined;
    for (std::size_t at = out.find(" 0 obj\n"); at != std::string::npos;
         at = out.find(" 0 obj\n", at + 1)) {
        // The number starts after the previous line break. For a header at the very start, rfind
        // returns npos and npos + 1 wraps to 0.
        std::size_t from = out.rfind('\n', at) + 1;
        defined.insert(std::stoi(out.substr(from, at - from)));
    }
    // The same ten numbers per sheet, on the rounded-up page count divided by 4, as in collect
    // above.
    const std::int32_t first_new = 10 * ((GetParam().pages + 3) / 4) + 1;
    for (std::size_t k = 0; k < expected.size(); ++k)
        ASSERT_TRUE(defined.count(first_new + static_cast<std::int32_t>(k))) << k;
    std::size_t refs = 0;
    // Every reference outside stream data must name a defined object.
    for (std::int32_t n : qf::scan_refs(bv(without_stream_data(out)))) {
        ASSERT_TRUE(defined.count(n)) << n;
        ++refs;
    }
    // The sheets' and forms' own references come on top of the carried ones, so there must be more
    // than the carried count.
    EXPECT_GT(refs, expected.size());
    // Images and their masks are carried objects, never sheet objects of the same number.
    std::size_t named = 0;
    // The key is copied to a std::string so that == below compares text.
    for (const std::string key : {"/Im", "/SMask "}) {
        for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
            // "/Im" followed by a non-digit is /Image, not one of the resource names /Im0, /Im1, …
            if (key == "/Im" && !std::isdigit(static_cast<unsigned char>(out[at + 3])))
                continue; // /Image
            // After the key's own space: for "/Im0 6 0 R" the space after the name, and for
            // "/SMask " the one inside the key.
            std::size_t pos = out.find(' ', at + 1) + 1;
            std::int32_t num = 0;
            std::size_t end = 0;
            ASSERT_TRUE(qf::match_ref(bv(out), pos, num, end)) << out.substr(at, 30);
            EXPECT_GE(num, first_new) << out.substr(at, 30);
            ++named;
        }
    }
    // The expected list holds the font and N images and N masks. That makes 2N names: one /ImK per
    // image in the forms' resources and one /SMask per image.
    EXPECT_EQ(named, expected.size() - 1);
    // qpdf is used only where it is installed; its report is printed if the check fails.
    if (qft::have_tool("qpdf")) {
        std::string report;
        EXPECT_EQ(qft::run("qpdf --check " + path, &report, true), 0) << report;
    }
}

// Three shapes of the same document: many pages with one image, one page with many images, and a
// mix. The name serves as the test name.
INSTANTIATE_TEST_SUITE_P(Documents, CarriedLarge,
                         ::testing::Values(large_case{"OneImagePerPageOver1100Pages", 1100, 1},
                                           large_case{"OnePageWith1100Images", 1, 1100},
                                           large_case{"FiftyPagesWith30ImagesEach", 50, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
