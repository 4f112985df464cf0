// Last-error text and the bounded formatter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/error.h"

// last_error never hands back null, neither before a message nor after clear_error, so callers can
// print it unchecked; clearing turns error_is_set false and leaves the text read back empty.
TEST(Error, SetAndClear) {
    ASSERT_NE(qf::last_error(), nullptr);
    qf::set_error("document has no pages");
    EXPECT_TRUE(qf::error_is_set());
    EXPECT_STREQ(qf::last_error(), "document has no pages");
    qf::clear_error();
    EXPECT_FALSE(qf::error_is_set());
    ASSERT_NE(qf::last_error(), nullptr);
    EXPECT_STREQ(qf::last_error(), "");
}

// Each set_error overwrites the whole stored text: the 912-byte first message ("cannot open " plus
// 900 bytes) leaves no tail behind the shorter one, and %ld prints a negative number the way
// printf does.
TEST(Error, LaterMessageReplacesEarlierOne) {
    qf::set_error("cannot open %s", std::string(900, 'p').c_str());
    qf::set_error("close error on %s", "out.pdf");
    EXPECT_STREQ(qf::last_error(), "close error on out.pdf");
    qf::set_error("catalog (obj %ld) has no /Pages reference", static_cast<long>(-7));
    EXPECT_STREQ(qf::last_error(), "catalog (obj -7) has no /Pages reference");
}

// The stored text keeps at most 1023 bytes and cuts from the end, so what is kept is always a
// prefix of the full message.
TEST(Error, LongMessagesAreCutAt1023Bytes) {
    struct Case {
        std::size_t path_len;
        std::size_t stored;
    };
    const std::string prefix = "cannot open ";
    // With the 12-byte prefix the path lengths are 1010, 1011 and 1012, giving full messages of
    // 1022, 1023 and 1024 bytes; only the last is cut, to 1023.
    const Case cases[] = {
        {1023 - prefix.size() - 1, 1022}, // shorter: whole
        {1023 - prefix.size(), 1023},     // exactly 1023: whole
        {1024 - prefix.size(), 1023},     // one over: cut
        {5000, 1023},
    };
    for (const auto& c : cases) {
        std::string path(c.path_len, 'a');
        // A digit every seventh byte makes a copy that is shifted, or cut at the wrong offset,
        // differ from the expected prefix, which a run of one letter would hide.
        for (std::size_t i = 0; i < path.size(); i += 7) path[i] = static_cast<char>('0' + i % 10);
        const std::string full = prefix + path;
        qf::set_error("cannot open %s", path.c_str());
        const char* e = qf::last_error();
        // The length is checked first, so a wrong cut shows up as a count before the content is
        // compared.
        ASSERT_EQ(std::strlen(e), c.stored) << c.path_len;
        EXPECT_EQ(std::string(e), full.substr(0, c.stored)) << c.path_len;
    }
    // A short message after a cut one leaves nothing of the long one behind.
    qf::set_error("out of memory");
    EXPECT_STREQ(qf::last_error(), "out of memory");
}

// Bytes above 127 and literal parentheses in the format pass through unchanged around the
// converted argument.
TEST(Error, MessagesKeepTheirBytes) {
    qf::set_error("no PDF objects found \xE2\x80\x94 not a PDF: %s", "x.pdf");
    EXPECT_STREQ(qf::last_error(), "no PDF objects found \xE2\x80\x94 not a PDF: x.pdf");
    qf::set_error("sheet_size must be 0 (A4), 1 (Letter) or 2 (A3) (got %d)", 3);
    EXPECT_STREQ(qf::last_error(), "sheet_size must be 0 (A4), 1 (Letter) or 2 (A3) (got 3)");
}

// qf::format must give printf's text: the smallest 32-bit value, zero padding, a size above 32
// bits, 0.00005 rounding up to the fourth decimal, and a minus sign kept on a negative value that
// rounds to zero.
TEST(Error, ConversionsGiveTheSameText) {
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        {qf::format("%ld", static_cast<long>(INT32_MIN)), "-2147483648"},
        {qf::format("%010ld", static_cast<long>(1234)), "0000001234"},
        {qf::format("%zu", std::size_t{4294967296}), "4294967296"},
        {qf::format("%.4f", 0.00005), "0.0001"},
        {qf::format("%.4f", -0.0000001), "-0.0000"},
        {qf::format("%d", -3), "-3"},
        {qf::format("%s", ""), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Unlike the 1023-byte message store, format returns all of its text: 3 + 5000 + 3 = 5006 bytes.
TEST(Error, FormatIsNeverCut) {
    const std::string long_text(5000, 'k');
    const std::string got = qf::format("<< %s >>", long_text.c_str());
    EXPECT_EQ(got, "<< " + long_text + " >>");
    EXPECT_EQ(got.size(), 5006u);
}
