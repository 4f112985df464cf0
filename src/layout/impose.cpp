#include "layout/impose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <unordered_map>
#include <utility>

#include "base/error.h"
#include "base/outbuf.h"
#include "base/workers.h"
#include "layout/folding.h"
#include "layout/geometry.h"
#include "layout/marks.h"
#include "pdf/pagetree.h"

namespace qf {

namespace {

// The book's pages in reading order: the flyleaves, the selection padded with blanks (-1) to
// whole sheets after it or, with a cover, before its last page, and the flyleaves again.
std::vector<std::int32_t> book_pages(const std::vector<std::int32_t>& sequence, bool cover,
                                     std::int64_t flyleaf_pages, std::int64_t per_sheet) {
    const auto m = static_cast<std::int64_t>(sequence.size());
    const std::int64_t used = m + 2 * flyleaf_pages;
    const std::int64_t padded = (used + per_sheet - 1) / per_sheet * per_sheet;
    std::vector<std::int32_t> book(static_cast<std::size_t>(padded), -1);
    auto at = book.begin() + flyleaf_pages;
    if (cover && m > 0) {
        std::copy(sequence.begin(), sequence.end() - 1, at);
        book[static_cast<std::size_t>(padded - flyleaf_pages - 1)] = sequence.back();
    } else {
        std::copy(sequence.begin(), sequence.end(), at);
    }
    return book;
}

// Sheets of each signature: the list's sizes, its last repeated, or `signature` each, or one
// signature of all sheets; the last takes what is left.
std::vector<std::int64_t> signature_sizes(const layout_options& opt, std::int64_t sheets) {
    std::vector<std::int64_t> sizes;
    std::size_t next = 0;
    for (std::int64_t left = sheets; left > 0;) {
        std::int64_t n = left;
        if (!opt.signature_list.empty()) {
            n = opt.signature_list[std::min(next++, opt.signature_list.size() - 1)];
        } else if (opt.signature > 0) {
            n = opt.signature;
        }
        n = std::min(n, left);
        sizes.push_back(n);
        left -= n;
    }
    return sizes;
}

// Pages cut at the edges of their slot, for the warning.
struct slot_counts {
    std::int32_t cut_pages = 0, first_cut = 0;
};

// The plan's placements, each kept once: cells whose placements agree to the bit share one.
class placement_list {
  public:
    explicit placement_list(std::vector<cell_placement>& list) : list_(list) {}

    std::int32_t index_of(const cell_placement& p) {
        const auto [at, added] =
            known_.try_emplace(bits_of(p), static_cast<std::int32_t>(list_.size()));
        if (added) list_.push_back(p);
        return at->second;
    }

  private:
    using bits = std::array<std::uint64_t, 16>;
    struct bits_hash {
        std::size_t operator()(const bits& b) const {
            std::uint64_t h = 0;
            for (const std::uint64_t word : b) h = (h ^ word) * 0x9E3779B97F4A7C15u + (h >> 29);
            return static_cast<std::size_t>(h);
        }
    };
    static std::uint64_t bits_of(double v) {
        std::uint64_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        return b;
    }
    static bits bits_of(const cell_placement& p) {
        return {bits_of(p.a),      bits_of(p.b),      bits_of(p.c),      bits_of(p.d),
                bits_of(p.e),      bits_of(p.f),      bits_of(p.scale),  bits_of(p.box.x),
                bits_of(p.box.y),  bits_of(p.box.w),  bits_of(p.box.h),  bits_of(p.clip.x),
                bits_of(p.clip.y), bits_of(p.clip.w), bits_of(p.clip.h), p.clipped ? 1u : 0u};
    }

    std::vector<cell_placement>& list_;
    std::unordered_map<bits, std::int32_t, bits_hash> known_;
};

bool outside(const rect& inner, const rect& outer) {
    // A thousandth of a point is far below anything a printer shows.
    constexpr double tolerance = 1e-3;
    return inner.x < outer.x - tolerance || inner.y < outer.y - tolerance ||
           inner.x + inner.w > outer.x + outer.w + tolerance ||
           inner.y + inner.h > outer.y + outer.h + tolerance;
}

rect turned_half_round(const rect& r, double w, double h) {
    return {w - r.x - r.w, h - r.y - r.h, r.w, r.h};
}

// The cell less the margins at the finished page's edges, as the reader sees the page: the
// spine at the left of a recto and the right of a verso (mirrored for right binding), the head
// at the top.
rect inside_page_margins(const rect& cell, const layout_options& opt, bool recto) {
    if (opt.spine_margin == 0 && opt.fore_edge_margin == 0 && opt.head_margin == 0 &&
        opt.tail_margin == 0)
        return cell;
    const bool spine_left = recto == (opt.binding == binding_edge::left);
    const double left = spine_left ? opt.spine_margin : opt.fore_edge_margin;
    const double right = spine_left ? opt.fore_edge_margin : opt.spine_margin;
    return {cell.x + left, cell.y + opt.tail_margin, cell.w - left - right,
            cell.h - opt.head_margin - opt.tail_margin};
}

// Geometry of a cell's page. A turned cell is laid out upright in the cell that stands in its
// place when the sheet is turned half round, and then turned with the sheet.
void place_cell(const doc& d, const layout_options& opt, const sheet_dims& sheet,
                std::int32_t columns, std::int32_t rows, std::int32_t index, slot_plan& sl,
                slot_counts& counts, placement_list& placements) {
    if (sl.page < 1) return;
    const pageinfo pi = effective_pageinfo(d, sl.page);
    const bool turned = sl.turn == 180;
    const std::int32_t at_column = index % columns, at_row = index / columns;
    const std::int32_t column = turned ? columns - 1 - at_column : at_column;
    const std::int32_t row = turned ? rows - 1 - at_row : at_row;
    const rect cell =
        grid_cell(sheet.w, sheet.h, columns, rows, column, row, opt.margin, opt.gutter);
    // Creep moves the page toward the spine by its share of the whole creep; the outermost
    // leaf stays.
    const double creep = opt.creep > 0 && sl.max_nest > 0 ? opt.creep * sl.nest / sl.max_nest : 0;
    const bool spine_left = sl.recto == (opt.binding == binding_edge::left);
    const double shift = spine_left ? -creep : creep;
    const placement p = place_page(pi, inside_page_margins(cell, opt, sl.recto), opt.scale, shift);

    // The page may paint in its cell, moved with it, but never across a fold or cut.
    const rect panel = grid_panel(sheet.w, sheet.h, columns, rows, column, row);
    rect bound = cell;
    bound.x += shift;
    if (bound.x < panel.x) {
        bound.w -= panel.x - bound.x;
        bound.x = panel.x;
    }
    if (bound.x + bound.w > panel.x + panel.w) bound.w = panel.x + panel.w - bound.x;

    cell_placement at;
    at.scale = p.s;
    at.a = p.s, at.b = 0, at.c = 0, at.d = p.s, at.e = p.tx, at.f = p.ty;
    at.box = p.box;
    at.clipped = outside(p.box, bound);
    if (at.clipped) {
        at.clip = bound;
        if (counts.cut_pages++ == 0) counts.first_cut = sl.page;
    }
    if (turned) {
        at.a = -p.s, at.d = -p.s, at.e = sheet.w - p.tx, at.f = sheet.h - p.ty;
        at.box = turned_half_round(at.box, sheet.w, sheet.h);
        at.clip = turned_half_round(at.clip, sheet.w, sheet.h);
    }
    sl.placement = placements.index_of(at);
}

// A page's size as a reader sees it, turned by its /Rotate.
void shown_size(const pageinfo& page, double& w, double& h) {
    w = page.x1 - page.x0;
    h = page.y1 - page.y0;
    if (norm_rotate(page.rotate) % 180 == 90) std::swap(w, h);
}

// The sheet as the layout stands it: named sizes are landscape; quarto and sextodecimo stand
// upright; pages without folding take the way that fits the first page largest.
sheet_dims oriented_sheet(const doc& d, const layout_options& opt, const layout_shape& shape,
                          bool& portrait) {
    sheet_dims sheet = opt.sheet;
    if (opt.sheet_from != sheet_choice::given) {
        const pageinfo& first = d.pages.front();
        sheet = nearest_standard_sheet(first.x1 - first.x0, first.y1 - first.y0);
    }
    portrait = shape.portrait;
    if (opt.kind == layout_kind::nup || opt.kind == layout_kind::cut_stack) {
        double pw = 0, ph = 0;
        shown_size(effective_pageinfo(d, 1), pw, ph);
        auto fit = [&](double w, double h) {
            const double cw = w / shape.columns, ch = h / shape.rows;
            return pw > 0 && ph > 0 ? std::min(cw / pw, ch / ph) : 0.0;
        };
        portrait = fit(sheet.h, sheet.w) > fit(sheet.w, sheet.h);
    }
    if (portrait) std::swap(sheet.w, sheet.h);
    return sheet;
}

const char* under_word(const fold_step& f) {
    return !f.vertical ? "top under" : f.right_under ? "right under" : "left under";
}

std::string signature_words(const layout_options& opt, std::int32_t signatures) {
    if (signatures <= 1) return "one signature";
    if (!opt.signature_list.empty() && opt.signature_list.size() > 1) {
        std::string list;
        for (std::size_t i = 0; i < opt.signature_list.size(); ++i)
            list += (i ? ", " : "") + std::to_string(opt.signature_list[i]);
        return "signatures of " + list + " sheets";
    }
    const std::int32_t n = opt.signature_list.empty() ? opt.signature : opt.signature_list[0];
    return std::to_string(n) + (n == 1 ? " sheet" : " sheets") + " per signature";
}

// How to print and fold, in words. Built by appending: GCC 12 at -O3 reports a false overlap
// on long chains of string concatenation.
std::string instructions_for(const layout_options& opt, const impose_plan& plan,
                             const layout_shape& shape) {
    std::string out = shape.name;
    if (opt.kind == layout_kind::nup || opt.kind == layout_kind::cut_stack) {
        out += ' ';
        out += std::to_string(plan.columns);
        out += 'x';
        out += std::to_string(plan.rows);
    } else {
        out += ", ";
        out += signature_words(opt, plan.signatures);
    }
    const char* edge = opt.flip == duplex_flip::short_edge ? "short" : "long";
    const char* order = opt.reverse ? ", in reverse order" : "";
    switch (opt.sides) {
    case sides_filter::all:
        out += "; print double-sided, flip on the ";
        out += edge;
        out += " edge";
        break;
    case sides_filter::fronts:
        out += "; fronts only";
        out += order;
        out += ": print them, turn the printed stack over into the tray (as flipping on the ";
        out += edge;
        out += " edge would) and print the backs";
        break;
    case sides_filter::backs:
        out += "; backs only";
        out += order;
        out += ": print them on the reverse of the printed fronts (turned as flipping on the ";
        out += edge;
        out += " edge would)";
        break;
    }
    if (opt.kind == layout_kind::nup) return out;
    if (opt.kind == layout_kind::cut_stack) {
        out += "; cut the stack into ";
        out += std::to_string(plan.columns * plan.rows);
        out += " piles and stack them in reading order, the top ";
        out += opt.binding == binding_edge::right ? "right" : "left";
        out += " pile on top";
        return out;
    }
    out += "; fold";
    if (plan.signatures > 1) out += " each signature";
    out += ":";
    for (std::size_t i = 0; i < plan.folds.size(); ++i) {
        out += i ? ", " : " ";
        out += under_word(plan.folds[i]);
    }
    return out;
}

// The folds of a layout and the lines they make on the flat sheet: each fold halves what lies
// on the table, so the k-th fold along an axis makes 2^(k-1) lines there.
std::vector<fold_step> fold_steps(const layout_shape& shape, const sheet_dims& sheet,
                                  binding_edge binding) {
    std::vector<fold_step> steps;
    std::int32_t parts_x = 1, parts_y = 1;
    for (const char* f = shape.folds; *f; ++f) {
        fold_step step;
        step.vertical = *f == 'V';
        step.right_under = step.vertical && binding == binding_edge::right;
        std::int32_t& parts = step.vertical ? parts_x : parts_y;
        const double extent = step.vertical ? sheet.w : sheet.h;
        for (std::int32_t k = 0; k < parts; ++k)
            step.at.push_back(extent * (2 * k + 1) / (2 * parts));
        parts *= 2;
        steps.push_back(std::move(step));
    }
    return steps;
}

} // namespace

void plan_order(const std::vector<std::int32_t>& sequence, const layout_options& opt,
                impose_plan& plan) {
    const layout_shape shape = shape_of(opt.kind, opt.columns, opt.rows);
    const std::int64_t per_side = static_cast<std::int64_t>(shape.columns) * shape.rows;
    const std::int64_t per_sheet = 2 * per_side;
    const std::vector<std::int32_t> book =
        book_pages(sequence, opt.cover, 2 * static_cast<std::int64_t>(opt.flyleaves), per_sheet);
    const auto total = static_cast<std::int64_t>(book.size());
    plan.columns = shape.columns;
    plan.rows = shape.rows;
    plan.kind = opt.kind;
    plan.sheets.clear();
    plan.sheets.reserve(static_cast<std::size_t>(total / per_sheet));
    plan.cells.clear();
    plan.cells.reserve(static_cast<std::size_t>(total));
    plan.side_marks.clear();
    plan.placed_pages = static_cast<std::int32_t>(sequence.size());
    plan.blanks = static_cast<std::int32_t>(total - static_cast<std::int64_t>(sequence.size()));
    plan.signatures = 0;

    bool portrait = shape.portrait;
    if (opt.kind == layout_kind::nup || opt.kind == layout_kind::cut_stack)
        portrait = plan.sheet.h > plan.sheet.w;
    const bool about_vertical = back_turns_about_vertical(opt.flip, portrait);
    // Signatures of one size share their order.
    std::map<std::int64_t, group_order> orders;
    std::int64_t start = 0;
    for (const std::int64_t sheets : signature_sizes(opt, total / per_sheet)) {
        auto found = orders.find(sheets);
        if (found == orders.end())
            found =
                orders
                    .emplace(sheets, order_group(opt.kind, shape, static_cast<std::int32_t>(sheets),
                                                 opt.binding, about_vertical))
                    .first;
        const group_order& g = found->second;
        std::size_t at = 0;
        for (std::int64_t k = 0; k < sheets; ++k) {
            sheet_plan sh;
            sh.signature = plan.signatures;
            sh.sheet_in_signature = static_cast<std::int32_t>(k);
            for (side_plan* side : {&sh.front, &sh.back}) {
                side->turned = side == &sh.back && !about_vertical;
                side->first_cell = static_cast<std::int64_t>(plan.cells.size());
                for (std::int64_t c = 0; c < per_side; ++c) {
                    const cell_order& o = g.cells[at++];
                    slot_plan& cell = plan.cells.emplace_back();
                    cell.page = book[static_cast<std::size_t>(start + o.position)];
                    cell.turn = o.turned ? 180 : 0;
                    cell.recto = o.recto;
                    cell.nest = o.nest;
                    cell.max_nest = g.max_nest;
                }
            }
            plan.sheets.push_back(std::move(sh));
        }
        if (opt.marks & (mark_collation | mark_sewing)) {
            const std::size_t first = plan.sheets.size() - static_cast<std::size_t>(sheets);
            // The marks of the side at `spot`, made when it has none yet.
            auto marks_at = [&](const spine_spot& spot) -> std::vector<mark_shape>& {
                sheet_plan& sh = plan.sheets[first + static_cast<std::size_t>(spot.sheet)];
                side_plan& side = spot.back ? sh.back : sh.front;
                if (side.marks < 0) {
                    side.marks = static_cast<std::int32_t>(plan.side_marks.size());
                    plan.side_marks.emplace_back();
                }
                return plan.side_marks[static_cast<std::size_t>(side.marks)];
            };
            if ((opt.marks & mark_collation) && shape.folds[0])
                add_collation_mark(plan, shape, g.outside, plan.signatures, marks_at(g.outside));
            if ((opt.marks & mark_sewing) && shape.folds[0])
                add_sewing_marks(plan, shape, opt, g.centre, marks_at(g.centre));
        }
        start += sheets * per_sheet;
        ++plan.signatures;
    }
}

namespace {

// The fewest pages whose annotations one job reads, when a pool reads them side by side.
constexpr std::size_t annotation_pages_per_job = 32;

// The annotations every placed page prints, and a warning for those that cannot be drawn.
void plan_annotations(const doc& d, impose_plan& plan, workers* pool) {
    const std::vector<std::uint8_t> placed = placed_pages(plan, d.pages.size());
    // Each job reads its own pages with its own memo: what is shared between pages is read
    // once per job, and every page's annotations are what they would be read alone. A job
    // keeps only the pages with something to tell (annotations to draw, or left out): a long
    // document without annotations holds no record per page.
    using found_page = std::pair<std::size_t, page_annotations>;
    auto read_pages = [&](std::size_t from, std::size_t to, std::vector<found_page>& found) {
        annotation_memo memo;
        for (std::size_t i = from; i < to; ++i) {
            const obj* page = placed[i] ? find_obj(d, d.pages[i].obj_num) : nullptr;
            if (!page) continue;
            page_annotations read = printed_annotations(d, *page, memo);
            if (!read.drawn.empty() || read.unusable > 0) found.emplace_back(i, std::move(read));
        }
    };
    std::vector<std::vector<found_page>> found_by_job;
    if (!pool || pool->threads() == 1 || placed.size() < 8 * annotation_pages_per_job) {
        found_by_job.resize(1);
        read_pages(0, placed.size(), found_by_job[0]);
    } else {
        // Many jobs per thread: links crowd into a few pages (an index, a contents list), and
        // the threads share the work evenly only in small pieces.
        const std::size_t piece = pool->piece_size(placed.size(), annotation_pages_per_job, 16);
        found_by_job.resize((placed.size() + piece - 1) / piece);
        job_group reading;
        pool->submit_pieces(reading, placed.size(), piece, [&](std::size_t from, std::size_t to) {
            read_pages(from, to, found_by_job[from / piece]);
        });
        if (!pool->wait(reading)) throw std::bad_alloc();
    }
    std::int64_t unusable = 0;
    std::vector<std::int32_t> pages_with_unusable;
    for (std::vector<found_page>& found : found_by_job)
        for (auto& [i, read] : found) {
            unusable += read.unusable;
            if (read.unusable > 0) pages_with_unusable.push_back(static_cast<std::int32_t>(i) + 1);
            if (read.drawn.empty()) continue;
            // The list is made with the first annotation to draw: without any it stays empty,
            // as without the option.
            if (plan.annotations.empty()) plan.annotations.resize(d.pages.size());
            plan.annotations[i] = std::move(read);
        }
    if (unusable == 0) return;
    // A long list of pages says no more than its first few.
    constexpr std::size_t pages_named = 10;
    std::string pages;
    for (std::size_t i = 0; i < pages_with_unusable.size() && i < pages_named; ++i)
        pages += (i ? ", " : "") + std::to_string(pages_with_unusable[i]);
    if (pages_with_unusable.size() > pages_named) pages += ", ...";
    plan.warnings.push_back(format(
        "%lld annotation%s that should print %s no appearance to draw and %s left out (page%s %s)",
        static_cast<long long>(unusable), unusable == 1 ? "" : "s", unusable == 1 ? "has" : "have",
        unusable == 1 ? "is" : "are", pages_with_unusable.size() == 1 ? "" : "s", pages.c_str()));
}

} // namespace

std::vector<std::uint8_t> placed_pages(const impose_plan& plan, std::size_t page_count) {
    std::vector<std::uint8_t> placed(page_count, 0);
    for (const slot_plan& sl : plan.cells)
        if (sl.page >= 1 && static_cast<std::uint64_t>(sl.page) <= page_count)
            placed[static_cast<std::size_t>(sl.page) - 1] = 1;
    return placed;
}

namespace {

// A margin that leaves a cell no room, named for the message; nullptr when all is well.
const char* crowding_margin(const impose_plan& plan, const layout_options& opt) {
    for (std::int32_t row = 0; row < plan.rows; ++row)
        for (std::int32_t column = 0; column < plan.columns; ++column) {
            const rect cell = grid_cell(plan.sheet.w, plan.sheet.h, plan.columns, plan.rows, column,
                                        row, opt.margin, opt.gutter);
            if (!(cell.w > 0) || !(cell.h > 0)) return opt.margin > 0 ? "margin" : "gutter";
            if (!(cell.w - opt.spine_margin - opt.fore_edge_margin > 0))
                return opt.spine_margin >= opt.fore_edge_margin ? "spine-margin"
                                                                : "fore-edge-margin";
            if (!(cell.h - opt.head_margin - opt.tail_margin > 0))
                return opt.head_margin >= opt.tail_margin ? "head-margin" : "tail-margin";
        }
    return nullptr;
}

// The sides the file holds, in order.
std::vector<std::int64_t> output_order(std::size_t sheets, const layout_options& opt) {
    std::vector<std::int64_t> sides;
    sides.reserve(2 * sheets);
    for (std::size_t i = 0; i < sheets; ++i) {
        const auto front = static_cast<std::int64_t>(2 * i);
        if (opt.sides != sides_filter::backs) sides.push_back(front);
        if (opt.sides != sides_filter::fronts) sides.push_back(front + 1);
    }
    if (opt.reverse) std::reverse(sides.begin(), sides.end());
    return sides;
}

} // namespace

plan_status plan_imposition(const doc& d, const layout_options& opt, impose_plan& plan,
                            workers* pool) {
    plan = impose_plan{};
    if (d.pages.empty()) {
        set_error("document has no pages");
        return plan_status::failed;
    }
    plan.input_pages = static_cast<std::int32_t>(d.pages.size());
    shown_size(effective_pageinfo(d, 1), plan.first_page_w, plan.first_page_h);
    std::vector<std::int32_t> sequence;
    std::string why;
    if (!resolve_page_ranges(opt.pages, plan.input_pages, sequence, why)) {
        set_error("pages: %s", why.c_str());
        plan.bad_option = "pages";
        return plan_status::bad_option;
    }

    const layout_shape shape = shape_of(opt.kind, opt.columns, opt.rows);
    bool portrait = false;
    plan.sheet = oriented_sheet(d, opt, shape, portrait);
    plan.columns = shape.columns;
    plan.rows = shape.rows;
    if (const char* crowding = crowding_margin(plan, opt)) {
        if (std::string(crowding) == "margin" || std::string(crowding) == "gutter")
            set_error("%s: margin %s pt and gutter %s pt leave no room for pages on a %s x %s pt "
                      "sheet",
                      crowding, num_str(opt.margin).c_str(), num_str(opt.gutter).c_str(),
                      num_str(plan.sheet.w).c_str(), num_str(plan.sheet.h).c_str());
        else
            set_error("%s: the margins at the page's edges leave no room for pages in a cell of "
                      "the %s x %s pt sheet",
                      crowding, num_str(plan.sheet.w).c_str(), num_str(plan.sheet.h).c_str());
        plan.bad_option = crowding;
        return plan_status::bad_option;
    }

    plan_order(sequence, opt, plan);

    slot_counts counts;
    {
        placement_list placements(plan.placements);
        const auto per_side = static_cast<std::size_t>(plan.columns) * plan.rows;
        for (std::size_t i = 0; i < plan.cells.size(); ++i)
            place_cell(d, opt, plan.sheet, plan.columns, plan.rows,
                       static_cast<std::int32_t>(i % per_side), plan.cells[i], counts, placements);
    }
    // Kept while the output is built: at its size, not at the room doubling left.
    plan.placements.shrink_to_fit();
    if (counts.cut_pages > 0)
        plan.warnings.push_back(
            format("%ld page%s larger than %s slot and cut at its edges (first: page %ld)",
                   static_cast<long>(counts.cut_pages), counts.cut_pages == 1 ? " is" : "s are",
                   counts.cut_pages == 1 ? "its" : "their", static_cast<long>(counts.first_cut)));

    if (opt.annotations) plan_annotations(d, plan, pool);
    plan.folds = fold_steps(shape, plan.sheet, opt.binding);
    plan.instructions = instructions_for(opt, plan, shape);
    plan.output_sides = output_order(plan.sheets.size(), opt);
    plan.fold_marks = (opt.marks & mark_fold) != 0 || opt.fold_marks;
    plan.compress = opt.compress;
    plan.threads = opt.threads;
    plan.progress = opt.progress;
    plan.progress_user = opt.progress_user;
    // Marks stand in the margin, long enough to see and to fold by.
    plan.fold_mark_len = std::clamp(opt.margin, 6.0, 18.0);
    add_sheet_marks(plan, opt, plan.sheet_marks, plan.warnings);
    return plan_status::ok;
}

} // namespace qf
