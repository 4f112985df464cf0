// One side of an output sheet: a page object showing up to two input pages side by side,
// each carried as a Form XObject, and the content stream that places the forms.
#include "write/side.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "base/error.h"
#include "codec/deflate.h"
#include "pdf/pagetree.h"
#include "write/form.h"
#include "write/objpack.h"

namespace qf {

namespace {

struct slot {
    const slot_plan* plan = nullptr;
    const cell_placement* where = nullptr;
    std::int32_t form_obj = -1;
    const char* name = "";
    std::vector<std::uint8_t> form;
    // A page drawn with annotations: its own form, painted by `form`.
    std::int32_t page_form_obj = 0;
    std::vector<std::uint8_t> page_form;

    bool used() const { return plan->page > 0; }
};

// Builds a non-blank slot's form, with the page's effective rotation; with annotations to
// draw, a form that paints the page's own form and then them.
bool build_slot(const doc& d, const renumber_map& map, const side_style& style, slot& sl) {
    const std::int32_t page = sl.plan->page;
    if (static_cast<std::uint64_t>(page) > d.pages.size()) return false;
    const pageinfo pi = effective_pageinfo(d, page);
    const obj* page_obj = find_obj(d, pi.obj_num);
    if (!page_obj) return false;
    const auto index = static_cast<std::size_t>(page) - 1;
    if (style.page_forms && index < style.page_forms->size() && (*style.page_forms)[index] > 0) {
        sl.page_form_obj = (*style.page_forms)[index];
        if (!(*style.page_forms_written)[index]) {
            pageinfo upright_as_stored = pi;
            upright_as_stored.rotate = 0;
            auto own =
                build_form_xobject(d, *page_obj, upright_as_stored, map, page, style.compress);
            if (!own) return false;
            sl.page_form = std::move(*own);
        }
        sl.form = build_annotated_form(pi, sl.page_form_obj, (*style.annotations)[index], map);
        return true;
    }
    auto form = build_form_xobject(d, *page_obj, pi, map, page, style.compress);
    if (!form) return false;
    sl.form = std::move(*form);
    return true;
}

// Writes object `num` with its stream body.
void append_object(obj_writer& w, std::int32_t num, const std::vector<std::uint8_t>& body) {
    buf& out = obj_begin(w, num, true);
    buf_bytes(out, body.data(), body.size());
    buf_text(out, "\n");
    obj_end(w);
}

void append_numbers(buf& out, std::initializer_list<double> values) {
    char t[64];
    bool first = true;
    for (double v : values) {
        num_text(v, t);
        if (!first) buf_text(out, " ");
        buf_text(out, t);
        first = false;
    }
}

// "q a b c d e f cm /name Do Q\n".
void place_matrix(buf& side, const char* name, std::initializer_list<double> matrix) {
    buf_text(side, "q ");
    append_numbers(side, matrix);
    buf_format(side, " cm /%s Do Q\n", name);
}

// The slot's placement, inside a clipping rectangle when the page is cut.
void paint_slot(buf& content, const slot& sl) {
    const cell_placement& p = *sl.where;
    if (p.clipped) {
        buf_text(content, "q ");
        append_numbers(content, {p.clip.x, p.clip.y, p.clip.w, p.clip.h});
        buf_text(content, " re W n\n");
    }
    place_matrix(content, sl.name, {p.a, p.b, p.c, p.d, p.e, p.f});
    if (p.clipped) buf_text(content, "Q\n");
}

// Black strokes and blocks: the marks every side carries, then the side's own.
void paint_marks(buf& content, std::span<const mark_shape> sheet_marks,
                 std::span<const mark_shape> side_marks) {
    if (sheet_marks.empty() && side_marks.empty()) return;
    bool filled = false;
    for (const auto list : {sheet_marks, side_marks})
        for (const mark_shape& m : list) filled = filled || m.filled;
    buf_text(content, filled ? "q 0 G 0 g 0.5 w " : "q 0 G 0.5 w ");
    bool first = true;
    for (const auto list : {sheet_marks, side_marks})
        for (const mark_shape& m : list) {
            if (!first) buf_text(content, " ");
            first = false;
            if (m.filled) {
                append_numbers(content, {m.x0, m.y0, m.x1 - m.x0, m.y1 - m.y0});
                buf_text(content, " re f");
                continue;
            }
            append_numbers(content, {m.x0, m.y0});
            buf_text(content, " m ");
            append_numbers(content, {m.x1, m.y1});
            buf_text(content, " l S");
        }
    buf_text(content, " Q\n");
}

} // namespace

void place_form(buf& side, const char* name, double s, double tx, double ty) {
    place_matrix(side, name, {s, 0, 0, s, tx, ty});
}

std::int32_t emit_side(const doc& d, buf& out, std::vector<std::int64_t>& xref_offs,
                       const side_style& style, side_numbers nums, side_view side,
                       const renumber_map& map) {
    obj_writer w;
    writer_classic(w, out, xref_offs);
    return emit_side(d, w, style, nums, side, map);
}

std::int32_t emit_side(const doc& d, obj_writer& w, const side_style& style, side_numbers nums,
                       side_view side, const renumber_map& map) {
    // Two cells keep the names they always had; more are numbered in reading order.
    static const char* const pair_names[] = {"FmL", "FmR"};
    static const char* const grid_names[] = {
        "Fm1",  "Fm2",  "Fm3",  "Fm4",  "Fm5",  "Fm6",  "Fm7",  "Fm8",  "Fm9",  "Fm10", "Fm11",
        "Fm12", "Fm13", "Fm14", "Fm15", "Fm16", "Fm17", "Fm18", "Fm19", "Fm20", "Fm21", "Fm22",
        "Fm23", "Fm24", "Fm25", "Fm26", "Fm27", "Fm28", "Fm29", "Fm30", "Fm31", "Fm32"};
    std::vector<std::string> more_names;
    static const std::vector<cell_placement> no_placements;
    const std::vector<cell_placement>& placements =
        style.placements ? *style.placements : no_placements;
    std::vector<slot> slots(side.cells.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i].plan = &side.cells[i];
        slots[i].where = &placement_of(placements, side.cells[i]);
        slots[i].form_obj = nums.first_form_obj + static_cast<std::int32_t>(i);
        if (slots.size() == 2) {
            slots[i].name = pair_names[i];
        } else if (i < std::size(grid_names)) {
            slots[i].name = grid_names[i];
        } else {
            more_names.push_back("Fm" + std::to_string(i + 1));
        }
    }
    // Names past the table live in more_names, which no longer grows.
    for (std::size_t i = std::size(grid_names), k = 0; slots.size() != 2 && i < slots.size(); ++i)
        slots[i].name = more_names[k++].c_str();

    // Everything that can fail happens before the first byte reaches the output, so a side
    // is appended whole or not at all.
    if (!writer_number_ok(w, nums.page_obj) || !writer_number_ok(w, nums.content_obj)) return -1;
    for (slot& sl : slots) {
        if (!sl.used()) continue;
        if (!writer_number_ok(w, sl.form_obj) || !build_slot(d, map, style, sl) ||
            (sl.page_form_obj > 0 && !writer_number_ok(w, sl.page_form_obj)))
            return -1;
    }

    buf content;
    for (const slot& sl : slots)
        if (sl.used()) paint_slot(content, sl);
    paint_marks(content,
                style.sheet_marks ? std::span<const mark_shape>(*style.sheet_marks)
                                  : std::span<const mark_shape>(),
                side.marks);
    if (content.len == 0) buf_text(content, "% blank sheet\n");
    if (content.failed || !content.data) return -1;
    std::size_t content_len = std::strlen(reinterpret_cast<const char*>(content.data));
    const std::uint8_t* content_bytes = content.data;
    const char* content_filter = "";
    std::vector<std::uint8_t> packed;
    // Pages of one size, without creep, give every full side the same content.
    std::int32_t content_obj = nums.content_obj;
    bool content_shared = false;
    if (style.shared_contents) {
        const std::string key(reinterpret_cast<const char*>(content.data), content_len);
        const auto [at, added] = style.shared_contents->emplace(key, nums.content_obj);
        content_obj = at->second;
        content_shared = !added;
    }
    if (style.compress && !content_shared) {
        deflate_compress(bytes(content.data, content_len), packed);
        if (packed.size() < content_len) {
            content_bytes = packed.data();
            content_len = packed.size();
            content_filter = " /Filter /FlateDecode";
        }
    }

    buf& out = obj_begin(w, nums.page_obj, false);
    buf_text(out, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ");
    append_numbers(out, {style.sheet_w, style.sheet_h});
    buf_text(out, "] /Contents ");
    buf_format(out, "%ld 0 R", static_cast<long>(content_obj));
    buf_text(out, " /Resources << /XObject << ");
    for (const slot& sl : slots) {
        if (!sl.used()) continue;
        buf_format(out, "/%s %ld 0 R", sl.name, static_cast<long>(sl.form_obj));
    }
    buf_text(out, ">> >> >>\n");
    obj_end(w);

    for (const slot& sl : slots) {
        if (!sl.used()) continue;
        append_object(w, sl.form_obj, sl.form);
        if (sl.page_form_obj <= 0) continue;
        auto& written = (*style.page_forms_written)[static_cast<std::size_t>(sl.plan->page) - 1];
        if (written) continue;
        append_object(w, sl.page_form_obj, sl.page_form);
        written = 1;
    }

    if (content_shared) return nums.page_obj;
    buf& stream = obj_begin(w, nums.content_obj, true);
    buf_format(stream, "<< /Length %zu%s >>\nstream\n", content_len, content_filter);
    buf_bytes(stream, content_bytes, content_len);
    // Plain content ends with its own line end; compressed data gets one before the keyword.
    buf_text(stream, *content_filter ? "\nendstream\n" : "endstream\n");
    obj_end(w);
    return nums.page_obj;
}

} // namespace qf
