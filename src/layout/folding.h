// Folding: which page position every cell of a group of sheets carries, and which way up, for
// the folded layouts (found by folding the stack of sheets as the user does), for n-up and for
// cut-and-stack.
#pragma once

#include <cstdint>
#include <vector>

#include "layout/layout.h"

namespace qf {

// The grid and folds of a layout.
struct layout_shape {
    std::int32_t columns = 2, rows = 1;
    bool portrait = false;  // the sheet stands upright
    const char* folds = ""; // in order: 'V' along a vertical line, 'H' along a horizontal one
    const char* name = "";  // as the tool and the plan call it
};

// The shape of a layout; for n-up and cut-and-stack the grid is the caller's.
layout_shape shape_of(layout_kind kind, std::int32_t columns, std::int32_t rows);

// The layout's word in options and plans: "folio" ... "sextodecimo", "nup", "cut-stack".
const char* layout_id(layout_kind kind);

// What a cell of a group carries.
struct cell_order {
    std::int64_t position = 0; // 0-based position of its page in the group's reading order
    bool turned = false;       // printed upside down
    bool recto = true;         // a right-hand page of the finished book (its front)
    std::int32_t nest = 0;     // how far inside the spine fold its leaf lies (0: outermost)
};

// Where a spine fold runs on a printed side: along one vertical edge of a cell.
struct spine_spot {
    std::int32_t sheet = 0; // in the group
    bool back = false;      // on the back side
    std::int32_t column = 0, row = 0;
    bool right_edge = false; // the fold is the cell's right edge (else its left)
    bool head_at_top = true; // the pages' heads point to the top of the side as printed
};

struct group_order {
    std::int32_t sheets = 0;
    // sheets × 2 × columns × rows: sheet by sheet, front then back, row by row from the top.
    std::vector<cell_order> cells;
    std::int32_t max_nest = 0;
    // Folded layouts: the outside of the spine on the outermost sheet, and the inside of the
    // spine at the centre spread.
    spine_spot outside, centre;
};

// How the printer turns the sheet for its back, in the sheet's own orientation as laid out:
// about a vertical line (the back is upright) or a horizontal one (the back is upside down).
bool back_turns_about_vertical(duplex_flip flip, bool portrait);

// The cells of a group of `sheets` sheets of the layout.
group_order order_group(layout_kind kind, const layout_shape& shape, std::int32_t sheets,
                        binding_edge binding, bool back_about_vertical);

} // namespace qf
