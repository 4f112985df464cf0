// The objects that the pages' resources reference, closed over their own references and
// carried into the output under new numbers after the sheet objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/outbuf.h"
#include "base/workers.h"
#include "pdf/annots.h"
#include "pdf/doc.h"
#include "write/objpack.h"
#include "write/renumber.h"

namespace qf {

// Numbers of the references found in text, in order, repeats kept.
std::vector<std::int32_t> scan_refs(bytes text);

// Fills the map with what the resources of the pages reference (with `placed`, only of the
// pages whose entry is non-zero, by page list index) and, with `annotations` (by page list
// index), the appearance streams drawn on them, numbered on after the first numbers_taken;
// 0, or -1 after setting a message.
int collect_carried(const doc& d, std::int64_t numbers_taken, renumber_map& map,
                    const std::vector<std::uint8_t>* placed = nullptr,
                    const std::vector<page_annotations>* annotations = nullptr);

// Writes every carried object. With `compress`, streams stored without any filter are
// compressed (when that makes them smaller), in parallel when `pool` has threads; the output
// is the same whatever their number.
void write_carried(const doc& d, obj_writer& w, const renumber_map& map, bool compress,
                   workers* pool);
// The same appended to a classic file being built; xref_offs is indexed by output number.
void write_carried(const doc& d, buf& out, std::vector<std::int64_t>& xref_offs,
                   const renumber_map& map, bool compress = false);

// The dictionary of a stream without a filter, rewritten for its compressed data of `length`
// bytes: /Filter /FlateDecode added, /Length set. nullopt when the stream must keep its bytes
// (it has a filter or decode parameters, or no readable /Length).
std::optional<std::string> flate_dictionary(std::string_view dict, std::size_t length);

} // namespace qf
