// Rewriting of indirect references through the renumbering map.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testutil.h"
#include "write/renumber.h"

namespace {

using qft::bv;
using namespace std::string_literals;

// Entries are added in the order given. This matters because the first entry for a number decides
// its lookup.
qf::renumber_map make_map(const std::vector<std::pair<int, int>>& entries) {
    qf::renumber_map m;
    for (auto [old_num, new_num] : entries) qf::map_add(m, old_num, new_num);
    return m;
}

// Rewrites `text` through the map and returns the result as a string.
std::string remap(std::string_view text, const qf::renumber_map& m) {
    return qf::remap_res_n(bv(text), m);
}

struct remap_case {
    const char* name;
    std::string input;
    std::string expected;
};

// GoogleTest prints a parameter with this, so failures show the case name instead of raw bytes.
void PrintTo(const remap_case& c, std::ostream* os) {
    *os << c.name;
}

// With the map 5 -> 23, 6 -> 24, 10 -> 41, 12 -> 40.
const std::vector<remap_case> remap_cases = {
    {"font entry", "<< /Font << /F1 5 0 R >> >>", "<< /Font << /F1 23 0 R >> >>"},
    {"array of references", "[5 0 R 6 0 R]", "[23 0 R 24 0 R]"},
    {"other generation dropped", "5 1 R", "23 0 R"},
    {"spacing normalised", "5   0   R", "23 0 R"},
    {"no generation, no space", "5R", "23 0 R"},
    {"no generation", "5 R", "23 0 R"},
    {"unmapped number", "7 0 R", "7 0 R"},
    {"R followed by a letter", "5 0 RG", "5 0 RG"},
    {"R followed by a digit", "5 0 R5 0 R", "5 0 R23 0 R"},
    {"line feed between the parts", "5\n0 R", "23 0 R"},
    {"CR LF and TAB between the parts", "5\r\n0\tR", "23 0 R"},
    {"NUL and FF between the parts", "5\0000\fR"s, "23 0 R"},
    {"VT is not PDF white space", "5\v0 R", "5\v0 R"},
    {"two-digit generation", "12 10 R", "40 0 R"},
    {"long generation with zeros", "6 00007 R", "24 0 R"},
    {"direct integer", "/Length 5", "/Length 5"},
    {"digit of a name read as the number", "/F5 6 R", "/F23 0 R"},
    {"digit run read whole", "15 0 R 55 0 R", "15 0 R 55 0 R"},
    {"number wraps in 32 bits", "4294967301 0 R", "23 0 R"},
    {"three numbers: the last two form the reference", "6 5 0 R", "6 23 0 R"},
    {"number before an unmapped reference", "5 0 0 R", "5 0 0 R"},
    {"object header is no reference", "5 0 obj", "5 0 obj"},
    {"literal string copied as it stands", "(see 5 0 R) 5 0 R", "(see 5 0 R) 23 0 R"},
    {"nested and escaped parentheses", "(a (5 0 R) \\) 5 0 R) 6 0 R",
     "(a (5 0 R) \\) 5 0 R) 24 0 R"},
    {"unclosed string runs to the end", "6 0 R (5 0 R", "24 0 R (5 0 R"},
    {"comment copied as it stands", "% 5 0 R\n5 0 R", "% 5 0 R\n23 0 R"},
    {"parenthesis in a comment opens no string", "% (\r5 0 R", "% (\r23 0 R"},
    {"delimiter after R", "<</A 5 0 R/B 6 0 R>>", "<</A 23 0 R/B 24 0 R>>"},
    {"byte above 127 after R", "5 0 R\xC3\xA9", "23 0 R\xC3\xA9"},
    {"name beginning with R", "5 /RGB 6 /Rotate", "5 /RGB 6 /Rotate"},
    {"ends inside a digit run", "[1 2 5", "[1 2 5"},
    {"ends after the generation", "5 0", "5 0"},
    {"ends after white space", "5 0 ", "5 0 "},
    {"R as the last byte", "/XObject << /Im1 6 0 R", "/XObject << /Im1 24 0 R"},
    {"empty text", "", ""},
};

class RemapExamples : public ::testing::TestWithParam<remap_case> {};

TEST_P(RemapExamples, RewritesMappedReferencesOnly) {
    // The same map the table above assumes: 5 to 23, 6 to 24, 10 to 41, 12 to 40.
    auto m = make_map({{5, 23}, {6, 24}, {10, 41}, {12, 40}});
    EXPECT_EQ(remap(GetParam().input, m), GetParam().expected);
}

// Case names become test names with every non-alphanumeric character replaced by '_'. For example,
// "R followed by a letter" becomes "R_followed_by_a_letter".
INSTANTIATE_TEST_SUITE_P(Table, RemapExamples, ::testing::ValuesIn(remap_cases),
                         [](const auto& info) {
                             std::string n;
                             for (char c : std::string(info.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

// The later entry 5 to 99 is ignored, both by lookup and by rewriting.
TEST(RemapMap, FirstEntryForANumberWins) {
    auto m = make_map({{5, 23}, {6, 24}, {5, 99}});
    EXPECT_EQ(qf::map_lookup(m, 5), 23);
    EXPECT_EQ(remap("[5 0 R 6 0 R]", m), "[23 0 R 24 0 R]");
}

TEST(RemapMap, NewNumberZeroOrBelowLeavesReferencesUnchanged) {
    // The first entry decides even when a later one has a usable number.
    auto m = make_map({{5, 0}, {6, -3}, {5, 23}, {7, 30}});
    // A first entry of 0 or below makes the number unmapped, so lookup answers -1 and the later 5
    // to 23 never applies.
    EXPECT_EQ(qf::map_lookup(m, 5), -1);
    EXPECT_EQ(qf::map_lookup(m, 6), -1);
    EXPECT_EQ(qf::map_lookup(m, 7), 30);
    EXPECT_EQ(remap("[5 0 R 6 0 R 7 0 R]", m), "[5 0 R 6 0 R 30 0 R]");
}

TEST(RemapMap, UnknownNumberHasNoNewNumber) {
    auto m = make_map({{5, 23}});
    EXPECT_EQ(qf::map_lookup(m, 4), -1);
    // An empty map answers -1 for every number.
    EXPECT_EQ(qf::map_lookup(qf::renumber_map{}, 5), -1);
}

TEST(RemapMap, EmptyMapCopiesTextUnchanged) {
    std::string text = "<< /Font << /F1 5 0 R >> /XObject << /Im7 8 0 R >> >>";
    EXPECT_EQ(remap(text, qf::renumber_map{}), text);
}

TEST(RemapMap, BinaryBytesCopiedUnchanged) {
    // Explicit lengths are needed because the text holds NUL bytes. The output is one byte longer
    // because "5" becomes "23".
    std::string text("\0\x01\xff[5 0 R]\x80\0", 12);
    auto m = make_map({{5, 23}});
    EXPECT_EQ(remap(text, m), std::string("\0\x01\xff[23 0 R]\x80\0", 13));
}

TEST(RemapMap, ShortReferencesToLongNumbersOutgrowFourTimesTheInput) {
    // "5R " (3 bytes) becomes "2147483647 0 R " (15 bytes): far beyond four times the input
    // plus a little, which a fixed-size output would overrun.
    std::string text, expected;
    // 2000 repetitions give 6000 input bytes and 30000 output bytes, five times the input.
    for (int i = 0; i < 2000; ++i) {
        text += "5R ";
        expected += "2147483647 0 R ";
    }
    auto m = make_map({{5, 2147483647}});
    EXPECT_EQ(remap(text, m), expected);
}

struct match_case {
    const char* text;
    std::size_t pos;
    bool ok;
    std::int32_t num;
    std::size_t end;
};

TEST(MatchRef, RecognisesReferencesAtPosition) {
    // `end` is the index just past the R. A position inside a digit run starts a number there, so
    // "12 10 R" at 1 reads 2. "2147483648" wraps to INT32_MIN in 32 bits. A reference must end
    // before a delimiter or the end of the text, not before a letter.
    const match_case cases[] = {
        {"12 10 R", 0, true, 12, 7},
        {"12 10 R", 3, true, 10, 7},
        {"12 10 R", 1, true, 2, 7}, // any digit may start a number
        {"5 0 R", 1, false, 0, 0},  // not at a digit
        {"5 0 R", 9, false, 0, 0},  // outside the text
        {"5R", 0, true, 5, 2},
        {"5\n0\nR/", 0, true, 5, 5},
        {"5 0 Rx", 0, false, 0, 0},
        {"5 0 0 R", 0, false, 0, 0},
        {"5 0", 0, false, 0, 0},
        {"5", 0, false, 0, 0},
        {"2147483648 0 R", 0, true, INT32_MIN, 14},
    };
    for (const auto& c : cases) {
        std::int32_t num = 0;
        std::size_t end = 0;
        bool ok = qf::match_ref(bv(c.text), c.pos, num, end);
        EXPECT_EQ(ok, c.ok) << c.text << " at " << c.pos;
        // `num` and `end` are compared only when a match was both expected and found.
        if (ok && c.ok) {
            EXPECT_EQ(num, c.num) << c.text << " at " << c.pos;
            EXPECT_EQ(end, c.end) << c.text << " at " << c.pos;
        }
    }
}

} // namespace
