/*
 * Writes an imposition plan as one JSON text by appending to a string: the sheet size and the
 * counts first, then the fold steps, instructions and warnings, then one object per sheet with its
 * front and back sides. Each side lists the 1-based input page of each cell, or null for a blank,
 * and for each placed cell its scale, box, turn and clip flag, looked up through placement_of.
 * Numbers go through num_str and strings through json_string.
 */
#include "layout/plan_json.h"

#include "base/error.h"
#include "base/outbuf.h"
#include "layout/folding.h"

namespace qf {

namespace {

// A page of 0 or less marks a blank cell and is written as null.
void page_value(std::string& out, const slot_plan& s) {
    out += s.page > 0 ? std::to_string(s.page) : "null";
}

void placement_value(std::string& out, const std::vector<cell_placement>& placements,
                     const slot_plan& s) {
    // Blank cells have no placement, so placement_of is only asked about cells that hold a page.
    if (s.page < 1) {
        out += "null";
        return;
    }
    const cell_placement& at = placement_of(placements, s);
    out += "{\"scale\": " + num_str(at.scale) + ", \"x\": " + num_str(at.box.x) +
           ", \"y\": " + num_str(at.box.y) + ", \"width\": " + num_str(at.box.w) +
           ", \"height\": " + num_str(at.box.h) + ", \"turn\": " + std::to_string(s.turn) +
           ", \"clipped\": " + (at.clipped ? "true" : "false") + "}";
}

// Both shapes write the page list and the placement list in the same cell order, so entry i of one
// matches entry i of the other.
void side_value(std::string& out, const impose_plan& plan, const side_plan& side) {
    const std::vector<cell_placement>& placements = plan.placements;
    const std::span<const slot_plan> cells = cells_of(plan, side);
    // Two cells a side keep their names, left and right; a grid lists its cells row by row
    // from the top.
    if (cells.size() == 2) {
        out += "{\"left\": ";
        page_value(out, cells[0]);
        out += ", \"right\": ";
        page_value(out, cells[1]);
        out += ", \"turned\": ";
        out += side.turned ? "true" : "false";
        out += ", \"placement\": {\"left\": ";
        placement_value(out, placements, cells[0]);
        out += ", \"right\": ";
        placement_value(out, placements, cells[1]);
        out += "}}";
        return;
    }
    out += "{\"cells\": [";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) out += ", ";
        page_value(out, cells[i]);
    }
    out += "], \"turned\": ";
    out += side.turned ? "true" : "false";
    out += ", \"placement\": [";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) out += ", ";
        placement_value(out, placements, cells[i]);
    }
    out += "]}";
}

// Sheet names are our own ASCII words; warnings are our own texts with ASCII quotes at most.
std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            out += format("\\u%04x", static_cast<unsigned>(c));
            continue;
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

std::string plan_json(const impose_plan& plan) {
    std::string out = "{\"sheet\": {\"name\": " + json_string(plan.sheet.name) +
                      ", \"width\": " + num_str(plan.sheet.w) +
                      ", \"height\": " + num_str(plan.sheet.h) + "}";
    // Room for the whole text at once (a cell's placement takes under 200 bytes): a large
    // plan's text would otherwise be copied as it grows, with two copies at the end.
    out.reserve(4096 + 200 * plan.cells.size() + 100 * plan.sheets.size());
    out += ", \"input_pages\": " + std::to_string(plan.input_pages);
    out += ", \"input_page\": {\"width\": " + num_str(plan.first_page_w) +
           ", \"height\": " + num_str(plan.first_page_h) + "}";
    out += ", \"pages\": " + std::to_string(plan.placed_pages);
    out += ", \"signatures\": " + std::to_string(plan.signatures);
    out += ", \"blanks\": " + std::to_string(plan.blanks);
    out += ", \"layout\": \"" + std::string(layout_id(plan.kind)) + "\"";
    out += ", \"grid\": {\"columns\": " + std::to_string(plan.columns) +
           ", \"rows\": " + std::to_string(plan.rows) + "}";
    out += ", \"folds\": [";
    for (std::size_t i = 0; i < plan.folds.size(); ++i) {
        const fold_step& f = plan.folds[i];
        out += i ? ", " : "";
        // "under" is "top" for every horizontal fold; for a vertical fold, right_under chooses
        // between "right" and "left".
        out += std::string("{\"axis\": \"") + (f.vertical ? "vertical" : "horizontal") +
               "\", \"under\": \"" +
               (!f.vertical     ? "top"
                : f.right_under ? "right"
                                : "left") +
               "\", \"at\": [";
        for (std::size_t k = 0; k < f.at.size(); ++k) out += (k ? ", " : "") + num_str(f.at[k]);
        out += "]}";
    }
    out += "], \"instructions\": " + json_string(plan.instructions);
    // Only the number of output sides is written, not the sides themselves.
    out += ", \"output_sides\": " + std::to_string(plan.output_sides.size());
    out += ", \"warnings\": [";
    for (std::size_t i = 0; i < plan.warnings.size(); ++i)
        out += (i ? ", " : "") + json_string(plan.warnings[i]);
    out += "], \"sheets\": [";
    for (std::size_t i = 0; i < plan.sheets.size(); ++i) {
        const sheet_plan& sh = plan.sheets[i];
        // Each sheet starts on its own indented line, so the text reads one sheet per line.
        out += i ? ",\n  " : "\n  ";
        // Signature and sheet-in-signature numbers are held 0-based and written 1-based.
        out += "{\"signature\": " + std::to_string(sh.signature + 1) +
               ", \"sheet_in_signature\": " + std::to_string(sh.sheet_in_signature + 1) +
               ", \"front\": ";
        side_value(out, plan, sh.front);
        out += ", \"back\": ";
        side_value(out, plan, sh.back);
        out += "}";
    }
    // An empty sheet list closes as "[]"; otherwise the closing bracket goes on its own line after
    // the last sheet.
    out += plan.sheets.empty() ? "]}\n" : "\n]}\n";
    return out;
}

} // namespace qf
