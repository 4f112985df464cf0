// Compact booklets: page content carried as stored, plain streams compressed with our encoder.
// The compressed booklet of every fixture must draw exactly what the uncompressed one draws,
// pass qpdf's checks, and be no larger than its input; the encoder's streams must decode with
// zlib and with our inflater.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/deflate.h"
#include "codec/inflate.h"
#include "quirefold_impose.h"
#include "render.h"
#include "testutil.h"
#include "write/carried.h"

namespace {

using byte_vec = std::vector<std::uint8_t>;

// Decodes a zlib stream with zlib's own uncompress into a buffer one byte longer than the expected
// size. An output one byte too long comes back at size + 1 and fails the comparison. Any zlib
// error, including output that does not fit even the spare byte, returns an empty vector.
byte_vec zlib_inflate(const byte_vec& packed, std::size_t size) {
    byte_vec out(size + 1);
    uLongf n = out.size();
    if (uncompress(out.data(), &n, packed.data(), packed.size()) != Z_OK) return {};
    out.resize(n);
    return out;
}

// Optimal (unlimited) Huffman cost of the counts, by repeatedly merging the two rarest.
std::uint64_t huffman_cost(const std::vector<std::uint32_t>& freqs) {
    // Zero counts are dropped because unused symbols take no code.
    std::vector<std::uint64_t> w;
    for (std::uint32_t f : freqs)
        if (f) w.push_back(f);
    // With one used symbol its one-bit code costs exactly its count. With none the cost is 0.
    if (w.size() < 2) return w.empty() ? 0 : w[0];
    std::uint64_t cost = 0;
    // Each merge adds the merged weight once, and the sum of all merged weights equals the sum of
    // count × depth. For example, {1,1,2} merges 1+1=2 (cost 2) and then 2+2=4 (cost 6), matching
    // lengths 2,2,1 giving 2+2+2=6.
    while (w.size() > 1) {
        // Sorting in descending order puts the two rarest weights at the back, where they are
        // removed and replaced by their sum.
        std::sort(w.begin(), w.end(), std::greater<>());
        const std::uint64_t merged = w[w.size() - 1] + w[w.size() - 2];
        w.resize(w.size() - 2);
        w.push_back(merged);
        cost += merged;
    }
    return cost;
}

TEST(Deflate, CodeLengthsAreCompleteLimitedAndOptimalWhenUnlimited) {
    // Fibonacci counts make the deepest possible Huffman tree, with n symbols reaching depth n−1.
    // The 30-symbol case would need depth 29, so the 15-bit limit must bind.
    std::vector<std::uint32_t> fibonacci{1, 1};
    while (fibonacci.size() < 40)
        fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
    // A fixed seed keeps the random case the same on every run.
    std::mt19937 rng(11);
    struct limit_case {
        const char* name;
        std::vector<std::uint32_t> freqs;
        int limit;
    };
    // The 286 and 19 symbol counts and the limits 15 and 7 are deflate's literal/length and
    // code-length alphabets with their length limits.
    std::vector<limit_case> cases{
        {"no symbol", std::vector<std::uint32_t>(30, 0), 15},
        {"one symbol", {0, 0, 9, 0}, 15},
        {"two symbols", {5, 0, 0, 1000}, 15},
        {"equal counts", std::vector<std::uint32_t>(286, 3), 15},
        {"fibonacci, deeper than 15", {fibonacci.begin(), fibonacci.begin() + 30}, 15},
        {"fibonacci, 286 symbols", {}, 15},
        {"fibonacci, code-length code", {fibonacci.begin(), fibonacci.begin() + 19}, 7},
        {"counts past 2^24", {1u << 25, 1, 3, 1u << 30, 77, 1}, 15},
        {"random", {}, 15},
    };
    // Cases 5 and 8 are filled here by position, so reordering the list above breaks them.
    for (std::size_t i = 0; i < 286; ++i) cases[5].freqs.push_back(fibonacci[i % 40]);
    // About two thirds of the symbols draw a count below 5000; a draw of 0 also leaves the symbol
    // unused.
    for (int i = 0; i < 286; ++i) cases[8].freqs.push_back(rng() % 3 ? rng() % 5000 : 0);
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.freqs.size());
        // Every length starts at 99, so an entry the function never writes fails either the zero
        // check or the limit check.
        std::vector<std::uint8_t> lengths(c.freqs.size(), 99);
        qf::huffman_code_lengths(c.freqs.data(), n, c.limit, lengths.data());
        int used = 0, deepest = 0;
        // Each codeword of length L takes 2^(15−L) of 2^15 units, so a complete prefix code sums
        // to exactly 2^15.
        std::uint64_t space = 0, cost = 0; // space in units of 2^-15
        for (int i = 0; i < n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (c.freqs[k] == 0) {
                EXPECT_EQ(lengths[k], 0) << "symbol " << i;
                continue;
            }
            ++used;
            ASSERT_GE(lengths[k], 1) << "symbol " << i;
            ASSERT_LE(lengths[k], c.limit) << "symbol " << i;
            deepest = std::max(deepest, static_cast<int>(lengths[k]));
            // For example, a length-1 code takes 2^14, half the space. The limit assertion above
            // keeps the shift non-negative.
            space += std::uint64_t{1} << (15 - lengths[k]);
            cost += std::uint64_t{c.freqs[k]} * lengths[k];
        }
        // A lone used symbol must get length 1, exactly half the space, since a deflate code needs
        // at least one bit.
        if (used == 1) {
            EXPECT_EQ(space, std::uint64_t{1} << 14);
        }
        // With fewer than two used symbols no complete code exists, so only the per-symbol checks
        // apply.
        if (used < 2) continue;
        EXPECT_EQ(space, std::uint64_t{1} << 15) << "the code must be complete";
        // Where the limit did not bind, the code is a Huffman code: no other is cheaper.
        const std::uint64_t best = huffman_cost(c.freqs);
        // A length-limited code can cost more than the unlimited optimum but never less. Where
        // some length reached the limit, only this bound is checked.
        EXPECT_GE(cost, best);
        if (deepest < c.limit) {
            EXPECT_EQ(cost, best);
        }
    }
}

// Each input is encoded, then decoded by both zlib and the project's inflater, and must come back
// byte for byte.
TEST(Deflate, RoundTripsThroughZlibAndOurInflater) {
    std::mt19937 rng(7);
    std::vector<std::pair<std::string, byte_vec>> inputs;
    inputs.push_back({"empty", {}});
    inputs.push_back({"one byte", {'q'}});
    inputs.push_back({"three bytes", {'a', 'b', 'c'}});
    byte_vec text;
    // About 300 KB of lines shaped like page content, with the same operators recurring and small
    // numbers varying.
    while (text.size() < 300000) {
        const std::string line = "BT /F1 " + std::to_string(rng() % 20) + " Tf " +
                                 std::to_string(rng() % 600) + " " + std::to_string(rng() % 800) +
                                 " Td (word " + std::to_string(rng() % 1000) + ") Tj ET\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    inputs.push_back({"content-like text", text});
    // Random bytes do not compress, which exercises the encoder's stored output.
    byte_vec random(100000);
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());
    inputs.push_back({"random (stored blocks)", random});
    // A run of one byte needs matches at distance 1 that overlap their own output.
    inputs.push_back({"one byte repeated", byte_vec(200000, 'z')});
    byte_vec period(70000);
    // A period of 7 exercises overlapping matches at distance 7.
    for (std::size_t i = 0; i < period.size(); ++i) period[i] = static_cast<std::uint8_t>(i % 7);
    inputs.push_back({"short period", period});
    byte_vec far(0);
    // Each copy repeats 40000 bytes back, beyond deflate's 32768-byte window, so no match can
    // reach it.
    for (int k = 0; k < 3; ++k) far.insert(far.end(), random.begin(), random.begin() + 40000);
    inputs.push_back({"repeats beyond the window", far});

    for (const auto& [name, in] : inputs) {
        SCOPED_TRACE(name);
        byte_vec packed;
        qf::deflate_compress(qf::bytes(in.data(), in.size()), packed);
        // Six bytes is the two-byte zlib header plus the four-byte Adler-32 trailer.
        ASSERT_GE(packed.size(), 6u);
        // In the zlib header, CMF × 256 + FLG must be a multiple of 31.
        EXPECT_EQ((packed[0] * 256 + packed[1]) % 31, 0) << "zlib header check bits";
        EXPECT_EQ(zlib_inflate(packed, in.size()), in);
        // The buffer has 16 spare bytes, so an overlong decode shows up as n past the input size
        // rather than a clipped match.
        byte_vec ours(in.size() + 16);
        std::uint64_t n = 0;
        EXPECT_EQ(
            qf::inflate_decompress(packed.data(), packed.size(), ours.data(), ours.size(), &n), 0);
        ours.resize(n);
        EXPECT_EQ(ours, in);
        // Never much worse than storing, and close to zlib's default level on text.
        EXPECT_LE(packed.size(), in.size() + in.size() / 1000 + 16);
        if (name == "content-like text") {
            uLongf z = compressBound(in.size());
            byte_vec zbuf(z);
            // Level 6 is zlib's default, and the encoder must stay within 10% of its size.
            compress2(zbuf.data(), &z, in.data(), in.size(), 6);
            EXPECT_LE(static_cast<double>(packed.size()), 1.10 * static_cast<double>(z));
        }
    }
}

// The rewrite adds /Filter /FlateDecode right after the opening << and sets only the top-level
// /Length to the given size, whether it was direct or an indirect reference. Nested dictionaries,
// strings, comments and /Length1 are skipped. An existing filter or decode parameters, an external
// file, a missing /Length or a non-dictionary yields no rewrite.
TEST(FlateDictionary, AddsTheFilterAndSetsTheTopLevelLength) {
    struct dict_case {
        const char* what;
        std::string dict;
        std::string want; // empty: keeps its bytes
    };
    const dict_case cases[] = {
        {"direct length", "<< /Length 120 /Subtype /Image >>",
         "<< /Filter /FlateDecode /Length 77 /Subtype /Image >>"},
        {"indirect length", "<</Length 9 0 R/N 3>>", "<< /Filter /FlateDecode/Length 77/N 3>>"},
        {"Length1 of a font is not the length", "<< /Length1 500 /Length 900 >>",
         "<< /Filter /FlateDecode /Length1 500 /Length 77 >>"},
        {"nested length and a string", "<< /A << /Length 5 >> /T (/Length 3) /Length 40 >>",
         "<< /Filter /FlateDecode /A << /Length 5 >> /T (/Length 3) /Length 77 >>"},
        {"comment", "<< % /Length 1\n/Length 40 >>",
         "<< /Filter /FlateDecode % /Length 1\n/Length 77 >>"},
        {"already filtered", "<< /Length 40 /Filter /DCTDecode >>", ""},
        {"filter array", "<< /Filter [/AHx] /Length 40 >>", ""},
        {"decode parameters without a filter", "<< /Length 40 /DecodeParms << /K -1 >> >>", ""},
        {"external file", "<< /Length 0 /F (data.bin) >>", ""},
        {"no length", "<< /Subtype /Image >>", ""},
        {"not a dictionary", "[1 2 3]", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> got = qf::flate_dictionary(c.dict, 77);
        // The streamed message dereferences got only when the expectation fails, that is, when it
        // holds a value.
        if (c.want.empty())
            EXPECT_FALSE(got.has_value()) << *got;
        else
            EXPECT_EQ(got.value_or("(kept)"), c.want);
    }
}

// The booklet of `in` on `sheet`, compressed or not, at `out`; its status.
int make(const std::string& in, const std::string& out, bool compress, const char* sheet) {
    // Init fills every field with its default before the two fields the tests care about are set.
    quirefold_impose_options o;
    quirefold_impose_options_init(&o);
    o.compress = compress ? 1 : 0;
    o.sheet = sheet;
    return qft::impose_file(in, out, o).status;
}

// Every fixture: the compressed booklet draws what the uncompressed one draws, pixel for
// pixel, is clean for qpdf and is no larger than the input; together the booklets are smaller
// than the inputs. Sizes are printed for the record.
TEST(CompressedBooklets, DrawTheSameAndAreNoLargerThanTheirInputs) {
    // Both qpdf and poppler's pdftoppm are needed, so the test is skipped when either is absent.
    if (!qft::have_tool("qpdf") || !qft::have_tool("pdftoppm")) GTEST_SKIP() << "no qpdf/poppler";
    const std::string dir = qft::temp_dir();
    const char* const names[] = {"groff_gs.pdf",
                                 "groff_gs_objstm.pdf",
                                 "groff_pdf.pdf",
                                 "images.pdf",
                                 "images_rotated_cropped.pdf",
                                 "rotate_page.pdf",
                                 "contents_array.pdf",
                                 "resources.pdf",
                                 "lzw_content.pdf",
                                 "incremental.pdf",
                                 "pages500.pdf",
                                 "mixed_sizes.pdf"};
    std::uint64_t inputs = 0, compressed = 0, plain = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string in = qft::fixture(name);
        // Each fixture overwrites the same two paths in the temporary directory.
        const std::string small_path = dir + "/small.pdf", big_path = dir + "/big.pdf";
        ASSERT_EQ(make(in, small_path, true, "a4"), QUIREFOLD_IMPOSE_OK);
        ASSERT_EQ(make(in, big_path, false, "a4"), QUIREFOLD_IMPOSE_OK);
        std::string check;
        EXPECT_EQ(qft::run("qpdf --check " + small_path, &check, true), 0) << check;

        const std::uint64_t in_size = qft::read_file(in).size();
        const std::uint64_t small_size = qft::read_file(small_path).size();
        const std::uint64_t big_size = qft::read_file(big_path).size();
        inputs += in_size;
        compressed += small_size;
        plain += big_size;
        std::printf("  %-28s input %8llu  compressed %8llu  uncompressed %8llu\n", name,
                    static_cast<unsigned long long>(in_size),
                    static_cast<unsigned long long>(small_size),
                    static_cast<unsigned long long>(big_size));
        // Per fixture, the compressed booklet must be no larger than the uncompressed one. Against
        // the inputs, only the totals are compared, at the end.
        EXPECT_LE(small_size, big_size);

        std::vector<qft::gray_image> a, b;
        // Both booklets render with the same arguments, so their pixel arrays compare directly.
        ASSERT_TRUE(qft::render_pdf(small_path, 24, false, a, nullptr, 1, 4));
        ASSERT_TRUE(qft::render_pdf(big_path, 24, false, b, nullptr, 1, 4));
        // The side counts must match before each side is compared whole.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].px, b[i].px) << "side " << i + 1 << " draws differently";
        }
    }
    std::printf("  total: inputs %llu, compressed booklets %llu, uncompressed %llu\n",
                static_cast<unsigned long long>(inputs),
                static_cast<unsigned long long>(compressed),
                static_cast<unsigned long long>(plain));
    EXPECT_LE(compressed, inputs);
}

// A document whose pages each draw an image stored without a filter: many carried streams to
// compress (more than are prepared together) and many small objects to pack.
std::string plain_images_pdf(int pages) {
    // Bodies are numbered from 1 in order, so the catalog is object 1. The pages node, object 2,
    // is filled in at the end once its kids are known.
    std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    std::mt19937 rng(5);
    for (int i = 0; i < pages; ++i) {
        // Each page takes three objects: itself, its content at page + 1 and its image at page +
        // 2.
        const int page = static_cast<int>(bodies.size()) + 1;
        kids += std::to_string(page) + " 0 R ";
        std::string pixels;
        // The 2400 bytes are the 40 × 60 gray pixels. In each 48 bytes, 40 repeat a value that
        // varies by page and 8 are random, so the stream compresses but is not trivial.
        for (int k = 0; k < 2400; ++k)
            pixels += static_cast<char>(k % 48 < 40 ? 200 + i % 40 : static_cast<int>(rng() % 256));
        const std::string content = "q 200 0 0 100 50 " + std::to_string(300 + i % 200) +
                                    " cm /Im" + std::to_string(i) + " Do Q\n";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 500] /Contents " +
                         std::to_string(page + 1) + " 0 R /Resources << /XObject << /Im" +
                         std::to_string(i) + " " + std::to_string(page + 2) + " 0 R >> >> >>");
        bodies.push_back(qft::stream_body(content));
        bodies.push_back(qft::stream_body(pixels, "/Type /XObject /Subtype /Image /Width 40 "
                                                  "/Height 60 /ColorSpace /DeviceGray "
                                                  "/BitsPerComponent 8"));
    }
    // The page count and kid list are known only after the loop.
    bodies[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>";
    return qft::make_pdf(bodies);
}

// The booklet's bytes and warnings, from memory to memory, with `threads` compressing.
std::string booklet_with_threads(const std::string& pdf, int threads) {
    quirefold_impose_options o;
    quirefold_impose_options_init(&o);
    // Only the thread count differs from the defaults between calls.
    o.threads = threads;
    const quirefold_impose_input in = {nullptr, pdf.data(), pdf.size(), "threads.pdf"};
    quirefold_impose_result r;
    quirefold_impose_result_init(&r);
    std::string out;
    if (quirefold_impose(&in, nullptr, &o, &r) == QUIREFOLD_IMPOSE_OK)
        out.assign(static_cast<const char*>(r.output), r.output_size);
    else
        ADD_FAILURE() << r.message;
    // Appending the warnings makes the byte comparison cover them too.
    for (int i = 0; i < r.warning_count; ++i) out += std::string("\nwarning: ") + r.warnings[i];
    // The output is copied before the result is freed.
    quirefold_impose_result_free(&r);
    return out;
}

// A document is read and its streams compressed on as many threads as asked for; the
// booklet and its warnings are the same byte for byte whatever their number, and the booklet
// is clean for qpdf.
TEST(CompressedBooklets, AreTheSameForEveryThreadCount) {
    struct doc_case {
        std::string name, pdf;
    };
    std::vector<doc_case> docs{{"plain images, 700 pages", plain_images_pdf(700)}};
    if (qft::have_tool("qpdf")) {
        docs.push_back({"long, annotated, in object streams", qft::long_annotated_pdf(600)});
        const std::string& long_one = docs.back().pdf;
        // This guards that the generated document is large and uses object streams, so those
        // reading paths are exercised.
        ASSERT_GT(long_one.size(), std::size_t{4} << 20);
        ASSERT_NE(long_one.find("/ObjStm"), std::string::npos);
        // The one-thread run must report the undecodable content of page 301 and the seven
        // annotations without appearances.
        const std::string booklet = booklet_with_threads(long_one, 1);
        EXPECT_NE(booklet.find("warning: page content could not be decoded: page 301"),
                  std::string::npos);
        EXPECT_NE(booklet.find("warning: 7 annotations that should print have no appearance"),
                  std::string::npos);
    }
    for (const char* name : {"pages500.pdf", "groff_gs_objstm.pdf", "contents_array.pdf",
                             "images.pdf", "annot_form.pdf"})
        docs.push_back({name, qft::read_file(qft::fixture(name))});
    for (const doc_case& c : docs) {
        SCOPED_TRACE(c.name);
        const std::string one = booklet_with_threads(c.pdf, 1);
        ASSERT_FALSE(one.empty());
        for (int threads : {2, 3, 8, 0})
            EXPECT_TRUE(booklet_with_threads(c.pdf, threads) == one) << threads << " threads";
        if (!qft::have_tool("qpdf")) continue;
        const std::string path = qft::temp_dir() + "/threads.pdf";
        // The eight-thread booklet is written out for qpdf's check.
        qft::write_file(path, booklet_with_threads(c.pdf, 8));
        std::string check;
        EXPECT_EQ(qft::run("qpdf --check " + path, &check, true), 0) << check;
    }
}

} // namespace
