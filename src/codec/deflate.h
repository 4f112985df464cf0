// DEFLATE compression (RFC 1951) in a zlib wrapper (RFC 1950), for the streams the library
// writes compressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/bytes.h"

namespace qf {

// Appends the zlib stream of `in` to `out`: LZ77 over a 32 KiB window with hash chains and
// lazy matching, in blocks each written with whichever of dynamic Huffman codes, the fixed
// codes or no compression is smallest. Any reader that decodes /FlateDecode reads it.
void deflate_compress(bytes in, std::vector<std::uint8_t>& out);

// The most bytes the zlib stream of `n` bytes can take.
std::size_t deflate_bound(std::size_t n);

// Writes the zlib stream of `in` to `out`, which has room for deflate_bound(in.size()) bytes;
// returns its length.
std::size_t deflate_into(bytes in, std::uint8_t* out);

// Code lengths for the `n` (at most 286) symbol counts, none longer than `limit` (at most 15),
// forming a complete prefix code (unused symbols 0; one used symbol gets 1). Exposed for tests.
void huffman_code_lengths(const std::uint32_t* freqs, int n, int limit, std::uint8_t* lengths);

} // namespace qf
