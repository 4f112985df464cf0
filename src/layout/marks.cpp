/*
 * Builds the mark_shape lists drawn on sheets: fold strokes at both ends of every fold line, crop
 * marks in the sheet margin in line with the cells' edges, a filled collation block on a
 * signature's spine and short sewing-station strokes across it. Each function only appends to the
 * vector it is given and never clears it. Positions come from grid_cell (the cell inside margin
 * and gutter) and grid_panel (the whole panel) for the plan's sheet size.
 */
#include "layout/marks.h"

#include <algorithm>
#include <cmath>

#include "base/outbuf.h"
#include "layout/geometry.h"

namespace qf {

namespace {

// Crop marks keep this far from the cells and need at least this much length to be seen.
constexpr double crop_gap = 3, crop_min = 2, crop_max = 18;

void stroke(std::vector<mark_shape>& marks, double x0, double y0, double x1, double y1) {
    marks.push_back({x0, y0, x1, y1, false});
}

// The edges of the cells along one axis, each once.
std::vector<double> cell_edges(const impose_plan& plan, const layout_options& opt, bool vertical) {
    // Only row 0 or column 0 is walked, since every row shares its column edges and every column
    // its row edges. An edge within 1e-6 of the last one kept is dropped, so where one cell ends
    // exactly where the next begins a single mark is drawn there.
    std::vector<double> edges;
    const std::int32_t n = vertical ? plan.columns : plan.rows;
    for (std::int32_t i = 0; i < n; ++i) {
        const rect c = grid_cell(plan.sheet.w, plan.sheet.h, plan.columns, plan.rows,
                                 vertical ? i : 0, vertical ? 0 : i, opt.margin, opt.gutter);
        const double ends[2] = {vertical ? c.x : c.y, vertical ? c.x + c.w : c.y + c.h};
        for (const double e : ends)
            if (edges.empty() || std::fabs(edges.back() - e) > 1e-6) edges.push_back(e);
    }
    return edges;
}

// Where the spine runs on a side: its x, and the span of the cell it borders.
struct spine_line {
    double x = 0;
    rect cell;
};

// x is the panel's right or left edge, as spot.right_edge says. With options, the cell is the
// margin-inset cell; with null, the whole panel.
spine_line spine_at(const impose_plan& plan, const layout_shape& shape, const spine_spot& spot,
                    const layout_options* opt) {
    const rect panel =
        grid_panel(plan.sheet.w, plan.sheet.h, shape.columns, shape.rows, spot.column, spot.row);
    spine_line s;
    s.x = spot.right_edge ? panel.x + panel.w : panel.x;
    s.cell = opt ? grid_cell(plan.sheet.w, plan.sheet.h, shape.columns, shape.rows, spot.column,
                             spot.row, opt->margin, opt->gutter)
                 : panel;
    return s;
}

} // namespace

void add_sheet_marks(const impose_plan& plan, const layout_options& opt,
                     std::vector<mark_shape>& marks, std::vector<std::string>& warnings) {
    const double w = plan.sheet.w, h = plan.sheet.h;
    if (plan.fold_marks) {
        const double len = plan.fold_mark_len;
        for (const fold_step& f : plan.folds)
            for (const double at : f.at) {
                if (f.vertical) {
                    stroke(marks, at, 0, at, len);
                    stroke(marks, at, h - len, at, h);
                } else {
                    stroke(marks, 0, at, len, at);
                    stroke(marks, w - len, at, w, at);
                }
            }
    }
    // Fold marks are already added, so they survive a missing crop bit or a margin too small for
    // crop marks.
    if (!(opt.marks & mark_crop)) return;
    // Example: margin 10 gives room 7 and len 7, so the top marks run from h − 7 to the sheet edge
    // at h. Margin 30 gives room 27, len 18, and marks from h − 27 to h − 9. Below a 5 pt margin,
    // room is under crop_min and only the warning is added.
    const double room = opt.margin - crop_gap;
    if (room < crop_min) {
        warnings.push_back(
            "crop marks need a margin of at least 5 pt and none were drawn (margin " +
            num_str(opt.margin) + " pt)");
        return;
    }
    const double len = std::min(room, crop_max);
    const double top = h - opt.margin + crop_gap, bottom = opt.margin - crop_gap;
    for (const double x : cell_edges(plan, opt, true)) {
        stroke(marks, x, top, x, top + len);
        stroke(marks, x, bottom - len, x, bottom);
    }
    const double right = w - opt.margin + crop_gap, left = opt.margin - crop_gap;
    for (const double y : cell_edges(plan, opt, false)) {
        stroke(marks, left - len, y, left, y);
        stroke(marks, right, y, right + len, y);
    }
}

void add_collation_mark(const impose_plan& plan, const layout_shape& shape, const spine_spot& spot,
                        std::int32_t signature, std::vector<mark_shape>& marks) {
    const spine_line s = spine_at(plan, shape, spot, nullptr);
    // Small enough for a staircase of many signatures, large enough to see on the spine.
    const double block = std::min(12.0, s.cell.h / 8);
    const double half_width = 3;
    // The block position wraps: with a cell 600 pt high, block is 12 and steps 48, so signature 0
    // sits 12 pt from the head, signature 47 at 576 pt, and signature 48 back at 12 pt.
    const auto steps = static_cast<std::int32_t>(std::max(1.0, std::floor(s.cell.h / block) - 2));
    const double from_head = block * (1 + signature % steps);
    const double y0 =
        spot.head_at_top ? s.cell.y + s.cell.h - from_head - block : s.cell.y + from_head;
    marks.push_back({s.x - half_width, y0, s.x + half_width, y0 + block, true});
}

void add_sewing_marks(const impose_plan& plan, const layout_shape& shape, const layout_options& opt,
                      const spine_spot& spot, std::vector<mark_shape>& marks) {
    // Options are passed so the stations are spaced within the inset cell, between its head and
    // tail margins.
    const spine_line s = spine_at(plan, shape, spot, &opt);
    const double head_y =
        spot.head_at_top ? s.cell.y + s.cell.h - opt.head_margin : s.cell.y + opt.head_margin;
    const double tail_y =
        spot.head_at_top ? s.cell.y + opt.tail_margin : s.cell.y + s.cell.h - opt.tail_margin;
    const double half_len = 4;
    const std::int32_t n = opt.sewing_stations;
    for (std::int32_t k = 0; k < n; ++k) {
        // Stations divide the span into n + 1 equal parts: with 3 stations they sit at a quarter,
        // a half and three quarters of the way from head to tail. Zero or fewer stations draw
        // nothing.
        const double y = head_y + (tail_y - head_y) * (k + 1) / (n + 1);
        stroke(marks, s.x - half_len, y, s.x + half_len, y);
    }
}

} // namespace qf
