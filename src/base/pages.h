// Large buffers on large pages: a buffer of many megabytes filled once costs a page fault per
// 4 KiB page it touches; asked for, the system backs it with 2 MiB pages instead.
#pragma once

#include <cstddef>

namespace qf {

// Asks for large pages under the whole 2 MiB stretches of p[0..n), best before they are first
// touched. Only advice: where the system has none to give, or no such call, nothing changes.
void prefer_large_pages(void* p, std::size_t n);

} // namespace qf
