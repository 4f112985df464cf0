// Content that cannot be decoded (damaged or encrypted data): the cheap check of a stream's
// start, the pages a warning names, and what both interfaces do with such documents.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codec/inflate.h"
#include "pdf/filters.h"
#include "quirefold.h"
#include "quirefold_impose.h"
#include "testutil.h"
#include "write/content_check.h"

namespace {

using namespace std::string_literals;

// Bytes that look like encrypted data, the same on every run.
std::string noise(std::size_t n, std::uint32_t seed) {
    // Each step advances the seed by a fixed multiply-and-add modulo 2^32 and keeps only its top
    // eight bits, so a given seed always yields the same bytes.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out += static_cast<char>(seed >> 24);
    }
    return out;
}

// Text that does not repeat, so that its compressed form is long.
std::string varied_text(std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i)
        text += std::to_string(i * 7919 % 10007) + " " + std::to_string(i * 104729 % 1009) +
                " m " + std::to_string(i * 31 % 997) + " l S\n";
    return text;
}

// Lets the cases hold strings, viewing their chars as the unsigned bytes that inflate_start_ok
// reads.
bool start_ok(const std::string& data) {
    return qf::inflate_start_ok(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

TEST(InflateStart, HeaderAndFirstBlock) {
    // Two hundred lines compress to a stream whose first block ends well inside the data, so
    // truncating it at 40 bytes cuts that block short.
    const std::string good = qft::zlib_compress(varied_text(200));
    // With 5000 lines the compressed stream is long enough that its tail lies far past the part
    // the start check decodes.
    std::string damaged_late = qft::zlib_compress(varied_text(5000));
    // Inverts every bit in the 100 bytes that end 100 bytes before the stream's end, leaving
    // header and first block untouched.
    for (std::size_t i = damaged_late.size() - 200; i < damaged_late.size() - 100; ++i)
        damaged_late[i] = static_cast<char>(~damaged_late[i]);
    // One row per input: a label for the trace, the bytes, and whether the start check should
    // accept them.
    struct check_case {
        const char* what;
        std::string data;
        bool ok;
    };
    const check_case cases[] = {
        {"zlib's output", good, true},
        {"a stored block", "\x78\x01\x01\x05\x00\xFA\xFFhello"s, true},
        {"an empty final block", "\x78\x9C\x03\x00"s, true},
        // Only the start is checked: damage past the first kilobyte of output goes unseen.
        {"damage far into the data", damaged_late, true},
        {"nothing", "", false},
        {"a header alone", "\x78\x9C"s, false},
        {"method 7", "\x77\x9C"s + good.substr(2), false},
        {"a 64 KiB window", "\x88\x98"s + good.substr(2), false},
        {"check bits wrong", "\x78\x9D"s + good.substr(2), false},
        {"a preset dictionary", "\x78\xBB"s + good.substr(2), false},
        {"a reserved block type", "\x78\x9C\xFF"s + good.substr(3), false},
        {"stored lengths that disagree", "\x78\x01\x01\x05\x00\xFA\xFEhello"s, false},
        {"the first block cut short", good.substr(0, 40), false},
        {"noise", noise(500, 1), false},
        {"noise behind a good header", "\x78\x9C"s + noise(500, 2), false},
        {"noise behind a good header, again", "\x78\xDA"s + noise(500, 3), false},
    };
    // SCOPED_TRACE tags any failing expectation with the case label, since all cases share one
    // EXPECT line.
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(start_ok(c.data), c.ok);
    }
    // A null pointer must be refused even with a nonzero length, rather than read.
    EXPECT_FALSE(qf::inflate_start_ok(nullptr, 10));
}

// The verdict follows the /Filter entry of the stream dictionary: only stages the checker decodes
// are tested, and the name may appear alone, in an array, or in its short form.
TEST(ContentStartDecodes, ByFilterChain) {
    const std::string content = varied_text(50);
    const std::string flate = qft::zlib_compress(content);
    const std::string bad = noise(300, 7);
    // dict is the stream dictionary's source text; data is the stream body as stored.
    struct chain_case {
        const char* what;
        std::string dict;
        std::string data;
        bool ok;
    };
    const chain_case cases[] = {
        {"no filter", "<< /Length 9 >>", content, true},
        {"no filter, binary", "<< >>", bad, true},
        {"Flate", "<< /Filter /FlateDecode >>", flate, true},
        {"Flate damaged", "<< /Filter /FlateDecode >>", bad, false},
        {"short name damaged", "<< /Filter /Fl >>", bad, false},
        {"array of Flate damaged", "<< /Filter [/FlateDecode] >>", bad, false},
        {"ASCII85 then Flate", "<< /Filter [/ASCII85Decode /FlateDecode] >>", qft::ascii85_encode(flate),
         true},
        {"ASCII85 then Flate damaged", "<< /Filter [/A85 /Fl] >>", qft::ascii85_encode(bad), false},
        {"ASCII85 with stray characters", "<< /Filter /ASCII85Decode >>", "abc{}~>", false},
        {"ASCIIHex", "<< /Filter /ASCIIHexDecode >>", "48656C6C6F>", true},
        {"ASCIIHex with stray characters", "<< /Filter /AHx >>", "48zz>", false},
        // Stages we do not decode are not examined, nor what follows them.
        {"ASCIIHex then LZW", "<< /Filter [/ASCIIHexDecode /LZWDecode] >>", "800B6050>", true},
        {"LZW", "<< /Filter /LZWDecode >>", bad, true},
        {"DCT", "<< /Filter /DCTDecode >>", bad, true},
        {"run-length then Flate", "<< /Filter [/RunLengthDecode /FlateDecode] >>", bad, true},
        {"a name longer than any filter", "<< /Filter /FlateDecodeFlateDecodeFlateDecodeFlate >>",
         bad, true},
        {"Flate without data", "<< /Filter /FlateDecode >>", "", true},
    };
    // Each dictionary is converted to bytes and passed as a whole: offset 0, length equal to its
    // size.
    for (const chain_case& c : cases) {
        SCOPED_TRACE(c.what);
        const qf::bytes dict = qft::bv(c.dict);
        // The dictionary is given as an offset and length into a byte buffer, and the body as
        // pointer and length, both lengths narrowed to 32-bit. An empty body counts as decoding,
        // as in the last case.
        EXPECT_EQ(qf::content_start_decodes(dict, 0, static_cast<std::int32_t>(dict.size()),
                                            reinterpret_cast<const std::uint8_t*>(c.data.data()),
                                            static_cast<std::int32_t>(c.data.size())),
                  c.ok);
    }
}

// Sorted page numbers become text: a run of consecutive pages, even just two, collapses to
// first–last with an en dash, and runs are joined by ", ". For {2, 3, 4, 10, 11, 20} that gives
// "pages 2–4, 10–11, 20", while a single page reads "page 3".
TEST(ContentCheck, PageListText) {
    const struct {
        std::vector<std::int32_t> pages;
        const char* text;
    } cases[] = {
        {{3}, "page 3"},
        {{3, 7, 8, 9}, "pages 3, 7\u20139"},
        {{1, 2}, "pages 1\u20132"},
        {{1, 3, 5}, "pages 1, 3, 5"},
        {{2, 3, 4, 10, 11, 20}, "pages 2\u20134, 10\u201311, 20"},
    };
    for (const auto& c : cases) EXPECT_EQ(qf::page_list_text(c.pages), c.text);
}

// ---- the interfaces ------------------------------------------------------------------------

const std::string damaged_warning = "page content could not be decoded: pages 3, 5\u20139";

// The failure message names the input: the given path for a file, or a fixed placeholder for
// unnamed bytes.
std::string damaged_message(const std::string& name) {
    return "page content could not be decoded: the file is damaged or encrypted: " + name;
}

// Adds to the shared call fixture a copy of the result's warnings as strings, so a whole list can
// be compared with one EXPECT_EQ.
struct call : qft::call {
    std::vector<std::string> warnings() const {
        std::vector<std::string> w;
        // Only the first warning_count entries of r.warnings are read.
        for (int i = 0; i < r.warning_count; ++i) w.emplace_back(r.warnings[i]);
        return w;
    }
};

// Some pages damaged: the booklet is made and the warning names them, from a file and from
// memory, content carried as stored or decoded, with the selection deciding which pages count,
// the check run before the building or beside it.
TEST(ContentCheck, DamagedPagesAreNamedInAWarning) {
    // corrupt_content.pdf has pages 3, 5, 6, 7, 8 and 9 damaged, which is why "1-2,4" gives no
    // warning and "4,3" names only page 3.
    const std::string dir = qft::temp_dir();
    const std::string in = qft::fixture("corrupt_content.pdf");
    const std::string pdf = qft::read_file(in);
    struct selection_case {
        const char* pages;
        int sides;
        std::vector<std::string> warnings;
    };
    // Sheet fronts hold pages 1, 3, 5 and 8 (with two blanks), the backs 2, 4, 6, 7 and 9.
    const selection_case selections[] = {
        {nullptr, QUIREFOLD_SIDES_ALL, {damaged_warning}},
        {"1-2,4", QUIREFOLD_SIDES_ALL, {}},
        {"4,3", QUIREFOLD_SIDES_ALL, {"page content could not be decoded: page 3"}},
        {"z-1", QUIREFOLD_SIDES_ALL, {damaged_warning}},
        {nullptr, QUIREFOLD_SIDES_FRONTS, {"page content could not be decoded: pages 3, 5, 8"}},
        {nullptr, QUIREFOLD_SIDES_BACKS,
         {"page content could not be decoded: pages 6\u20137, 9"}},
    };
    // Every selection runs under one and three threads, compressed and not; the warnings must be
    // the same in all four.
    for (const auto& [threads, compress] : {std::pair{1, 0}, {1, 1}, {3, 0}, {3, 1}}) {
        for (const selection_case& s : selections) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", compress " +
                         std::to_string(compress) + ", pages " + (s.pages ? s.pages : "all") +
                         ", sides " + std::to_string(s.sides));
            // Options are filled with defaults first, then only the fields under test are set.
            quirefold_impose_options o;
            quirefold_impose_options_init(&o);
            o.threads = threads;
            o.compress = compress;
            o.pages = s.pages;
            o.sides = s.sides;
            const std::string out = dir + "/booklet.pdf";
            // Runs once writing to a file by path, then once on the same bytes in memory, with
            // identical options.
            call to_file;
            // By path: a file name, no bytes, zero size and no display name.
            quirefold_impose_input by_path{in.c_str(), nullptr, 0, nullptr};
            to_file.status = quirefold_impose(&by_path, out.c_str(), &o, &to_file.r);
            ASSERT_EQ(to_file.status, QUIREFOLD_IMPOSE_OK) << to_file.r.message;
            EXPECT_EQ(to_file.warnings(), s.warnings);
            call in_memory;
            // By bytes: no path, the buffer and its size, and a name for messages.
            quirefold_impose_input by_bytes{nullptr, pdf.data(), pdf.size(), "upload.pdf"};
            // A null output path leaves the booklet in r.output and r.output_size.
            in_memory.status = quirefold_impose(&by_bytes, nullptr, &o, &in_memory.r);
            ASSERT_EQ(in_memory.status, QUIREFOLD_IMPOSE_OK) << in_memory.r.message;
            EXPECT_EQ(in_memory.warnings(), s.warnings);
            // The in-memory booklet must match the file written just before it, byte for byte.
            EXPECT_EQ(std::string(static_cast<const char*>(static_cast<const void*>(
                                      in_memory.r.output)),
                                  in_memory.r.output_size),
                      qft::read_file(out));
        }
    }
    // The booklet itself is whole: every sheet side is there for a reader.
    if (qft::have_tool("pdfinfo")) {
        // Default options with the whole document selected, so every damaged page is included.
        quirefold_impose_options o;
        quirefold_impose_options_init(&o);
        call k;
        quirefold_impose_input by_path{in.c_str(), nullptr, 0, nullptr};
        const std::string whole = dir + "/whole.pdf";
        ASSERT_EQ(quirefold_impose(&by_path, whole.c_str(), &o, &k.r), QUIREFOLD_IMPOSE_OK);
        std::string info;
        ASSERT_EQ(qft::run("pdfinfo " + whole, &info), 0);
        // pdfinfo prints a "Pages:" line; the count follows it.
        const std::size_t at = info.find("Pages:");
        ASSERT_NE(at, std::string::npos) << info;
        // The count is read six characters after the match, the length of "Pages:"; stoi skips the
        // spaces before the number. Six sheet sides are expected.
        EXPECT_EQ(std::stoi(info.substr(at + 6)), 6) << info;
    }
}

// No placed page decodes: the call fails, and no output is written or replaced, whether the
// check runs before the building or beside it.
TEST(ContentCheck, NothingDecodableFailsAndWritesNothing) {
    // out is never created by a failing call; earlier checks that an existing file is left alone.
    const std::string dir = qft::temp_dir();
    const std::string out = dir + "/booklet.pdf";
    const std::string earlier = dir + "/earlier.pdf";
    struct failing_case {
        const char* what;
        std::string path;
        const char* pages;
    };
    // A truncated encrypted file, a file with nothing decodable, and a selection holding only
    // damaged pages must all fail the same way.
    const failing_case cases[] = {
        {"an encrypted file cut before its encryption dictionary",
         qft::fixture("encrypted_truncated.pdf"), nullptr},
        {"every content stream damaged, one page without content",
         qft::fixture("all_content_corrupt.pdf"), nullptr},
        {"only damaged pages selected", qft::fixture("corrupt_content.pdf"), "3,5-7"},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.what);
        quirefold_impose_options o;
        quirefold_impose_options_init(&o);
        // The page selection stays fixed for a case while threads and compression vary.
        o.pages = c.pages;
        for (const auto& [threads, compress] : {std::pair{1, 0}, {1, 1}, {3, 0}, {3, 1}}) {
            o.threads = threads;
            o.compress = compress;
            call k;
            quirefold_impose_input by_path{c.path.c_str(), nullptr, 0, nullptr};
            EXPECT_EQ(quirefold_impose(&by_path, out.c_str(), &o, &k.r), QUIREFOLD_IMPOSE_FAILED);
            // A file input's message ends with the path exactly as passed, and no option is
            // blamed.
            EXPECT_EQ(k.r.message, damaged_message(c.path));
            EXPECT_STREQ(k.r.option, "");
            EXPECT_FALSE(qft::file_exists(out));

            // Rewritten each round so that the "kept" check reflects only this call.
            qft::write_file(earlier, "kept");
            call over;
            EXPECT_EQ(quirefold_impose(&by_path, earlier.c_str(), &o, &over.r),
                      QUIREFOLD_IMPOSE_FAILED);
            EXPECT_EQ(qft::read_file(earlier), "kept");

            const std::string pdf = qft::read_file(c.path);
            call in_memory;
            // No display name is given, so the message uses the in-memory placeholder.
            quirefold_impose_input by_bytes{nullptr, pdf.data(), pdf.size(), nullptr};
            EXPECT_EQ(quirefold_impose(&by_bytes, nullptr, &o, &in_memory.r),
                      QUIREFOLD_IMPOSE_FAILED);
            EXPECT_EQ(in_memory.r.message, damaged_message("(input in memory)"));
            // On failure no output buffer is returned.
            EXPECT_EQ(in_memory.r.output, nullptr);
        }
    }
}

// The classic interface has no warnings: it makes the booklet of a partly damaged document
// and refuses one with nothing decodable, with the same message.
TEST(ContentCheck, ClassicInterfaceRefusesWhatDoesNotDecode) {
    // The classic calls write by path only and report errors through quirefold_last_error.
    const std::string dir = qft::temp_dir();
    const std::string out = dir + "/booklet.pdf";
    // Both fixtures have nothing decodable; the partly damaged one is tried after this loop.
    for (const char* name : {"encrypted_truncated.pdf", "all_content_corrupt.pdf"}) {
        SCOPED_TRACE(name);
        const std::string in = qft::fixture(name);
        // Every size code, including -1, must fail the same way: return 0, give the same message,
        // and create no file.
        for (int code : {-1, 0, 1, 2}) {
            EXPECT_EQ(quirefold_create_sized(in.c_str(), out.c_str(), code), 0);
            EXPECT_EQ(quirefold_last_error(), damaged_message(in));
            EXPECT_FALSE(qft::file_exists(out));
        }
    }
    const std::string partly = qft::fixture("corrupt_content.pdf");
    // Success returns 1 and clears the last error even after the failures above.
    ASSERT_EQ(quirefold_create(partly.c_str(), out.c_str()), 1) << quirefold_last_error();
    EXPECT_STREQ(quirefold_last_error(), "");
    // The same bytes as the imposition interface's uncompressed booklet on the classic sheet.
    quirefold_impose_options o;
    quirefold_impose_options_init(&o);
    // Compression is off and the sheet is set explicitly so the output matches the classic
    // booklet.
    o.compress = 0;
    o.sheet = "a4"; // the classic automatic size of portrait pages
    // The booklet comes back in memory and must equal the classic call's file byte for byte.
    call k;
    quirefold_impose_input by_path{partly.c_str(), nullptr, 0, nullptr};
    ASSERT_EQ(quirefold_impose(&by_path, nullptr, &o, &k.r), QUIREFOLD_IMPOSE_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(static_cast<const void*>(k.r.output)),
                          k.r.output_size),
              qft::read_file(out));
}

} // namespace
