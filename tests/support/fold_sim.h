// Paper for the tests: printed sheets as the imposition result describes them, printed
// double-sided, stacked, folded, cut and read like a book, to tell which page a reader meets
// where and whether it stands upright. Written from the folding procedure alone, so that it
// checks the planner instead of repeating it.
#pragma once

#include <string>
#include <vector>

#include "quirefold_impose.h"

namespace qft {

// One cell of a side as printed: its page (0 blank) and its turn, 0 or 180.
struct printed_cell {
    int page = 0;
    int turn = 0;
};

// A printed sheet: the cells of its front and of its back as each side is printed (row by row
// from the top of the side, left to right).
struct printed_sheet {
    std::vector<printed_cell> front, back;
    int signature = 1;          // 1-based, from the plan
    int sheet_in_signature = 1; // 1 is the outermost
};

// How the sheets were printed and are to be bound.
struct paper_setup {
    int columns = 2, rows = 1; // cells a side
    bool landscape = true;     // the sheet as printed: wider than high
    bool flip_long = false;    // the printer turns the sheet about its long edge
    bool binding_right = false;
};

// A page face met while reading, and where it was printed.
struct read_face {
    int page = 0; // 0 blank
    bool upright = false;
    int sheet = 0; // index into the sheets given
    int side = 0;  // 0 front, 1 back
    int cell = 0;  // row * columns + column on that side as printed
};

// The folds of a layout in order, 'V' (left half under; right half with right binding) or
// 'H' (top half under): folio V; quarto H V; octavo V H V; sextodecimo H V H V. Empty for an
// unknown name.
std::string folds_of(const std::string& layout);

// Stacks the sheets of one signature (the first on top, front up), folds the stack by `folds`,
// keeps the last fold as the spine, cuts the others open and reads every leaf from the top:
// the face that lies up, then the face under it. False, with `error` saying why, when the folds
// do not bring the sides down to one cell or a side has the wrong number of cells.
bool read_folded(const std::vector<printed_sheet>& signature, const paper_setup& setup,
                 const std::string& folds, std::vector<read_face>& faces, std::string& error);

// The whole book: the sheets grouped by signature as the plan numbers them (each signature's
// sheets in the order of sheet_in_signature), each folded and read, the signatures gathered in
// order. Faces name sheets by their index in `sheets`.
bool read_book(const std::vector<printed_sheet>& sheets, const paper_setup& setup,
               const std::string& folds, std::vector<read_face>& faces, std::string& error);

// The printed stack (first sheet on top, front up) cut into columns x rows piles, the piles
// stacked in reading order of their place on the front (top left on top; top right with right
// binding, read right to left), read leaf by leaf, turning each like a book's leaf.
bool read_cut_stack(const std::vector<printed_sheet>& sheets, const paper_setup& setup,
                    std::vector<read_face>& faces, std::string& error);

// Where each fold's line lies on the flat sheet, in cells from the left edge (V) or from the
// top edge (H), seen from the front: one list of positions per fold, in order.
std::vector<std::vector<int>> fold_lines(const paper_setup& setup, const std::string& folds);

// Sheets without folding, each read whole and turned over like a book's leaf (about its
// vertical edge): the front's cells in reading order (rows from the top, each from the left, or
// from the right with right binding), then the back's cells in reading order as the reader sees
// them after the turn.
std::vector<read_face> read_sides(const std::vector<printed_sheet>& sheets,
                                  const paper_setup& setup);

// The printed sheets of an imposition result: its cells, or for a result without cells (a
// library before cells) its plan's left and right slots. The grid goes to columns and rows.
std::vector<printed_sheet> sheets_of(const quirefold_impose_result& result, int& columns,
                                     int& rows);

// "1 2 3 _ 5* 4" for the pages read: a blank as _ (whichever way it lies),
// a page not upright marked *. For messages
// and for comparing whole sequences at once.
std::string describe(const std::vector<read_face>& faces);

} // namespace qft
