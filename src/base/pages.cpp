/*
 * Advises Linux to back large buffers with 2 MiB pages; on other systems the call does nothing.
 */
#include "base/pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qf {

void prefer_large_pages(void* p, std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Smaller buffers gain too little to pay for the call.
    constexpr std::uintptr_t large_page = std::uintptr_t{2} << 20;
    if (n < 2 * large_page) return;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    // Only whole aligned 2 MiB stretches are advised. For example, start 0x1000 with n of 6 MiB
    // advises 0x200000 through 0x600000, which is 4 MiB.
    const std::uintptr_t from = (start + large_page - 1) & ~(large_page - 1);
    const std::uintptr_t to = (start + n) & ~(large_page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

} // namespace qf
