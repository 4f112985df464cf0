// The booklet file writer: builds the whole output PDF in memory (header, catalog, page tree,
// sheet sides, carried objects, classic cross-reference table, trailer) and only then creates
// the output file, so a failed build never touches the output path.
#include "write/writer.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/outbuf.h"
#include "base/workers.h"
#include "layout/impose.h"
#include "layout/plan.h"
#include "write/carried.h"
#include "write/objpack.h"
#include "write/outfile.h"
#include "write/renumber.h"
#include "write/side.h"

namespace qf {

namespace {

// Output numbering: 1 catalog, 2 page tree, then a run of numbers per sheet: for its front and
// then its back, the page, a form per cell and the content, and two spare (the booklet layout
// of two cells a side has always taken ten per sheet); then the carried objects, then the own
// forms of pages drawn with annotations.
constexpr std::int64_t first_sheet_obj = 3;

struct sheet_numbering {
    std::int64_t per_side, per_sheet;
    explicit sheet_numbering(std::int64_t cells)
        : per_side(2 + cells), per_sheet(2 * per_side + 2) {}
    // The page object of side `side` (2 × sheet, plus 1 for a back).
    std::int64_t page_of(std::int64_t side) const {
        return first_sheet_obj + per_sheet * (side / 2) + per_side * (side % 2);
    }
};

// Every cross-reference entry line is exactly this long ("oooooooooo ggggg n \n").
constexpr std::uint64_t xref_entry_len = 20;

void append_page_tree(buf& out, const std::vector<std::int64_t>& sides,
                      const sheet_numbering& numbers) {
    buf_text(out, "<< /Type /Pages /Count ");
    buf_format(out, "%ld", static_cast<long>(sides.size()));
    buf_text(out, " /Kids [");
    for (std::size_t i = 0; i < sides.size(); ++i) {
        if (i > 0) buf_text(out, " ");
        buf_format(out, "%ld 0 R", static_cast<long>(numbers.page_of(sides[i])));
    }
    buf_text(out, "]>>\n");
}

// The output's size, as far as it can be told before writing it: compact booklets come out
// about the size of their input (content carried as stored), others larger (content decoded).
std::uint64_t expected_output_len(const doc& d, const impose_plan& plan) {
    const auto input = static_cast<std::uint64_t>(d.len);
    const std::uint64_t sheets = 4096 * plan.sheets.size();
    return (plan.compress ? input + input / 8 : 2 * input) + sheets + (1 << 16);
}

// The cross-reference table alone takes one line per object number, so numbering that
// would not fit the file is refused before anything is built.
bool numbering_fits(std::int64_t max_num, const char* out_path) {
    return output_size_ok(static_cast<std::uint64_t>(max_num + 1) * xref_entry_len, out_path);
}

} // namespace

bool output_size_ok(std::uint64_t len, const char* out_path) {
    if (len < output_len_limit) return true;
    set_error("output file too large (2 GiB or more): %s", out_path);
    return false;
}

int write_output(bytes content, const char* out_path, bool with_reason, const doc* source) {
    // A failed output buffer has no storage and so no length.
    if (content.empty()) {
        set_error("failed to build output");
        return 0;
    }
    if (!output_size_ok(content.size(), out_path)) return 0;
    return write_file_safely(content, out_path, with_reason, source);
}

bool build_booklet(const doc& d, const impose_plan& plan, const char* out_name, buf& out,
                   workers* pool) {
    const auto nsheets = static_cast<std::int64_t>(plan.sheets.size());
    const sheet_numbering numbers(static_cast<std::int64_t>(plan.columns) * plan.rows);
    if (!numbering_fits(numbers.per_sheet * nsheets, out_name)) return false;

    // Only the pages the plan places bring their resources along.
    const std::vector<std::uint8_t> placed = placed_pages(plan, d.pages.size());

    const std::vector<page_annotations>* annotations =
        plan.annotations.empty() ? nullptr : &plan.annotations;
    renumber_map map;
    if (collect_carried(d, numbers.per_sheet * nsheets, map, &placed, annotations) != 0)
        return false;
    const auto n_carried = static_cast<std::int64_t>(map.old_nums.size());
    // A page drawn with annotations keeps its own form under a number after the carried
    // objects; the slot's form then paints it and the annotations over it.
    std::vector<std::int32_t> page_forms;
    std::int64_t max_num = numbers.per_sheet * nsheets + n_carried;
    if (annotations) {
        page_forms.assign(d.pages.size(), 0);
        // The planner reads annotations of placed pages only.
        for (std::size_t i = 0; i < annotations->size() && i < page_forms.size(); ++i)
            if (!(*annotations)[i].drawn.empty() && max_num < INT32_MAX)
                page_forms[i] = static_cast<std::int32_t>(++max_num);
    }
    if (!numbering_fits(max_num, out_name)) return false;
    std::vector<std::uint8_t> page_forms_written(page_forms.size(), 0);

    std::vector<std::int64_t> xref_offs(static_cast<std::size_t>(max_num + 4), -1);
    // Streams are compressed on every core the plan allows; the bytes do not depend on it.
    std::optional<workers> own_pool;
    if (!pool) pool = &own_pool.emplace(plan.compress ? worker_count(plan.threads) : 1);
    obj_writer w;
    writer_start(w, out, xref_offs, plan.compress, max_num, expected_output_len(d, plan), pool);
    if (out.failed) {
        set_error("out of memory");
        return false;
    }

    buf_text(obj_begin(w, 1, false), "<< /Type /Catalog /Pages 2 0 R >>\n");
    obj_end(w);
    append_page_tree(obj_begin(w, 2, false), plan.output_sides, numbers);
    obj_end(w);

    std::map<std::string, std::int32_t> shared_contents;
    const side_style style{plan.sheet.w,
                           plan.sheet.h,
                           plan.sheet_marks.empty() ? nullptr : &plan.sheet_marks,
                           plan.compress,
                           plan.compress ? &shared_contents : nullptr,
                           annotations,
                           page_forms.empty() ? nullptr : &page_forms,
                           page_forms.empty() ? nullptr : &page_forms_written,
                           &plan.placements};
    const auto nsides = static_cast<long>(plan.output_sides.size());
    for (long i = 0; i < nsides; ++i) {
        const std::int64_t side_index = plan.output_sides[static_cast<std::size_t>(i)];
        const sheet_plan& sh = plan.sheets[static_cast<std::size_t>(side_index / 2)];
        const auto page = static_cast<std::int32_t>(numbers.page_of(side_index));
        const side_numbers nums{page, page + 1,
                                page + static_cast<std::int32_t>(numbers.per_side) - 1};
        const side_plan& side = side_index % 2 ? sh.back : sh.front;
        if (emit_side(d, w, style, nums, {cells_of(plan, side), marks_of(plan, side)}, map) < 0) {
            if (!error_is_set()) set_error("failed to build output (damaged page tree or content)");
            return false;
        }
        // A file past the limit is refused anyway: no need to build the rest of it first.
        if (!output_size_ok(out.len, out_name)) return false;
        if (plan.progress) plan.progress(plan.progress_user, i + 1, nsides);
    }

    write_carried(d, w, map, plan.compress, pool);
    if (!writer_finish(w)) return false;
    if (out.failed || out.len == 0) {
        set_error("failed to build output");
        return false;
    }
    return true;
}

int booklet_doc(const doc& d, const char* out_path, std::int32_t sheet_size) {
    // A side may fail without a message of its own; starting empty tells that case apart.
    clear_error();

    // The classic entry checks and sheet choice; the rest is the default layout.
    booklet_plan classic;
    if (!make_plan(d, out_path, sheet_size, classic)) return 0;
    layout_options layout;
    layout.sheet_from = sheet_choice::given;
    layout.sheet = {classic.sheet_w, classic.sheet_h};
    impose_plan plan;
    if (plan_imposition(d, layout, plan) != plan_status::ok) return 0;

    buf out;
    if (!build_booklet(d, plan, out_path, out)) return 0;
    if (!write_output(bytes(out.data, static_cast<std::size_t>(out.len)), out_path, false, &d))
        return 0;
    clear_error();
    return 1;
}

} // namespace qf
