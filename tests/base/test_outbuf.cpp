// Output byte buffer: first storage, doubling, the failed state, moves; the number rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "base/outbuf.h"

// A resize to an impossible size must come back as a failure rather than stop the program,
// also under the address sanitizer.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

// The size of the first storage a buffer gets, and the unit its capacity doubles from.
constexpr std::uint64_t mib = 1048576;

// Copies exactly len bytes rather than reading up to a terminator; a buffer without storage reads
// as empty.
std::string content(const qf::buf& b) {
    return b.data ? std::string(reinterpret_cast<const char*>(b.data), b.len) : std::string();
}

// The failed state as these tests require it: the flag set, no storage, and length and capacity
// both zero.
void expect_failed_and_empty(const qf::buf& b) {
    EXPECT_TRUE(b.failed);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.len, 0u);
    EXPECT_EQ(b.cap, 0u);
}

} // namespace

// Even an append of zero bytes allocates the first 1 MiB and writes the terminator at data[0]; a
// non-null return marks success.
TEST(Outbuf, ZeroByteAppendGivesAFreshBufferItsFirstStorage) {
    qf::buf b;
    EXPECT_EQ(b.data, nullptr);
    const char none = 'x';
    EXPECT_NE(qf::buf_bytes(b, &none, 0), nullptr);
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(b.cap, mib);
    EXPECT_EQ(b.len, 0u);
    EXPECT_EQ(b.data[0], 0);
    EXPECT_FALSE(b.failed);
}

// buf_reserve_first allocates the first storage of a fresh buffer; on a buffer that already has
// storage it changes nothing and still reports success.
TEST(Outbuf, OwnerCanGiveTheFirstStorage) {
    qf::buf b;
    ASSERT_TRUE(qf::buf_reserve_first(b));
    EXPECT_EQ(b.cap, mib);
    EXPECT_EQ(b.len, 0u);
    EXPECT_EQ(b.data[0], 0);
    qf::buf_text(b, "abc");
    // A live buffer keeps its storage and content.
    std::uint8_t* before = b.data;
    ASSERT_TRUE(qf::buf_reserve_first(b));
    EXPECT_EQ(b.data, before);
    EXPECT_EQ(content(b), "abc");
}

// An append fits while len + n + 1 ≤ cap, the extra byte being the terminator: 1048575 bytes fill
// a 1 MiB buffer exactly, and one more byte needs 1048577, so the capacity doubles to 2 MiB with
// the old bytes kept.
TEST(Outbuf, ExactFitDoesNotResizeAndOneMoreByteDoubles) {
    qf::buf b;
    const std::string fill(mib - 1, 'a'); // len + n + 1 == cap
    ASSERT_NE(qf::buf_bytes(b, fill.data(), fill.size()), nullptr);
    EXPECT_EQ(b.cap, mib);
    EXPECT_EQ(b.len, mib - 1);
    EXPECT_EQ(b.data[b.len], 0);
    ASSERT_NE(qf::buf_text(b, "b"), nullptr);
    EXPECT_EQ(b.cap, 2 * mib);
    EXPECT_EQ(b.len, mib);
    EXPECT_EQ(b.data[mib - 1], 'b');
    EXPECT_EQ(b.data[mib - 2], 'a');
    EXPECT_EQ(b.data[mib], 0);
}

// A single append keeps doubling until the data and terminator fit: 3 MiB + 1 takes 1 → 2 → 4 MiB;
// 2 MiB − 1 + 1 fits 2 MiB exactly; 10 + 5 MiB + 1 takes 8 MiB.
TEST(Outbuf, LargeAppendDoublesRepeatedlyInOneCall) {
    struct Case {
        std::uint64_t already, append, cap;
    };
    const Case cases[] = {
        {0, 3 * mib, 4 * mib},     // 1 MiB -> 4 MiB
        {0, 2 * mib - 1, 2 * mib}, // exact fit after one doubling
        {0, 2 * mib, 4 * mib},
        {10, 5 * mib, 8 * mib},
    };
    for (const auto& c : cases) {
        qf::buf b;
        ASSERT_TRUE(qf::buf_reserve_first(b));
        const std::string head(c.already, 'h');
        qf::buf_bytes(b, head.data(), head.size());
        const std::string big(c.append, 'z');
        ASSERT_NE(qf::buf_bytes(b, big.data(), big.size()), nullptr);
        EXPECT_EQ(b.cap, c.cap) << c.append;
        EXPECT_EQ(b.len, c.already + c.append);
        EXPECT_EQ(content(b), head + big);
        EXPECT_EQ(b.data[b.len], 0);
    }
}

// 3000 appends of different lengths (the index plus up to 996 dots) cross several doublings; after
// each one the terminator and len < cap must hold.
TEST(Outbuf, ContentSurvivesGrowthAndStaysTerminated) {
    qf::buf b;
    std::string mirror;
    for (int i = 0; i < 3000; ++i) {
        const std::string piece =
            std::to_string(i) + std::string(static_cast<std::size_t>(i % 997), '.');
        qf::buf_text(b, piece);
        mirror += piece;
        ASSERT_EQ(b.len, mirror.size());
        ASSERT_EQ(b.data[b.len], 0);
        ASSERT_LT(b.len, b.cap);
    }
    EXPECT_EQ(content(b), mirror);
    // cap is 1 MiB times a power of two.
    std::uint64_t cap = b.cap;
    while (cap > mib && cap % 2 == 0) cap /= 2;
    EXPECT_EQ(cap, mib);
}

// Once failed, every call refuses and no storage reappears, so a sequence of appends can be
// checked for failure once, at the end.
TEST(Outbuf, FailedBufferStaysFailedAndEmpty) {
    qf::buf b;
    b.failed = true;
    EXPECT_EQ(qf::buf_text(b, "abc"), nullptr);
    expect_failed_and_empty(b);
    EXPECT_FALSE(qf::buf_reserve_first(b));
    expect_failed_and_empty(b);
    qf::buf_format(b, "%d", 42);
    expect_failed_and_empty(b);
    // Releasing a failed buffer does nothing: it does not come back to life.
    qf::buf_release(b);
    expect_failed_and_empty(b);
    EXPECT_EQ(qf::buf_text(b, "abc"), nullptr);
    expect_failed_and_empty(b);
    EXPECT_EQ(qf::buf_take(b), nullptr);
    expect_failed_and_empty(b);
}

// Two ways to fail a resize: an allocation of 2^60 bytes that the allocator refuses, and a length
// so close to the maximum that len + n + 1 overflows. Either one drops the earlier content and
// leaves the buffer failed.
TEST(Outbuf, FailedResizeReleasesTheContent) {
    struct Case {
        const char* what;
        std::size_t n;
    };
    const Case cases[] = {
        {"storage larger than memory", std::size_t{1} << 60},
        {"length that would overflow", std::numeric_limits<std::size_t>::max() - 2},
    };
    for (const auto& c : cases) {
        qf::buf b;
        qf::buf_text(b, "earlier text");
        ASSERT_FALSE(b.failed);
        const char byte = 'q'; // never read: the append fails before copying
        EXPECT_EQ(qf::buf_bytes(b, &byte, c.n), nullptr) << c.what;
        expect_failed_and_empty(b);
        EXPECT_EQ(qf::buf_text(b, "later"), nullptr) << c.what;
        expect_failed_and_empty(b);
    }
}

// Releasing a live buffer returns it to the fresh state with failed cleared; buf_take hands the
// storage to the caller, who frees it with std::free, and leaves the buffer fresh; a fresh buffer
// has nothing to take and gives null.
TEST(Outbuf, ReleaseAndTake) {
    qf::buf b;
    qf::buf_text(b, "one");
    qf::buf_release(b);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.len, 0u);
    EXPECT_EQ(b.cap, 0u);
    EXPECT_FALSE(b.failed);
    qf::buf_release(b); // fresh: nothing to release
    // A released live buffer is fresh and can be used again.
    qf::buf_text(b, "two");
    EXPECT_EQ(content(b), "two");
    EXPECT_EQ(b.cap, mib);

    std::uint8_t* taken = qf::buf_take(b);
    ASSERT_NE(taken, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(taken), "two");
    std::free(taken);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.len, 0u);
    EXPECT_EQ(b.cap, 0u);

    qf::buf fresh;
    EXPECT_EQ(qf::buf_take(fresh), nullptr);
}

// A move leaves its source fresh; moving a failed buffer carries the failed flag to the target and
// clears it on the source.
TEST(Outbuf, MovesHandTheStorageOver) {
    qf::buf a;
    qf::buf_text(a, "moved");
    qf::buf b(std::move(a));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.len, 0u);
    EXPECT_EQ(a.cap, 0u);
    EXPECT_EQ(content(b), "moved");

    qf::buf c;
    qf::buf_text(c, "replaced");
    c = std::move(b);
    EXPECT_EQ(content(c), "moved");
    EXPECT_EQ(b.data, nullptr);

    qf::buf failed;
    failed.failed = true;
    c = std::move(failed);
    EXPECT_TRUE(c.failed);
    EXPECT_EQ(c.data, nullptr);
    EXPECT_FALSE(failed.failed);
}

// buf_format takes text of any length: the 2000-byte name goes in whole, after the earlier text
// and before the terminator.
TEST(Outbuf, FormatAppendsShortAndLongText) {
    qf::buf b;
    qf::buf_format(b, "%ld 0 obj\n", static_cast<long>(12));
    const std::string long_name(2000, 'n');
    qf::buf_format(b, "/%s %zu", long_name.c_str(), std::size_t{7});
    EXPECT_EQ(content(b), "12 0 obj\n/" + long_name + " 7");
    EXPECT_EQ(b.data[b.len], 0);
}

// The number rule: a value equal to a 32-bit integer is written as that integer, so −0.0 gives
// "0"; any other value is written with four decimals, including whole numbers just outside the
// 32-bit range. The 'X' fill shows that num_text writes its own terminator.
TEST(Outbuf, NumberRule) {
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {
        {612.0, "612"},
        {-3.0, "-3"},
        {-0.0, "0"},
        {0.0, "0"},
        {2147483647.0, "2147483647"},
        {-2147483648.0, "-2147483648"},
        {2147483648.0, "2147483648.0000"},
        {-2147483649.0, "-2147483649.0000"},
        {595.28, "595.2800"},
        {841.89, "841.8900"},
        {1190.55, "1190.5500"},
        {0.5, "0.5000"},
        {0.00005, "0.0001"},
        {0.00004, "0.0000"},
        {-0.0000001, "-0.0000"},
        {-297.5, "-297.5000"},
        {1e10, "10000000000.0000"},
    };
    for (const auto& c : cases) {
        char out[64];
        std::memset(out, 'X', sizeof out);
        qf::num_text(c.v, out);
        EXPECT_STREQ(out, c.text) << c.text;
        EXPECT_EQ(qf::num_str(c.v), c.text);
    }
}

// The rule's text is printf's, "%ld" or "%.4f", for values of every size and sign, ties of
// the fourth decimal among them.
TEST(Outbuf, NumberRuleWritesWhatPrintfWrites) {
    // A 64-bit linear congruential generator with a fixed seed, so every run tests the same
    // values; the shift keeps its top 53 bits.
    std::uint64_t seed = 99;
    auto next = [&seed] {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return seed >> 11;
    };
    for (int i = 0; i < 200000; ++i) {
        // 53 random bits over 2^53 give a unit value in [0, 1).
        const double unit = static_cast<double>(next()) / static_cast<double>(1ull << 53);
        // Scales from 10^-6 to 10^9; with (unit − 0.5) the magnitude stays at most 5 × 10^8,
        // inside 32 bits, so the cast below is defined.
        const double scale = std::pow(10.0, static_cast<int>(next() % 16) - 6);
        double v = (unit - 0.5) * scale;
        // Multiples of 1/20000 = 0.00005 put a 5 in the fifth decimal, the tie case of
        // four-decimal rounding.
        if (i % 4 == 1) v = std::round(v * 20000.0) / 20000.0; // halfway at the fifth decimal
        if (i % 4 == 2) v = std::round(v);
        char out[64], want[64];
        qf::num_text(v, out);
        const auto whole = static_cast<std::int32_t>(v);
        // The expected text is built by the rule itself: %ld when the value survives a round trip
        // through a 32-bit integer, %.4f otherwise.
        if (static_cast<double>(whole) == v)
            std::snprintf(want, sizeof want, "%ld", static_cast<long>(whole));
        else
            std::snprintf(want, sizeof want, "%.4f", v);
        ASSERT_STREQ(out, want) << v;
    }
}

// A value too large for 64 bytes is cut at 63 characters plus the terminator and still begins with
// its leading digits, or with its sign when negative.
TEST(Outbuf, NumberRuleCutsHugeValuesAt63Characters) {
    char out[64];
    std::memset(out, 'X', sizeof out);
    qf::num_text(1e70, out);
    EXPECT_EQ(std::strlen(out), 63u);
    EXPECT_EQ(std::string(out, 2), "10");
    qf::num_text(-1e58, out);
    EXPECT_EQ(std::strlen(out), 63u);
    EXPECT_EQ(out[0], '-');
}
