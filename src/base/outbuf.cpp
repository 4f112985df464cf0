/*
 * Keeps a growable byte buffer that holds a NUL after its text, so it can be read as a C string,
 * plus the rule for writing real numbers. Appends go through buf_bytes, which gives a fresh buffer
 * its first 1 MiB and doubles the storage as needed. The appending calls share one failed flag:
 * once set, the storage is gone and every later append returns null. buf_release and buf_take give
 * up the storage without clearing that flag.
 */
#include "base/outbuf.h"

#include "base/error.h"
#include "base/pages.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace qf {

buf::buf(buf&& o) noexcept
    : data(std::exchange(o.data, nullptr)), len(std::exchange(o.len, 0)),
      cap(std::exchange(o.cap, 0)), failed(std::exchange(o.failed, false)) {}

// The self-move check matters here: without it, the free would release the storage about to be
// taken back.
buf& buf::operator=(buf&& o) noexcept {
    if (this != &o) {
        std::free(data);
        data = std::exchange(o.data, nullptr);
        len = std::exchange(o.len, 0);
        cap = std::exchange(o.cap, 0);
        failed = std::exchange(o.failed, false);
    }
    return *this;
}

buf::~buf() {
    std::free(data);
}

static void buf_fail(buf& b) {
    std::free(b.data);
    b.data = nullptr;
    b.len = 0;
    b.cap = 0;
    b.failed = true;
}

bool buf_reserve_first(buf& b) {
    if (b.failed) return false;
    if (b.data) return true;
    b.data = static_cast<std::uint8_t*>(std::malloc(buf_first_cap));
    if (!b.data) {
        buf_fail(b);
        return false;
    }
    b.cap = buf_first_cap;
    b.len = 0;
    b.data[0] = 0;
    return true;
}

bool buf_reserve(buf& b, std::uint64_t cap) {
    if (!buf_reserve_first(b)) return false;
    // Storage holds cap bytes plus the NUL, so a request below the current capacity already fits.
    if (cap < b.cap) return true;
    // Storage ahead is a saving, not a need: without it the buffer grows as it goes.
    if (cap >= SIZE_MAX - 1) return false;
    auto* grown =
        static_cast<std::uint8_t*>(std::realloc(b.data, static_cast<std::size_t>(cap + 1)));
    // A failed realloc leaves the old block in place, so the buffer stays live and unchanged.
    if (!grown) return false;
    b.data = grown;
    b.cap = cap + 1;
    prefer_large_pages(b.data, static_cast<std::size_t>(b.cap));
    return true;
}

std::uint8_t* buf_bytes(buf& b, const void* p, std::size_t n) {
    if (b.failed) return nullptr;
    if (!b.data && !buf_reserve_first(b)) return nullptr;
    // Bounding n by a quarter of the range keeps len + n + 1, and the doublings after it, from
    // wrapping.
    if (n > UINT64_MAX / 4 - b.len) {
        buf_fail(b);
        return nullptr;
    }
    std::uint64_t need = b.len + n + 1;
    if (need > b.cap) {
        std::uint64_t cap = b.cap;
        while (cap < need) cap *= 2;
        if (cap > SIZE_MAX) {
            buf_fail(b);
            return nullptr;
        }
        auto* grown =
            static_cast<std::uint8_t*>(std::realloc(b.data, static_cast<std::size_t>(cap)));
        if (!grown) {
            buf_fail(b);
            return nullptr;
        }
        b.data = grown;
        b.cap = cap;
        prefer_large_pages(b.data, static_cast<std::size_t>(b.cap));
    }
    if (n) std::memcpy(b.data + b.len, p, n);
    b.len += n;
    b.data[b.len] = 0;
    return b.data;
}

void buf_format(buf& b, const char* fmt, ...) {
    char scratch[512];
    std::string spill;
    va_list ap;
    va_start(ap, fmt);
    const std::string_view text = format_va(scratch, spill, fmt, ap);
    va_end(ap);
    // Empty text appends nothing, so a fresh buffer gets no storage from it.
    if (!text.empty()) buf_bytes(b, text.data(), text.size());
}

void buf_release(buf& b) {
    // A failed buffer stays failed: it must not take text again after losing some.
    std::free(b.data);
    b.data = nullptr;
    b.len = 0;
    b.cap = 0;
}

// This returns null for a fresh or failed buffer; the failed flag is left as it was.
std::uint8_t* buf_take(buf& b) {
    std::uint8_t* p = b.data;
    b.data = nullptr;
    b.len = 0;
    b.cap = 0;
    return p;
}

void num_text(double v, char out[64]) {
    // Whole numbers within the 32-bit range are written as integers, negative zero as 0.
    if (v >= -2147483648.0 && v <= 2147483647.0) {
        auto t = static_cast<std::int32_t>(v);
        // The round trip tells whole numbers apart: 3.0 gives "3" and -0.0 compares equal to 0,
        // giving "0", while 2.5 fails the test and becomes "2.5000".
        if (static_cast<double>(t) == v) {
            *std::to_chars(out, out + 63, t).ptr = 0;
            return;
        }
    }
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    // to_chars writes what printf writes, several times faster; values too long for the
    // buffer, and infinities and NaNs, are left to printf.
    if (std::isfinite(v)) {
        const std::to_chars_result r = std::to_chars(out, out + 63, v, std::chars_format::fixed, 4);
        if (r.ec == std::errc{}) {
            *r.ptr = 0;
            return;
        }
    }
#endif
    std::snprintf(out, 64, "%.4f", v);
}

std::string num_str(double v) {
    char t[64];
    num_text(v, t);
    return t;
}

} // namespace qf
