// The imposition plan: which input page goes into which slot of which sheet side, and where it
// lands. The planner (impose.h) makes it from the options; the writer writes any plan.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "layout/pagesel.h"
#include "layout/paper.h"
#include "pdf/annots.h"

namespace qf {

enum class binding_edge : std::uint8_t { left, right };
enum class duplex_flip : std::uint8_t { short_edge, long_edge };
enum class scale_mode : std::uint8_t { fit, shrink, none };
enum class sheet_choice : std::uint8_t { given, nearest };
// How a sheet's cells become pages: folded (folio to sextodecimo), n-up in reading order, or
// cut into piles that are stacked.
enum class layout_kind : std::uint8_t { folio, quarto, octavo, sextodecimo, nup, cut_stack };
enum class sides_filter : std::uint8_t { all, fronts, backs };

// Bits of layout_options::marks.
enum mark_bits : std::uint32_t {
    mark_fold = 1,
    mark_crop = 2,
    mark_collation = 4,
    mark_sewing = 8,
};

// Called as sides are written: done of total.
using progress_fn = void (*)(void* user, long done, long total);

struct layout_options {
    sheet_choice sheet_from = sheet_choice::nearest;
    sheet_dims sheet{};         // with sheet_choice::given
    std::int32_t signature = 0; // sheets per signature; 0 makes one signature of all sheets
    // When not empty: sheets of the first signatures, the last size repeated (overrides
    // `signature`).
    std::vector<std::int32_t> signature_list;
    layout_kind kind = layout_kind::folio;
    std::int32_t columns = 2, rows = 1; // cells of a side, with nup and cut_stack
    std::int32_t flyleaves = 0;         // blank leaves before the first page and after the last
    // Inside each cell, at the edges of the finished page as the reader sees it.
    double spine_margin = 0, fore_edge_margin = 0, head_margin = 0, tail_margin = 0;
    std::uint32_t marks = 0; // mark_bits
    std::int32_t sewing_stations = 3;
    sides_filter sides = sides_filter::all;
    bool reverse = false;
    std::int32_t threads = 0; // 0: one per core
    progress_fn progress = nullptr;
    void* progress_user = nullptr;
    binding_edge binding = binding_edge::left;
    duplex_flip flip = duplex_flip::short_edge;
    bool cover = false;
    std::vector<page_range> pages;            // empty: every page in order
    double margin = 0, gutter = 0, creep = 0; // points
    scale_mode scale = scale_mode::fit;
    bool fold_marks = false; // the same as mark_fold
    bool compress = false;   // content as stored or compressed; streams without a filter compressed
    bool annotations = false; // draw the annotations that print into their pages
};

struct rect {
    double x = 0, y = 0, w = 0, h = 0;
};

// A form painted on a side: "a b c d e f cm" maps the form's space (the page turned upright by
// its own /Matrix) onto the sheet.
struct cell_placement {
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    double scale = 0;     // of the page's own size
    rect box;             // where the visible page lands on the sheet
    bool clipped = false; // the page is cut to `clip`
    rect clip;
};

// One cell of a side. Its placement is one of the plan's list, which cells of one shape share:
// a long document of pages of one size has a handful for hundreds of thousands of cells.
struct slot_plan {
    std::int32_t page = -1;      // 1-based input page; -1 for a blank slot
    std::int32_t placement = -1; // in impose_plan::placements; -1 until placed
    // How far inside the spine fold its leaf lies, of how far the innermost does (creep).
    std::int32_t nest = 0, max_nest = 0;
    std::int16_t turn = 0; // 0, or 180: the page stands upside down on the sheet
    bool recto = true;     // a right-hand page of the finished book (for the spine's side)
};

// The placement of a cell, from the list it indexes; all zeros for a cell not placed.
inline const cell_placement& placement_of(const std::vector<cell_placement>& placements,
                                          const slot_plan& cell) {
    static const cell_placement none;
    if (cell.placement < 0 || static_cast<std::size_t>(cell.placement) >= placements.size())
        return none;
    return placements[static_cast<std::size_t>(cell.placement)];
}

// A stroke from (x0, y0) to (x1, y1), or with `filled` the rectangle they span, in black.
struct mark_shape {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool filled = false;
};

// One side of a sheet. Its cells and marks live in the plan (cells_of, marks_of): a long
// document's sides then hold no storage of their own.
struct side_plan {
    // Its first cell in impose_plan::cells; it has columns × rows of them, row by row from the
    // top of the side as printed, left to right in each row.
    std::int64_t first_cell = 0;
    std::int32_t marks = -1; // its collation and sewing marks in impose_plan::side_marks; -1: none
    bool turned = false; // laid out upside down for a printer that turns the sheet top to bottom
};

struct sheet_plan {
    side_plan front, back;
    std::int32_t signature = 0;          // 0-based
    std::int32_t sheet_in_signature = 0; // 0 is the outermost
};

// One fold of the folding instructions.
struct fold_step {
    bool vertical = true;     // along a vertical line; else horizontal, the top half under
    bool right_under = false; // a vertical fold that takes the right half under
    std::vector<double> at;   // the lines it makes on the flat sheet: x or y, points
};

struct impose_plan {
    sheet_dims sheet{};
    std::vector<sheet_plan> sheets;
    // The cells of every side, side after side (side_plan::first_cell).
    std::vector<slot_plan> cells;
    // The distinct placements of the cells (slot_plan::placement).
    std::vector<cell_placement> placements;
    // The collation and sewing marks of the sides that have any (side_plan::marks).
    std::vector<std::vector<mark_shape>> side_marks;
    std::int32_t input_pages = 0;  // pages of the document
    double first_page_w = 0, first_page_h = 0; // the document's first page as shown, points
    std::int32_t placed_pages = 0; // pages of the selection
    std::int32_t signatures = 0;
    std::int32_t blanks = 0;
    layout_kind kind = layout_kind::folio;
    std::int32_t columns = 2, rows = 1;
    std::vector<fold_step> folds;
    std::string instructions; // how to print and fold
    // The sides the output file holds, in order: 2 × sheet, plus 1 for a back.
    std::vector<std::int64_t> output_sides;
    bool fold_marks = false;
    double fold_mark_len = 0;
    // Marks every side carries: fold and crop marks.
    std::vector<mark_shape> sheet_marks;
    bool compress = false;
    std::int32_t threads = 0; // 0: one per core
    progress_fn progress = nullptr;
    void* progress_user = nullptr;
    // With the annotations option: the annotations each placed page prints, by page index;
    // empty otherwise, and when no page has any to draw.
    std::vector<page_annotations> annotations;
    std::vector<std::string> warnings;
    const char* bad_option = ""; // the option a bad_option status is about
};

// A side's cells; none when the plan does not hold them all.
inline std::span<const slot_plan> cells_of(const impose_plan& plan, const side_plan& side) {
    const auto n = static_cast<std::size_t>(plan.columns) * static_cast<std::size_t>(plan.rows);
    if (side.first_cell < 0 || static_cast<std::size_t>(side.first_cell) > plan.cells.size() ||
        plan.cells.size() - static_cast<std::size_t>(side.first_cell) < n)
        return {};
    return {plan.cells.data() + side.first_cell, n};
}

// A side's own marks (collation and sewing).
inline std::span<const mark_shape> marks_of(const impose_plan& plan, const side_plan& side) {
    if (side.marks < 0 || static_cast<std::size_t>(side.marks) >= plan.side_marks.size()) return {};
    return plan.side_marks[static_cast<std::size_t>(side.marks)];
}

} // namespace qf
