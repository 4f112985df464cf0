#include "preview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// v to one decimal, as printf's "%.1f" writes it. A long plan has tens of thousands of these:
// tenths are rounded here, and printf is left only the values next to a tie, where the product
// v * 10 may have rounded the other way, and values too large for that product to be close.
std::string num(double v) {
    const double tenths = v * 10;
    const double whole = std::nearbyint(tenths);
    if (std::fabs(tenths) < 1e9 && std::fabs(std::fabs(tenths - whole) - 0.5) > 1e-6) {
        const auto n = static_cast<long long>(whole);
        const unsigned long long magnitude = n < 0 ? 0ULL - static_cast<unsigned long long>(n)
                                                   : static_cast<unsigned long long>(n);
        std::string out = std::to_string(magnitude / 10);
        out += '.';
        out += static_cast<char>('0' + magnitude % 10);
        // printf keeps the sign of a negative value that rounds to zero.
        return std::signbit(v) ? "-" + out : out;
    }
    char t[352];
    std::snprintf(t, sizeof t, "%.1f", v);
    return t;
}

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string text_or_empty(const char* s) {
    return s ? s : "";
}

// Layout of the picture, in SVG user units.
constexpr double gap = 24;        // between front and back, and around groups
constexpr double label_w = 90;    // sheet labels at the left
constexpr double row_gap = 16;    // between sheets
constexpr double group_head = 28; // a signature's title
constexpr double caption_h = 14;  // "front", "back" under each side
constexpr double badge_r = 7;     // the circled fold numbers
constexpr double legend_line = 18;

// What the picture shows of a result, whichever version of the library filled it.
struct picture {
    const quirefold_impose_result& r;
    int columns = 2, rows = 1;
    bool grid = false;     // the cells come from result.cells (else from the plan's left/right)
    bool cutting = false;  // n-up or cut-and-stack: the sheet is cut along the cells' edges
    bool stacking = false; // cut-and-stack: the piles are numbered
    double side_w = 240, side_h = 170;
    double fold_pad = 0; // room above each side for the fold numbers

    explicit picture(const quirefold_impose_result& result) : r(result) {
        grid = r.cells && r.columns > 0 && r.rows > 0;
        if (grid) columns = r.columns, rows = r.rows;
        const std::string layout = text_or_empty(r.layout);
        stacking = layout == "cut-stack";
        cutting = stacking || layout == "nup";
        side_w = std::clamp(60.0 * columns, 240.0, 480.0);
        const double ratio = r.sheet_width > 0 ? r.sheet_height / r.sheet_width : 0.7;
        side_h = side_w * ratio;
        if (r.fold_count > 0 && r.folds) fold_pad = 2 * badge_r + 6;
    }

    // The cell at row `row`, column `col` of a side (0 front, 1 back) of sheet `sheet`.
    const quirefold_impose_slot& cell(int sheet, int side, int row, int col) const {
        if (grid) return r.cells[((sheet * 2 + side) * rows + row) * columns + col];
        const quirefold_impose_side& s = side == 0 ? r.plan[sheet].front : r.plan[sheet].back;
        return col == 0 ? s.left : s.right;
    }
};

// Lines of at most `width` characters, broken at spaces (a longer word stands alone).
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A signature's picture is drawn a layer at a time, each layer of all its sheets at once: the
// paper of the sides, the blank cells, the cells' edges, the page numbers, the fold or cut
// lines, then the words. The shapes of a layer are one path, so that the picture of a thousand
// pages stays light for a browser to lay out. Words that would repeat on every sheet (the fold
// numbers, "front" and "back", the piles) stand on the signature's first sheet and wherever a
// side differs from it.
struct layers {
    std::string paper, turned_paper, blanks, edges; // paths' data
    std::string middle_folds, back_folds, front_folds, cuts;
    std::string numbers; // the cells' page numbers and blanks' words
    std::string words;   // sheet names, captions, fold numbers, piles
};

// One straight line or a closed rectangle, as a subpath of a layer's path.
void line_to(std::string& d, double x1, double y1, double x2, double y2) {
    const std::string x = num(x1), y = num(y1), to_x = num(x2), to_y = num(y2);
    d += "M" + x + " " + y;
    if (to_x == x)
        d += "V" + to_y;
    else if (to_y == y)
        d += "H" + to_x;
    else
        d += "L" + to_x + " " + to_y;
}

void rect_to(std::string& d, double x, double y, double w, double h) {
    d += "M" + num(x) + " " + num(y) + "H" + num(x + w) + "V" + num(y + h) + "H" + num(x) + "Z";
}

void cell_box(layers& out, const quirefold_impose_slot& slot, double x, double y, double w,
              double h) {
    const bool blank = slot.page <= 0;
    // A blank cell carries no turn of its own: its word stands upright.
    const bool turned = !blank && slot.turn == 180;
    if (blank) rect_to(out.blanks, x, y, w, h);
    rect_to(out.edges, x, y, w, h);
    const double cx = x + w / 2, cy = y + h / 2;
    const double size = std::min(h * 0.45, w * 0.4);
    const std::string label = blank ? "blank" : std::to_string(slot.page);
    const double font = blank ? size * 0.45 : size * (label.size() > 2 ? 0.7 : 1.0);
    std::string& t = out.numbers;
    t += "<text x=\"" + num(cx) + "\" y=\"" + num(cy) + "\" font-size=\"" + num(font) +
         "\" fill=\"" + (blank ? "#999" : "#000") +
         "\" text-anchor=\"middle\" dominant-baseline=\"central\"";
    if (turned) t += " transform=\"rotate(180 " + num(cx) + " " + num(cy) + ")\"";
    t += ">" + label + "</text>\n";
}

// A small triangle at (x, y) pointing toward the half that goes under.
void under_arrow(std::string& out, const std::string& under, double x, double y) {
    const double s = 4;
    std::string points;
    if (under == "left")
        points = num(x - s) + "," + num(y) + " " + num(x + s) + "," + num(y - s) + " " +
                 num(x + s) + "," + num(y + s);
    else if (under == "right")
        points = num(x + s) + "," + num(y) + " " + num(x - s) + "," + num(y - s) + " " +
                 num(x - s) + "," + num(y + s);
    else // top
        points = num(x) + "," + num(y - s) + " " + num(x - s) + "," + num(y + s) + " " +
                 num(x + s) + "," + num(y + s);
    out += "<polygon points=\"" + points + "\" fill=\"#c00\"/>";
}

// The fold lines, dashed: strong on the front (folded face up), faint on the back. With
// `numbered`, each line of the front is numbered in fold order, with an arrow toward the half
// that goes under.
void fold_lines(layers& out, const picture& p, double x, double y, bool front, bool numbered) {
    const quirefold_impose_result& r = p.r;
    for (int k = 0; k < r.fold_count; ++k) {
        const quirefold_impose_fold& f = r.folds[k];
        const std::string under = text_or_empty(f.under);
        if (numbered)
            out.words += "<g class=\"fold\"><title>fold " + std::to_string(k + 1) + ": " +
                         escape(under) + " half under</title>";
        for (int j = 0; j < f.lines && f.at; ++j) {
            double x1, y1, x2, y2;
            if (f.vertical) {
                x1 = x2 = x + f.at[j] / r.sheet_width * p.side_w;
                y1 = y, y2 = y + p.side_h;
            } else {
                y1 = y2 = y + (r.sheet_height - f.at[j]) / r.sheet_height * p.side_h;
                x1 = x, x2 = x + p.side_w;
            }
            line_to(front ? out.front_folds : out.back_folds, x1, y1, x2, y2);
            if (!numbered) continue;
            // The number at the line's end: above the side for a vertical line, at its right
            // for a horizontal one.
            const double bx = f.vertical ? x1 : x + p.side_w + badge_r + 3;
            const double by = f.vertical ? y - badge_r - 3 : y1;
            out.words += "<circle cx=\"" + num(bx) + "\" cy=\"" + num(by) + "\" r=\"" +
                         num(badge_r) + "\" fill=\"#fff\" stroke=\"#c00\"/><text x=\"" + num(bx) +
                         "\" y=\"" + num(by) +
                         "\" font-size=\"9\" fill=\"#c00\" text-anchor=\"middle\" " +
                         "dominant-baseline=\"central\">" + std::to_string(k + 1) + "</text>";
            if (f.vertical)
                under_arrow(out.words, under, bx + (under == "left" ? -1 : 1) * (badge_r + 6),
                            by);
            else
                under_arrow(out.words, under, bx, by - badge_r - 6);
        }
        if (numbered) out.words += "</g>\n";
    }
}

// Where n-up and cut-and-stack sheets are cut: the edges between the cells; with `piles`, the
// piles numbered in the order they are stacked.
void cut_lines(layers& out, const picture& p, double x, double y, bool piles) {
    const double cw = p.side_w / p.columns, ch = p.side_h / p.rows;
    for (int c = 1; c < p.columns; ++c) line_to(out.cuts, x + c * cw, y, x + c * cw, y + p.side_h);
    for (int r = 1; r < p.rows; ++r) line_to(out.cuts, x, y + r * ch, x + p.side_w, y + r * ch);
    if (!piles) return;
    // The reading order of their place on the front.
    for (int r = 0; r < p.rows; ++r)
        for (int c = 0; c < p.columns; ++c)
            out.words += "<text x=\"" + num(x + c * cw + 3) + "\" y=\"" + num(y + r * ch + 9) +
                         "\" font-size=\"7\" fill=\"#06c\">pile " +
                         std::to_string(r * p.columns + c + 1) + "</text>";
    out.words += "\n";
}

// A side of sheet `sheet`; `first` when the sheet is its signature's first, and `caption` when
// the side says which it is (front or back, and whether it is turned).
void side_box(layers& out, const picture& p, int sheet, int side, double x, double y, bool first,
              bool caption) {
    const quirefold_impose_side& s = side == 0 ? p.r.plan[sheet].front : p.r.plan[sheet].back;
    rect_to(s.turned ? out.turned_paper : out.paper, x, y, p.side_w, p.side_h);
    const double cw = p.side_w / p.columns, ch = p.side_h / p.rows;
    for (int row = 0; row < p.rows; ++row)
        for (int col = 0; col < p.columns; ++col)
            cell_box(out, p.cell(sheet, side, row, col), x + col * cw, y + row * ch, cw, ch);
    if (p.fold_pad > 0) {
        fold_lines(out, p, x, y, side == 0, side == 0 && first);
    } else if (p.cutting) {
        cut_lines(out, p, x, y, p.stacking && side == 0 && first);
    } else if (!p.grid) {
        // A library that names no folds: the one fold of a two-page side.
        line_to(out.middle_folds, x + p.side_w / 2, y, x + p.side_w / 2, y + p.side_h);
    }
    if (!caption) return;
    std::string words = side == 0 ? "front" : "back";
    if (s.turned) words += " (turned 180\xC2\xB0)";
    out.words += "<text x=\"" + num(x + p.side_w / 2) + "\" y=\"" + num(y + p.side_h + 12) +
                 "\" font-size=\"10\" text-anchor=\"middle\">" + escape(words) + "</text>\n";
}

// A layer's path, when it has any shape.
void path(std::string& out, const char* name, const std::string& d, const char* style) {
    if (!d.empty())
        out += std::string("<path class=\"") + name + "\" d=\"" + d + "\" " + style + "/>\n";
}

// The layers of a signature, in the order they are painted.
void draw_layers(std::string& out, const layers& l) {
    path(out, "paper", l.paper, "fill=\"#fff\" stroke=\"#000\"");
    path(out, "paper turned", l.turned_paper, "fill=\"#fff4e0\" stroke=\"#000\"");
    path(out, "blanks", l.blanks, "fill=\"#e8e8e8\"");
    path(out, "cells", l.edges, "fill=\"none\" stroke=\"#bbb\" stroke-width=\"0.5\"");
    out += l.numbers;
    path(out, "fold", l.middle_folds, "fill=\"none\" stroke=\"#666\" stroke-dasharray=\"4 3\"");
    path(out, "fold back", l.back_folds,
         "fill=\"none\" stroke=\"#c00\" stroke-width=\"0.8\" stroke-dasharray=\"5 3\" "
         "stroke-opacity=\"0.5\"");
    path(out, "fold front", l.front_folds,
         "fill=\"none\" stroke=\"#c00\" stroke-width=\"1.2\" stroke-dasharray=\"5 3\"");
    path(out, "cut", l.cuts, "fill=\"none\" stroke=\"#06c\" stroke-dasharray=\"7 2 1 2\"");
    out += l.words;
}

} // namespace

std::string plan_svg(const quirefold_impose_result& r) {
    const picture p(r);
    const double row_h = p.fold_pad + p.side_h + caption_h + row_gap;
    const double width = label_w + 2 * p.side_w + 3 * gap;

    // The title, then what the library says about printing and folding, then a key.
    const std::string layout = text_or_empty(r.layout);
    std::string title = std::to_string(r.pages) + " pages on " + std::to_string(r.sheets) +
                        " sheet" + (r.sheets == 1 ? "" : "s") + " (" + r.sheet_name + " " +
                        num(r.sheet_width) + " x " + num(r.sheet_height) + " pt), " +
                        std::to_string(r.signatures) + " signature" +
                        (r.signatures == 1 ? "" : "s");
    if (!layout.empty())
        title += ", " + layout + ", " + std::to_string(p.columns) + " x " + std::to_string(p.rows) +
                 " pages a side";
    // The instructions a clause to a line, wrapped to the picture's width (about 6.6 units a
    // character of the legend's type).
    const auto wrap_width = static_cast<std::size_t>((width - 2 * gap) / 6.6);
    std::vector<std::string> legend;
    const std::string instructions = text_or_empty(r.instructions);
    for (std::size_t at = 0; at < instructions.size();) {
        std::size_t end = instructions.find("; ", at);
        if (end == std::string::npos) end = instructions.size();
        for (const std::string& line : wrap(instructions.substr(at, end - at), wrap_width))
            legend.push_back(line);
        at = end + 2;
    }
    if (p.fold_pad > 0) {
        std::string key = "Folds, front up, in order:";
        for (int k = 0; k < r.fold_count; ++k)
            key += std::string(k ? "," : "") + " " + std::to_string(k + 1) + " " +
                   text_or_empty(r.folds[k].under) + " under";
        for (const std::string& line : wrap(key, wrap_width)) legend.push_back(line);
    } else if (p.stacking) {
        legend.push_back("Cut the printed stack along the blue lines; stack the piles in their "
                         "numbered order, pile 1 on top.");
    } else if (p.cutting) {
        legend.push_back("Cut along the blue lines.");
    }
    const double head = 50 + legend_line * static_cast<double>(legend.size());

    // Height: every sheet's row plus a title per signature.
    double height = head;
    int last_signature = 0;
    for (int i = 0; i < r.sheets; ++i) {
        if (r.plan[i].signature != last_signature) height += group_head + gap;
        last_signature = r.plan[i].signature;
        height += row_h;
    }
    height += gap;

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" +
           num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
           "\" font-family=\"sans-serif\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#f4f4f4\"/>\n";
    out += "<text x=\"" + num(gap) + "\" y=\"30\" font-size=\"14\">" + escape(title) + "</text>\n";
    for (std::size_t i = 0; i < legend.size(); ++i)
        out += "<text class=\"legend\" x=\"" + num(gap) + "\" y=\"" +
               num(48 + legend_line * static_cast<double>(i)) + "\" font-size=\"12\">" +
               escape(legend[i]) + "</text>\n";

    double y = head;
    int group = 0, group_first = 0;
    double group_top = 0;
    layers sheets;
    auto close_group = [&]() {
        if (group == 0) return;
        draw_layers(out, sheets);
        sheets = layers{};
        out += "<rect x=\"" + num(gap / 2) + "\" y=\"" + num(group_top) + "\" width=\"" +
               num(width - gap) + "\" height=\"" + num(y - group_top) +
               "\" fill=\"none\" stroke=\"#36c\" rx=\"6\"/>\n</g>\n";
        y += gap;
    };
    for (int i = 0; i < r.sheets; ++i) {
        const quirefold_impose_sheet& sh = r.plan[i];
        if (sh.signature != group) {
            close_group();
            group = sh.signature;
            group_first = i;
            group_top = y;
            out += "<g class=\"signature\">\n<text x=\"" + num(gap) + "\" y=\"" + num(y + 20) +
                   "\" font-size=\"13\" fill=\"#36c\">Signature " + std::to_string(group) +
                   "</text>\n";
            y += group_head;
        }
        const double top = y + p.fold_pad;
        sheets.words += "<text x=\"" + num(gap) + "\" y=\"" + num(top + p.side_h / 2) +
                        "\" font-size=\"12\">Sheet " + std::to_string(i + 1) + "</text>\n";
        const bool first = i == group_first;
        const quirefold_impose_sheet& head_sheet = r.plan[group_first];
        side_box(sheets, p, i, 0, label_w + gap, top, first,
                 first || sh.front.turned != head_sheet.front.turned);
        side_box(sheets, p, i, 1, label_w + 2 * gap + p.side_w, top, first,
                 first || sh.back.turned != head_sheet.back.turned);
        y += row_h;
    }
    close_group();
    out += "</svg>\n";
    return out;
}
