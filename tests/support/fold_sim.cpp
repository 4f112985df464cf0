#include "fold_sim.h"

#include <algorithm>
#include <cstddef>

namespace qft {

namespace {

// A cell-sized piece of one sheet lying on the table. Its place on the paper is given as seen
// from the front; sx and sy are the signs that take the paper's directions to the table's
// (x to the right, y down): a fold flips one of them, and the front lies up while sx == sy.
struct piece {
    int sheet = 0;
    int column = 0, row = 0; // on the paper, seen from the front
    int sx = 1, sy = 1;
};

// The stacks of pieces on a grid of w x h table cells, each bottom to top.
struct table {
    int w = 0, h = 0;
    std::vector<std::vector<piece>> stacks;
    std::vector<piece>& at(int x, int y) {
        return stacks[static_cast<std::size_t>(y * w + x)];
    }
};

// The printer turns the sheet about a vertical edge: a landscape sheet about its short edge,
// a portrait sheet about its long edge.
bool turns_about_vertical_edge(const paper_setup& s) {
    return s.landscape != s.flip_long;
}

std::size_t index_of(int column, int row, int columns) {
    return static_cast<std::size_t>(row * columns + column);
}

// The cell of the back side (as printed) that lies behind the paper's cell (column, row).
int back_cell_behind(const paper_setup& s, int column, int row) {
    if (turns_about_vertical_edge(s))
        return static_cast<int>(index_of(s.columns - 1 - column, row, s.columns));
    return static_cast<int>(index_of(column, s.rows - 1 - row, s.columns));
}

// The table's y component of the page's up direction: -1 when its head points away from the
// reader, which stays so when the leaf is turned over about the (vertical) spine.
int head_direction_on_table(const printed_cell& c, bool back, const paper_setup& s, int sy) {
    int up = c.turn == 0 ? -1 : 1; // on the side as printed, y down
    if (back && !turns_about_vertical_edge(s)) up = -up;
    return sy * up;
}

bool sides_have_grid(const std::vector<printed_sheet>& sheets, const paper_setup& s,
                     std::string& error) {
    const std::size_t n = static_cast<std::size_t>(s.columns * s.rows);
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (sheets[i].front.size() != n || sheets[i].back.size() != n) {
            error = "sheet " + std::to_string(i + 1) + " does not have " +
                    std::to_string(s.columns) + " x " + std::to_string(s.rows) +
                    " cells on each side";
            return false;
        }
    }
    return true;
}

// Reads one leaf: the face lying up, then the face under it.
void read_leaf(const piece& p, const std::vector<printed_sheet>& sheets,
               const std::vector<int>& sheet_index, const paper_setup& s,
               std::vector<read_face>& faces) {
    const printed_sheet& sheet = sheets[static_cast<std::size_t>(p.sheet)];
    const int front_cell = static_cast<int>(index_of(p.column, p.row, s.columns));
    const int back_cell = back_cell_behind(s, p.column, p.row);
    const printed_cell& front = sheet.front[static_cast<std::size_t>(front_cell)];
    const printed_cell& back = sheet.back[static_cast<std::size_t>(back_cell)];
    const read_face f{front.page, head_direction_on_table(front, false, s, p.sy) < 0,
                      sheet_index[static_cast<std::size_t>(p.sheet)], 0, front_cell};
    const read_face b{back.page, head_direction_on_table(back, true, s, p.sy) < 0,
                      sheet_index[static_cast<std::size_t>(p.sheet)], 1, back_cell};
    const bool front_up = p.sx == p.sy;
    faces.push_back(front_up ? f : b);
    faces.push_back(front_up ? b : f);
}

// Folds what lies on the table along its centre line; `line`, when given, receives where that
// line lies on the paper (cells from the left or top edge, seen from the front).
bool fold_once(table& t, char fold, bool binding_right, std::vector<int>* line,
               std::string& error) {
    const bool vertical = fold == 'V';
    if (!vertical && fold != 'H') {
        error = std::string("unknown fold ") + fold;
        return false;
    }
    if ((vertical ? t.w : t.h) % 2 != 0) {
        error = std::string("fold ") + fold + " across an odd number of cells";
        return false;
    }
    table next;
    next.w = vertical ? t.w / 2 : t.w;
    next.h = vertical ? t.h : t.h / 2;
    if (line) {
        // The line runs along the left (top) edge of the table's cells just past the centre.
        for (int i = 0; i < (vertical ? t.h : t.w); ++i) {
            for (const piece& p : vertical ? t.at(next.w, i) : t.at(i, next.h)) {
                const int at = vertical ? p.column + (p.sx < 0 ? 1 : 0)
                                        : p.row + (p.sy < 0 ? 1 : 0);
                if (std::find(line->begin(), line->end(), at) == line->end())
                    line->push_back(at);
            }
        }
        std::sort(line->begin(), line->end());
    }
    next.stacks.resize(static_cast<std::size_t>(next.w * next.h));
    for (int y = 0; y < next.h; ++y) {
        for (int x = 0; x < next.w; ++x) {
            int stay_x = x, stay_y = y, under_x = x, under_y = y;
            if (vertical && !binding_right) { // the left half goes under
                stay_x = x + next.w;
                under_x = next.w - 1 - x;
            } else if (vertical) { // the right half goes under
                under_x = t.w - 1 - x;
            } else { // the top half goes under
                stay_y = y + next.h;
                under_y = next.h - 1 - y;
            }
            std::vector<piece>& out = next.at(x, y);
            const std::vector<piece>& under = t.at(under_x, under_y);
            for (auto it = under.rbegin(); it != under.rend(); ++it) { // turned over
                piece p = *it;
                (vertical ? p.sx : p.sy) *= -1;
                out.push_back(p);
            }
            const std::vector<piece>& stay = t.at(stay_x, stay_y);
            out.insert(out.end(), stay.begin(), stay.end());
        }
    }
    t = std::move(next);
    return true;
}

bool fold_and_read(const std::vector<printed_sheet>& sheets, const std::vector<int>& sheet_index,
                   const paper_setup& s, const std::string& folds, std::vector<read_face>& faces,
                   std::string& error) {
    if (s.columns < 1 || s.rows < 1) {
        error = "no cells";
        return false;
    }
    if (!sides_have_grid(sheets, s, error)) return false;
    if (folds.empty() || folds.back() != 'V') {
        error = "the last fold must be vertical: it is the spine";
        return false;
    }
    table t;
    t.w = s.columns;
    t.h = s.rows;
    t.stacks.resize(static_cast<std::size_t>(t.w * t.h));
    for (int y = 0; y < t.h; ++y)
        for (int x = 0; x < t.w; ++x)
            for (int i = static_cast<int>(sheets.size()) - 1; i >= 0; --i) // first sheet on top
                t.at(x, y).push_back({i, x, y, 1, 1});

    for (char fold : folds)
        if (!fold_once(t, fold, s.binding_right, nullptr, error)) return false;
    if (t.w != 1 || t.h != 1) {
        error = "the folds leave " + std::to_string(t.w) + " x " + std::to_string(t.h) +
                " cells on the table, not one";
        return false;
    }
    const std::vector<piece>& block = t.at(0, 0);
    for (auto it = block.rbegin(); it != block.rend(); ++it)
        read_leaf(*it, sheets, sheet_index, s, faces);
    return true;
}

} // namespace

std::string folds_of(const std::string& layout) {
    if (layout == "folio") return "V";
    if (layout == "quarto") return "HV";
    if (layout == "octavo") return "VHV";
    if (layout == "sextodecimo") return "HVHV";
    return "";
}

bool read_folded(const std::vector<printed_sheet>& signature, const paper_setup& setup,
                 const std::string& folds, std::vector<read_face>& faces, std::string& error) {
    std::vector<int> index(signature.size());
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = static_cast<int>(i);
    return fold_and_read(signature, index, setup, folds, faces, error);
}

bool read_book(const std::vector<printed_sheet>& sheets, const paper_setup& setup,
               const std::string& folds, std::vector<read_face>& faces, std::string& error) {
    // The sheets come off the printer in order; each run of one signature number is folded
    // together, its sheets numbered 1, 2, ... from the outside.
    std::size_t first = 0;
    int expected_signature = 1;
    while (first < sheets.size()) {
        std::size_t end = first;
        while (end < sheets.size() && sheets[end].signature == sheets[first].signature) ++end;
        if (sheets[first].signature != expected_signature) {
            error = "sheet " + std::to_string(first + 1) + " begins signature " +
                    std::to_string(sheets[first].signature) + ", expected " +
                    std::to_string(expected_signature);
            return false;
        }
        std::vector<printed_sheet> group(sheets.begin() + static_cast<std::ptrdiff_t>(first),
                                         sheets.begin() + static_cast<std::ptrdiff_t>(end));
        std::vector<int> index;
        for (std::size_t i = first; i < end; ++i) {
            if (sheets[i].sheet_in_signature != static_cast<int>(i - first + 1)) {
                error = "sheet " + std::to_string(i + 1) + " is sheet " +
                        std::to_string(sheets[i].sheet_in_signature) + " of its signature, " +
                        "expected " + std::to_string(i - first + 1);
                return false;
            }
            index.push_back(static_cast<int>(i));
        }
        if (!fold_and_read(group, index, setup, folds, faces, error)) return false;
        first = end;
        ++expected_signature;
    }
    return true;
}

bool read_cut_stack(const std::vector<printed_sheet>& sheets, const paper_setup& setup,
                    std::vector<read_face>& faces, std::string& error) {
    if (!sides_have_grid(sheets, setup, error)) return false;
    std::vector<int> index(sheets.size());
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = static_cast<int>(i);
    for (int row = 0; row < setup.rows; ++row) {
        for (int place = 0; place < setup.columns; ++place) {
            const int column = setup.binding_right ? setup.columns - 1 - place : place;
            for (std::size_t i = 0; i < sheets.size(); ++i)
                read_leaf({static_cast<int>(i), column, row, 1, 1}, sheets, index, setup, faces);
        }
    }
    return true;
}

std::vector<std::vector<int>> fold_lines(const paper_setup& setup, const std::string& folds) {
    table t;
    t.w = setup.columns;
    t.h = setup.rows;
    t.stacks.resize(static_cast<std::size_t>(std::max(t.w * t.h, 0)));
    for (int y = 0; y < t.h; ++y)
        for (int x = 0; x < t.w; ++x) t.at(x, y).push_back({0, x, y, 1, 1});
    std::vector<std::vector<int>> lines;
    std::string ignored;
    for (char fold : folds) {
        lines.emplace_back();
        if (!fold_once(t, fold, setup.binding_right, &lines.back(), ignored)) break;
    }
    return lines;
}

std::vector<read_face> read_sides(const std::vector<printed_sheet>& sheets,
                                  const paper_setup& setup) {
    std::vector<read_face> faces;
    std::string error;
    if (!sides_have_grid(sheets, setup, error)) return faces;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const int sheet = static_cast<int>(i);
        for (int row = 0; row < setup.rows; ++row) {
            for (int place = 0; place < setup.columns; ++place) {
                const int column = setup.binding_right ? setup.columns - 1 - place : place;
                const int cell = static_cast<int>(index_of(column, row, setup.columns));
                const printed_cell& c = sheets[i].front[static_cast<std::size_t>(cell)];
                faces.push_back({c.page, head_direction_on_table(c, false, setup, 1) < 0, sheet,
                                 0, cell});
            }
        }
        // Turned over about the vertical edge, the reader's left is the paper's right.
        for (int row = 0; row < setup.rows; ++row) {
            for (int place = 0; place < setup.columns; ++place) {
                const int column = setup.binding_right ? setup.columns - 1 - place : place;
                const int cell = back_cell_behind(setup, setup.columns - 1 - column, row);
                const printed_cell& c = sheets[i].back[static_cast<std::size_t>(cell)];
                faces.push_back({c.page, head_direction_on_table(c, true, setup, 1) < 0, sheet,
                                 1, cell});
            }
        }
    }
    return faces;
}

std::vector<printed_sheet> sheets_of(const quirefold_impose_result& r, int& columns, int& rows) {
    std::vector<printed_sheet> sheets(static_cast<std::size_t>(std::max(r.sheets, 0)));
    const bool has_cells = r.size >= sizeof(quirefold_impose_result) && r.cells &&
                           r.columns > 0 && r.rows > 0;
    columns = has_cells ? r.columns : 2;
    rows = has_cells ? r.rows : 1;
    const std::size_t n = static_cast<std::size_t>(columns * rows);
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        printed_sheet& sheet = sheets[s];
        if (r.plan) {
            sheet.signature = r.plan[s].signature;
            sheet.sheet_in_signature = r.plan[s].sheet_in_signature;
        }
        if (has_cells) {
            for (int side = 0; side < 2; ++side) {
                const quirefold_impose_slot* first = r.cells + (2 * s + static_cast<std::size_t>(side)) * n;
                std::vector<printed_cell>& out = side ? sheet.back : sheet.front;
                for (std::size_t c = 0; c < n; ++c) out.push_back({first[c].page, first[c].turn});
            }
        } else if (r.plan) {
            const quirefold_impose_sheet& p = r.plan[s];
            sheet.front = {{p.front.left.page, p.front.left.turn},
                           {p.front.right.page, p.front.right.turn}};
            sheet.back = {{p.back.left.page, p.back.left.turn},
                          {p.back.right.page, p.back.right.turn}};
        }
    }
    return sheets;
}

std::string describe(const std::vector<read_face>& faces) {
    std::string out;
    for (const read_face& f : faces) {
        if (!out.empty()) out += ' ';
        out += f.page ? std::to_string(f.page) : "_";
        if (f.page && !f.upright) out += '*'; // a blank has no way up
    }
    return out;
}

} // namespace qft
