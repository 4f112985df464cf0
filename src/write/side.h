// One side of one output sheet: its page object, its forms and the content placing them.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/outbuf.h"
#include "layout/geometry.h"
#include "layout/layout.h"
#include "pdf/annots.h"
#include "pdf/doc.h"
#include "write/objpack.h"
#include "write/renumber.h"

namespace qf {

// A side's page object, its cells' forms (numbered on from the first) and its content.
struct side_numbers {
    std::int32_t page_obj, first_form_obj, content_obj;
};

// What every side of a booklet shares.
struct side_style {
    double sheet_w = 0, sheet_h = 0;
    const std::vector<mark_shape>* sheet_marks = nullptr; // on every side: fold and crop marks
    bool compress = false;    // see build_form_xobject; the side's own content too
    // When set, sides whose content is the same share one content stream: content text to
    // the object written for it.
    std::map<std::string, std::int32_t>* shared_contents = nullptr;
    // When set, the annotations drawn on each page (by page index), and for the pages that
    // have any, the output number of the page's own form (0 for the others).
    const std::vector<page_annotations>* annotations = nullptr;
    const std::vector<std::int32_t>* page_forms = nullptr;
    // By page index: whether the page's own form has been written (a page placed twice
    // shares it).
    std::vector<std::uint8_t>* page_forms_written = nullptr;
    // The plan's placements, which the cells index (none: every cell at zero).
    const std::vector<cell_placement>* placements = nullptr;
};

// Appends "q s 0 0 s tx ty cm /name Do Q\n".
void place_form(buf& side, const char* name, double s, double tx, double ty);

// What a side shows: its cells (row by row from the top) and its own marks.
struct side_view {
    std::span<const slot_plan> cells;
    std::span<const mark_shape> marks;
};

// Writes the side's objects; returns page_obj, or -1 (nothing written).
std::int32_t emit_side(const doc& d, obj_writer& w, const side_style& style, side_numbers nums,
                       side_view side, const renumber_map& map);
// The same appended to a classic file being built, offsets recorded in `xref_offs`.
std::int32_t emit_side(const doc& d, buf& out, std::vector<std::int64_t>& xref_offs,
                       const side_style& style, side_numbers nums, side_view side,
                       const renumber_map& map);

} // namespace qf
