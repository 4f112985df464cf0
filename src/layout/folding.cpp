#include "layout/folding.h"

#include <algorithm>
#include <cstddef>

namespace qf {

namespace {

// A piece of one sheet the size of a finished leaf, followed through the folds. Positions and
// signs are those of the piece's front face as seen from above the table.
struct panel {
    std::int32_t sheet = 0, column = 0, row = 0; // where it lies on the flat sheet
    std::int32_t x = 0, y = 0;                   // where it lies now (row 0 at the top)
    std::int64_t depth = 0;                      // layer, 0 on top
    std::int8_t sx = 1, sy = 1;                  // its front's axes, flipped by folds
};

std::size_t cell_index(std::int32_t columns, std::int32_t rows, std::int32_t sheet, bool back,
                       std::int32_t column, std::int32_t row) {
    const auto per_side = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    return (static_cast<std::size_t>(sheet) * 2 + (back ? 1 : 0)) * per_side +
           static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(column);
}

// The cell of the back that backs the piece at (column, row) of the front.
void backing_cell(std::int32_t columns, std::int32_t rows, bool about_vertical,
                  std::int32_t& column, std::int32_t& row) {
    if (about_vertical)
        column = columns - 1 - column;
    else
        row = rows - 1 - row;
}

spine_spot spot_of(const panel& p, const layout_shape& shape, binding_edge binding,
                   bool about_vertical) {
    // The spine is the stack's left edge (right with right binding) after the last fold: the
    // piece's own edge that its flipped x axis now points away from.
    const bool front_up = p.sx == p.sy;
    spine_spot s;
    s.sheet = p.sheet;
    s.column = p.column;
    s.row = p.row;
    s.right_edge = binding == binding_edge::left ? p.sx < 0 : p.sx > 0;
    s.head_at_top = p.sy > 0;
    s.back = !front_up;
    if (s.back) {
        backing_cell(shape.columns, shape.rows, about_vertical, s.column, s.row);
        if (about_vertical)
            s.right_edge = !s.right_edge;
        else
            s.head_at_top = !s.head_at_top;
    }
    return s;
}

group_order fold_group(const layout_shape& shape, std::int32_t sheets, binding_edge binding,
                       bool about_vertical) {
    const std::int32_t columns = shape.columns, rows = shape.rows;
    std::vector<panel> panels;
    panels.reserve(static_cast<std::size_t>(sheets) * static_cast<std::size_t>(columns * rows));
    for (std::int32_t s = 0; s < sheets; ++s)
        for (std::int32_t r = 0; r < rows; ++r)
            for (std::int32_t c = 0; c < columns; ++c) {
                panel p;
                p.sheet = s, p.column = c, p.row = r, p.x = c, p.y = r, p.depth = s;
                panels.push_back(p);
            }

    // Each fold turns one half of the stack over onto the rest, underneath: its layers come
    // below in reverse order, its places mirrored about the fold line.
    std::int64_t layers = sheets;
    std::int32_t width = columns, height = rows;
    const bool right_under = binding == binding_edge::right;
    for (const char* f = shape.folds; *f; ++f) {
        const bool vertical = *f == 'V';
        const std::int32_t half = (vertical ? width : height) / 2;
        for (panel& p : panels) {
            std::int32_t& at = vertical ? p.x : p.y;
            const std::int32_t extent = vertical ? width : height;
            const bool goes_under = vertical && right_under ? at >= half : at < half;
            if (goes_under) {
                at = extent - 1 - at;
                p.depth = 2 * layers - 1 - p.depth;
                (vertical ? p.sx : p.sy) = static_cast<std::int8_t>(-(vertical ? p.sx : p.sy));
            }
            // What stays, and what came under it, now lies in the half that stayed.
            if (!(vertical && right_under)) at -= half;
        }
        (vertical ? width : height) = half;
        layers *= 2;
    }

    group_order g;
    g.sheets = sheets;
    g.cells.resize(static_cast<std::size_t>(sheets) * 2 * static_cast<std::size_t>(columns) *
                   static_cast<std::size_t>(rows));
    g.max_nest = static_cast<std::int32_t>(layers / 2 - 1);
    for (const panel& p : panels) {
        // Leaves read from the top of the folded stack: each layer's upper face, then its
        // lower face. A face is upright for the reader when the piece's vertical axis was
        // flipped an even number of times, whichever face it is.
        const bool front_up = p.sx == p.sy;
        const std::int64_t upper = 2 * p.depth, lower = upper + 1;
        const auto nest = static_cast<std::int32_t>(std::min(p.depth, layers - 1 - p.depth));
        cell_order& front = g.cells[cell_index(columns, rows, p.sheet, false, p.column, p.row)];
        front.position = front_up ? upper : lower;
        front.recto = front_up;
        front.turned = p.sy < 0;
        front.nest = nest;
        std::int32_t bc = p.column, br = p.row;
        backing_cell(columns, rows, about_vertical, bc, br);
        cell_order& back = g.cells[cell_index(columns, rows, p.sheet, true, bc, br)];
        back.position = front_up ? lower : upper;
        back.recto = !front_up;
        // Turned over about a horizontal line, the back is upside down to begin with.
        back.turned = about_vertical ? p.sy < 0 : p.sy > 0;
        back.nest = nest;
        if (p.depth == 0) g.outside = spot_of(p, shape, binding, about_vertical);
        if (p.depth == layers / 2) g.centre = spot_of(p, shape, binding, about_vertical);
    }
    return g;
}

// Pages without folding. n-up: each side read on its own in reading order. Cut-and-stack: the
// stack is cut into piles, one per cell, stacked in reading order; each pile holds one leaf of
// every sheet, the first sheet's on top. Either way the reader turns a sheet or leaf over
// about its vertical edge, so a back printed turned about a horizontal line is upside down.
group_order stack_group(const layout_shape& shape, std::int32_t sheets, binding_edge binding,
                        bool about_vertical, bool cut) {
    const std::int32_t columns = shape.columns, rows = shape.rows;
    group_order g;
    g.sheets = sheets;
    g.cells.resize(static_cast<std::size_t>(sheets) * 2 * static_cast<std::size_t>(columns) *
                   static_cast<std::size_t>(rows));
    const std::int64_t per_side = static_cast<std::int64_t>(columns) * rows;
    // Right-to-left reading takes the columns from the right.
    auto reading_place = [&](std::int32_t c, std::int32_t r) {
        const std::int32_t read_c = binding == binding_edge::right ? columns - 1 - c : c;
        return static_cast<std::int64_t>(r) * columns + read_c;
    };
    for (std::int32_t s = 0; s < sheets; ++s)
        for (std::int32_t r = 0; r < rows; ++r)
            for (std::int32_t c = 0; c < columns; ++c) {
                cell_order& front = g.cells[cell_index(columns, rows, s, false, c, r)];
                std::int32_t bc = c, br = r;
                backing_cell(columns, rows, about_vertical, bc, br);
                cell_order& back = g.cells[cell_index(columns, rows, s, true, bc, br)];
                if (cut) {
                    const std::int64_t leaf = reading_place(c, r) * sheets + s;
                    front.position = 2 * leaf;
                    back.position = 2 * leaf + 1;
                } else {
                    front.position = 2 * per_side * s + reading_place(c, r);
                    // The reader sees this back cell where it lies, or turned half round.
                    const std::int32_t seen_c = about_vertical ? bc : columns - 1 - bc;
                    const std::int32_t seen_r = about_vertical ? br : rows - 1 - br;
                    back.position = 2 * per_side * s + per_side + reading_place(seen_c, seen_r);
                }
                front.recto = true;
                back.recto = false;
                back.turned = !about_vertical;
            }
    return g;
}

} // namespace

layout_shape shape_of(layout_kind kind, std::int32_t columns, std::int32_t rows) {
    switch (kind) {
    case layout_kind::quarto:
        return {2, 2, true, "HV", "quarto"};
    case layout_kind::octavo:
        return {4, 2, false, "VHV", "octavo"};
    case layout_kind::sextodecimo:
        return {4, 4, true, "HVHV", "sextodecimo"};
    case layout_kind::nup:
        return {columns, rows, false, "", "n-up"};
    case layout_kind::cut_stack:
        return {columns, rows, false, "", "cut-and-stack"};
    case layout_kind::folio:
    default:
        return {2, 1, false, "V", "folio"};
    }
}

const char* layout_id(layout_kind kind) {
    switch (kind) {
    case layout_kind::quarto:
        return "quarto";
    case layout_kind::octavo:
        return "octavo";
    case layout_kind::sextodecimo:
        return "sextodecimo";
    case layout_kind::nup:
        return "nup";
    case layout_kind::cut_stack:
        return "cut-stack";
    case layout_kind::folio:
    default:
        return "folio";
    }
}

bool back_turns_about_vertical(duplex_flip flip, bool portrait) {
    // The short edges of a landscape sheet are its vertical ones; of a portrait sheet, its
    // horizontal ones.
    return (flip == duplex_flip::short_edge) != portrait;
}

group_order order_group(layout_kind kind, const layout_shape& shape, std::int32_t sheets,
                        binding_edge binding, bool back_about_vertical) {
    if (kind == layout_kind::nup || kind == layout_kind::cut_stack)
        return stack_group(shape, sheets, binding, back_about_vertical,
                           kind == layout_kind::cut_stack);
    return fold_group(shape, sheets, binding, back_about_vertical);
}

} // namespace qf
