// The tool's SVG preview, drawn from hand-made result records: cells, turned pages, fold lines
// in their places and order, cut lines, the words written once a signature, and results of a
// library that fills no cells.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "preview.h"
#include "testutil.h"

namespace {

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// For every element that `prefix` begins (or that holds it) and whose tag holds `tag_has`: the
// text after the prefix up to `end`, or with `content` the element's text up to its next tag.
std::vector<std::string> values(const std::string& text, const std::string& prefix,
                                bool content = false, const std::string& tag_has = "",
                                char end = '"') {
    std::vector<std::string> out;
    for (std::size_t at = text.find(prefix); at != std::string::npos;
         at = text.find(prefix, at + 1)) {
        const std::size_t open = text.rfind('<', at), close = text.find('>', at);
        if (open == std::string::npos || close == std::string::npos) continue;
        if (text.substr(open, close - open).find(tag_has) == std::string::npos) continue;
        const std::size_t from = content ? close + 1 : at + prefix.size();
        const std::size_t to = text.find(content ? '<' : end, from);
        out.push_back(text.substr(from, to - from));
    }
    return out;
}

// The subpaths of the paths of class `name` (each layer of a signature is one path): for each,
// its text from its "M" up to the next.
std::vector<std::string> subpaths(const std::string& svg, const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& d : values(svg, "d=\"", false, "<path class=\"" + name + "\"")) {
        for (std::size_t at = d.find('M'); at != std::string::npos;) {
            const std::size_t next = d.find('M', at + 1);
            out.push_back(d.substr(at, next - at));
            at = next;
        }
    }
    return out;
}

// The numbers of a subpath, in order.
std::vector<double> numbers(const std::string& subpath) {
    std::vector<double> out;
    const char* p = subpath.c_str();
    while (*p) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) {
            ++p;
            continue;
        }
        out.push_back(v);
        p = end;
    }
    return out;
}

void expect_well_formed(const std::string& svg) {
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    if (!qft::have_tool("xmllint")) return;
    const std::string path = qft::temp_dir() + "/p.svg";
    qft::write_file(path, svg);
    std::string out;
    EXPECT_EQ(qft::run("xmllint --noout " + path, &out, true), 0) << out;
}

// `sheets` sheets of `columns` x `rows` cells a side, in one signature; cells numbered 1, 2, ...
// in record order, with the given blanks (0) and turns.
struct made_result {
    quirefold_impose_result r{};
    std::vector<quirefold_impose_sheet> plan;
    std::vector<quirefold_impose_slot> cells;
    std::vector<quirefold_impose_fold> folds;
    std::vector<std::vector<double>> at;

    made_result(const char* layout, int columns, int rows, double width, double height,
                int sheets = 1)
        : plan(static_cast<std::size_t>(sheets)) {
        r.size = sizeof r;
        r.sheet_name = "A4";
        r.sheet_width = width;
        r.sheet_height = height;
        r.sheets = sheets;
        r.sides = 2 * sheets;
        r.signatures = 1;
        for (int i = 0; i < sheets; ++i) {
            plan[static_cast<std::size_t>(i)].signature = 1;
            plan[static_cast<std::size_t>(i)].sheet_in_signature = i + 1;
        }
        r.plan = plan.data();
        r.layout = layout;
        r.instructions = "";
        r.columns = columns;
        r.rows = rows;
        cells.resize(static_cast<std::size_t>(2 * columns * rows * sheets));
        for (std::size_t i = 0; i < cells.size(); ++i) cells[i].page = static_cast<int>(i) + 1;
        r.pages = static_cast<int>(cells.size());
    }
    void fold(int vertical, const char* under, std::vector<double> lines) {
        at.push_back(std::move(lines));
        folds.push_back({vertical, under, 0, nullptr});
    }
    const quirefold_impose_result& done() {
        r.cells = cells.data();
        for (std::size_t k = 0; k < folds.size(); ++k) {
            folds[k].lines = static_cast<int>(at[k].size());
            folds[k].at = at[k].data();
        }
        r.fold_count = static_cast<int>(folds.size());
        r.folds = folds.empty() ? nullptr : folds.data();
        return r;
    }
};

} // namespace

// Octavo: eight cells a side; the turned ones are drawn upside down, blanks say so, and the
// three folds are drawn where the record puts them, numbered on the front in their order.
TEST(Preview, FoldedGridWithTurnsBlanksAndNumberedFolds) {
    made_result m("octavo", 4, 2, 800, 600);
    for (int i = 0; i < 4; ++i) m.cells[static_cast<std::size_t>(i)].turn = 180; // front top row
    m.cells[5].page = 0;
    m.cells[12].page = 0;
    m.cells[9].turn = 180;
    m.r.instructions = "octavo; print double-sided; fold: left under, top under, left under";
    m.fold(1, "left", {400});
    m.fold(0, "top", {300});
    m.fold(1, "left", {200, 600});
    const std::string svg = plan_svg(m.done());
    expect_well_formed(svg);

    EXPECT_EQ(subpaths(svg, "paper").size(), 2u);
    EXPECT_EQ(subpaths(svg, "cells").size(), 16u);
    EXPECT_EQ(subpaths(svg, "blanks").size(), 2u);
    EXPECT_EQ(count(svg, ">blank</text>"), 2u);
    EXPECT_EQ(count(svg, "rotate(180 "), 5u);
    // Page 10 (cell 9, the back's second cell) is turned; page 5 (cell 4) is not.
    EXPECT_NE(svg.find("dominant-baseline=\"central\" transform=\"rotate(180 "), std::string::npos);
    const auto turned = values(svg, "rotate(180 ", true);
    EXPECT_EQ(turned, (std::vector<std::string>{"1", "2", "3", "4", "10"}));

    // Fold lines: 1 + 1 + 2 on each side, the front's numbered 1, 2, 3, 3.
    const auto front = subpaths(svg, "fold front");
    ASSERT_EQ(front.size(), 4u);
    EXPECT_EQ(subpaths(svg, "fold back").size(), 4u);
    EXPECT_EQ(count(svg, "<g class=\"fold\">"), 3u);
    EXPECT_EQ(values(svg, "<text", true, "fill=\"#c00\""),
              (std::vector<std::string>{"1", "2", "3", "3"}));
    EXPECT_NE(svg.find("<title>fold 2: top half under</title>"), std::string::npos);
    // The sheet is 800 pt wide, drawn 240 units wide from x = 114: the first fold in the middle,
    // the third at a quarter and three quarters.
    EXPECT_EQ(numbers(front[0])[0], 234.0);
    EXPECT_EQ(numbers(front[2])[0], 174.0);
    EXPECT_EQ(numbers(front[3])[0], 294.0);
    // The horizontal fold halfway down the side, drawn 180 units tall (600 pt).
    const std::vector<double> paper = numbers(subpaths(svg, "paper")[0]);
    ASSERT_EQ(paper.size(), 5u); // x y, right, bottom, left
    EXPECT_EQ(paper[0], 114.0);
    EXPECT_EQ(paper[3] - paper[1], 180.0);
    EXPECT_EQ(numbers(front[1]), (std::vector<double>{114.0, paper[1] + 90, 354.0}));
    // The instructions a clause to a line.
    EXPECT_EQ(values(svg, "<text class=\"legend\"", true),
              (std::vector<std::string>{"octavo", "print double-sided",
                                        "fold: left under, top under, left under",
                                        "Folds, front up, in order: 1 left under, 2 top under, "
                                        "3 left under"}));
    EXPECT_EQ(count(svg, "class=\"cut\""), 0u);
}

// Cut-and-stack and n-up: the edges between the cells are cut lines; only cut-and-stack numbers
// the piles, in reading order on the front.
TEST(Preview, CutLinesAndPiles) {
    for (const char* layout : {"cut-stack", "nup"}) {
        SCOPED_TRACE(layout);
        made_result m(layout, 3, 2, 600, 800);
        const std::string svg = plan_svg(m.done());
        expect_well_formed(svg);
        EXPECT_EQ(subpaths(svg, "cells").size(), 12u);
        // 2 vertical and 1 horizontal cut a side.
        EXPECT_EQ(subpaths(svg, "cut").size(), 6u);
        EXPECT_EQ(count(svg, "class=\"fold"), 0u);
        const bool stack = std::string(layout) == "cut-stack";
        EXPECT_EQ(count(svg, ">pile "), stack ? 6u : 0u);
        if (stack) {
            EXPECT_NE(svg.find(">pile 6</text>"), std::string::npos);
        }
    }
}

// A result without cells (a library that fills only the plan): two cells a side from the plan's
// left and right, the fold in the middle, a turned side's pages upside down.
TEST(Preview, ResultWithoutCellsDrawsThePlan) {
    made_result m("", 2, 1, 842, 595);
    m.plan[0].front.left.page = 4;
    m.plan[0].front.right.page = 1;
    m.plan[0].back.left.page = 2;
    m.plan[0].back.left.turn = 180;
    m.plan[0].back.turned = 1;
    m.r.layout = nullptr;
    m.r.instructions = nullptr;
    m.r.columns = m.r.rows = 0;
    m.r.pages = 3;
    const std::string svg = plan_svg(m.r);
    expect_well_formed(svg);
    EXPECT_EQ(subpaths(svg, "cells").size(), 4u);
    EXPECT_EQ(count(svg, ">blank</text>"), 1u);
    EXPECT_EQ(count(svg, "rotate(180 "), 1u); // the back's page; its blank stands upright
    EXPECT_EQ(subpaths(svg, "fold").size(), 2u);
    EXPECT_EQ(subpaths(svg, "paper turned").size(), 1u);
    EXPECT_NE(svg.find("back (turned 180\xC2\xB0)"), std::string::npos);
}

// Words that would repeat on every sheet stand on each signature's first sheet: "front" and
// "back", the fold numbers. A later side that is turned otherwise than the first sheet's says
// so; every sheet keeps its name, its fold lines and its page numbers.
TEST(Preview, RepeatedWordsOncePerSignature) {
    made_result m("folio", 2, 1, 842, 595, 4);
    m.plan[3].signature = 2; // sheets 1-3 in signature 1, sheet 4 in signature 2
    m.plan[3].sheet_in_signature = 1;
    m.r.signatures = 2;
    m.plan[1].back.turned = 1; // sheet 2's back alone is turned
    m.fold(1, "left", {421});
    const std::string svg = plan_svg(m.done());
    expect_well_formed(svg);
    EXPECT_EQ(count(svg, "<g class=\"signature\">"), 2u);
    EXPECT_EQ(values(svg, "font-size=\"10\"", true),
              (std::vector<std::string>{"front", "back", "back (turned 180\xC2\xB0)", "front",
                                        "back"}));
    EXPECT_EQ(values(svg, "<text", true, "fill=\"#c00\""), (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(count(svg, "<g class=\"fold\">"), 2u);
    EXPECT_EQ(subpaths(svg, "fold front").size(), 4u);
    EXPECT_EQ(subpaths(svg, "fold back").size(), 4u);
    EXPECT_EQ(subpaths(svg, "paper").size(), 7u);
    EXPECT_EQ(subpaths(svg, "paper turned").size(), 1u);
    EXPECT_EQ(count(svg, ">Sheet "), 4u);
    EXPECT_EQ(count(svg, "dominant-baseline=\"central\">"), 16u + 2u); // 16 cells, 2 fold numbers
}

// Text from the library is escaped, and long instructions wrapped at spaces.
TEST(Preview, EscapesAndWrapsText) {
    made_result m("folio", 2, 1, 842, 595);
    std::string words;
    for (int i = 0; i < 40; ++i) words += " word" + std::to_string(i);
    m.r.instructions = "print <both> sides & \"fold\"";
    const std::string instructions = std::string(m.r.instructions) + ";" + words;
    m.r.instructions = instructions.c_str();
    m.fold(1, "left", {421});
    const std::string svg = plan_svg(m.done());
    expect_well_formed(svg);
    const auto lines = values(svg, "<text class=\"legend\"", true);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "print &lt;both&gt; sides &amp; &quot;fold&quot;");
    std::string joined;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 90u);
        EXPECT_NE(lines[i].back(), ' ');
        joined += " " + lines[i];
    }
    EXPECT_EQ(joined, words);
}
