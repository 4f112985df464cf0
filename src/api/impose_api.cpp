// The imposition interface: options records in, result records out, nothing kept between calls
// (but by a keeper, impose_keeper.h, that a host asks to keep its input file loaded).
// Messages go to the call's own result (error_scope), never to the classic last-error text.
#include "quirefold_impose.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "api/impose_keeper.h"
#include "base/error.h"
#include "base/outbuf.h"
#include "base/workers.h"
#include "layout/folding.h"
#include "layout/impose.h"
#include "layout/paper.h"
#include "layout/plan_json.h"
#include "pdf/doc.h"
#include "pdf/load.h"
#include "write/content_check.h"
#include "write/writer.h"

using namespace qf;

namespace {

// What stat says of a file: a file with all of these unchanged is taken as unchanged.
struct file_identity {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = -1, mtime_s = 0, mtime_ns = 0;
    bool operator==(const file_identity&) const = default;
};

} // namespace

struct quirefold_impose_keeper {
    bool loaded = false; // `d` holds the document of `path` as it was when `identity` was taken
    std::string path;
    file_identity identity;
    doc d;
    // The decoding budget that loading left: each call starts from it, as a fresh load would.
    std::uint64_t budget_after_load = 0;
};

namespace {

bool identify(const char* path, file_identity& id) {
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
          static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
    return true;
}

// The keeper's document for `path`, loaded now unless the kept one is that file unchanged;
// null after a message when it does not load. The file is identified before it is read, so a
// change while it is read shows at the next call.
const doc* kept_document(quirefold_impose_keeper& k, const char* path, workers& pool) {
    file_identity now;
    const bool known = identify(path, now);
    if (k.loaded && known && k.path == path && k.identity == now) {
        // The state a call changes starts as a fresh load leaves it.
        k.d.decode_budget = k.budget_after_load;
        k.d.recent_decodes.clear();
        return &k.d;
    }
    k.loaded = false;
    doc_free(k.d); // before the next one is read: the two are never held at once
    if (doc_load(path, k.d, true, &pool) != 0) return nullptr;
    k.budget_after_load = k.d.decode_budget;
    k.path = path;
    k.identity = now;
    k.loaded = known;
    return &k.d;
}

// What a result's pointers point into.
struct result_store {
    std::string message, option, sheet_name, plan_json;
    std::vector<std::string> warnings;
    std::vector<const char*> warning_ptrs;
    std::vector<quirefold_impose_sheet> plan;
    std::vector<quirefold_impose_slot> cells;
    std::string layout, instructions;
    std::vector<quirefold_impose_fold> folds;
    std::vector<std::vector<double>> fold_lines;
    buf output;
};

// The smallest result record this library accepts: that of the first version of the header.
// Fields past a record's size are neither read nor written.
constexpr std::size_t result_v1_size = offsetof(quirefold_impose_result, layout);

template <typename Record, typename Field> bool has_field(const Record& r, const Field& field) {
    const auto end = reinterpret_cast<const char*>(&field) + sizeof field;
    return static_cast<std::size_t>(end - reinterpret_cast<const char*>(&r)) <= r.size;
}

// An option's value is wrong: the message names it first.
struct option_error {
    const char* option = nullptr;
    std::string message;
};

bool length_ok(double v) {
    // A length beyond 200 inches is no paper size or margin anyone prints.
    return std::isfinite(v) && v >= 0 && v <= 14400;
}

// A length option: its name, the value given and the field it goes to.
struct length_option {
    const char* name;
    double value;
    double* into;
};

// Copies every length into its field; false from `bad`, which names the first one out of range.
template <typename Bad> bool take_lengths(std::initializer_list<length_option> lengths, Bad&& bad) {
    for (const length_option& len : lengths) {
        if (!length_ok(len.value))
            return bad(len.name, format("must be a length from 0 to 14400 pt (got %s)",
                                        num_str(len.value).c_str()));
        *len.into = len.value;
    }
    return true;
}

// "4,4,5": sheets per signature.
bool parse_signature_list(const char* text, std::vector<std::int32_t>& sizes) {
    sizes.clear();
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p || n < 1 || n > 1000000) return false;
        sizes.push_back(static_cast<std::int32_t>(n));
        p = end;
        while (*p == ' ') ++p;
        if (*p == ',') {
            ++p;
            if (!*p) return false;
        } else if (*p) {
            return false;
        }
    }
    return !sizes.empty();
}

// The options of the bookbinding layouts, printing and threads.
template <typename Bad>
bool check_book_options(const quirefold_impose_options& o, layout_options& opt, Bad&& bad) {
    if (o.fold < QUIREFOLD_FOLD_FOLIO || o.fold > QUIREFOLD_FOLD_SEXTODECIMO)
        return bad("fold", format("must be 0 (folio), 1 (quarto), 2 (octavo) or 3 (sextodecimo) "
                                  "(got %d)",
                                  o.fold));
    opt.kind = static_cast<layout_kind>(o.fold);
    if (o.signatures && *o.signatures && !parse_signature_list(o.signatures, opt.signature_list))
        return bad("signature", format("must be a number of sheets or a list such as 4,4,5 "
                                       "(got \"%s\")",
                                       o.signatures));
    // A grid of 64 x 64 pages is already far smaller than anything legible on paper.
    const auto grid_ok = [](int c, int r) { return c >= 1 && r >= 1 && c <= 64 && r <= 64; };
    const bool nup = o.nup_columns != 0 || o.nup_rows != 0;
    const bool cut = o.cut_stack_columns != 0 || o.cut_stack_rows != 0;
    if (nup && !grid_ok(o.nup_columns, o.nup_rows))
        return bad("nup", format("must be columns x rows, each from 1 to 64 (got %d x %d)",
                                 o.nup_columns, o.nup_rows));
    if (cut && !grid_ok(o.cut_stack_columns, o.cut_stack_rows))
        return bad("cut-stack", format("must be columns x rows, each from 1 to 64 (got %d x %d)",
                                       o.cut_stack_columns, o.cut_stack_rows));
    if (nup && cut) return bad("cut-stack", "does not go together with nup");
    if ((nup || cut) && o.fold != QUIREFOLD_FOLD_FOLIO)
        return bad(nup ? "nup" : "cut-stack", "pages without folding take no fold");
    if (nup) {
        opt.kind = layout_kind::nup;
        opt.columns = o.nup_columns, opt.rows = o.nup_rows;
    } else if (cut) {
        opt.kind = layout_kind::cut_stack;
        opt.columns = o.cut_stack_columns, opt.rows = o.cut_stack_rows;
    }
    if (o.flyleaves < 0 || o.flyleaves > 1000)
        return bad("flyleaves",
                   format("must be a number of leaves from 0 to 1000 (got %d)", o.flyleaves));
    opt.flyleaves = o.flyleaves;
    if (!take_lengths({{"spine-margin", o.spine_margin, &opt.spine_margin},
                       {"fore-edge-margin", o.fore_edge_margin, &opt.fore_edge_margin},
                       {"head-margin", o.head_margin, &opt.head_margin},
                       {"tail-margin", o.tail_margin, &opt.tail_margin}},
                      bad))
        return false;
    constexpr int all_marks = QUIREFOLD_MARK_FOLD | QUIREFOLD_MARK_CROP | QUIREFOLD_MARK_COLLATION |
                              QUIREFOLD_MARK_SEWING;
    if (o.marks < 0 || (o.marks & ~all_marks) != 0)
        return bad("marks", format("must be a sum of the QUIREFOLD_MARK_ bits (got %d)", o.marks));
    opt.marks = static_cast<std::uint32_t>(o.marks);
    if (opt.fold_marks) opt.marks |= mark_fold;
    opt.fold_marks = (opt.marks & mark_fold) != 0;
    if (o.sewing_stations < 1 || o.sewing_stations > 64)
        return bad("sewing-stations",
                   format("must be a number of stations from 1 to 64 (got %d)", o.sewing_stations));
    opt.sewing_stations = o.sewing_stations;
    if (o.sides < QUIREFOLD_SIDES_ALL || o.sides > QUIREFOLD_SIDES_BACKS)
        return bad("sides", format("must be 0 (all), 1 (fronts) or 2 (backs) (got %d)", o.sides));
    opt.sides = static_cast<sides_filter>(o.sides);
    opt.reverse = o.reverse != 0;
    if (o.threads < 0 || o.threads > 1024)
        return bad("threads", format("must be 0 (one per core) or a number of threads up to "
                                     "1024 (got %d)",
                                     o.threads));
    opt.threads = o.threads;
    opt.progress = o.progress;
    opt.progress_user = o.progress_user;
    return true;
}

bool check_options(const quirefold_impose_options* given, layout_options& opt, option_error& err) {
    quirefold_impose_options o;
    quirefold_impose_options_init(&o);
    if (given) {
        if (given->size < sizeof(std::size_t) || given->size > (std::size_t{1} << 20)) {
            err = {"options", "options: size is not set (fill the record with "
                              "quirefold_impose_options_init)"};
            return false;
        }
        std::memcpy(&o, given, given->size < sizeof o ? given->size : sizeof o);
        o.size = sizeof o;
    }
    auto bad = [&err](const char* option, std::string message) {
        err = {option, std::string(option) + ": " + message};
        return false;
    };

    opt = layout_options{};
    if (o.sheet && *o.sheet && std::strcmp(o.sheet, "auto") != 0) {
        std::optional<sheet_dims> sheet = parse_sheet(o.sheet);
        if (!sheet)
            return bad("sheet", format("unknown sheet size \"%s\" (a3, a4, a5, b4, b5, letter, "
                                       "legal, tabloid, or WxH with pt, mm, cm or in)",
                                       o.sheet));
        opt.sheet_from = sheet_choice::given;
        opt.sheet = *sheet;
    }
    // A signature of a million sheets is already far past any stitch or sewing.
    if (o.signature < 0 || o.signature > 1000000)
        return bad("signature",
                   format("must be 0 (one signature) or a number of sheets (got %d)", o.signature));
    opt.signature = o.signature;
    if (o.binding != QUIREFOLD_BINDING_LEFT && o.binding != QUIREFOLD_BINDING_RIGHT)
        return bad("binding", format("must be 0 (left) or 1 (right) (got %d)", o.binding));
    opt.binding = o.binding == QUIREFOLD_BINDING_RIGHT ? binding_edge::right : binding_edge::left;
    if (o.flip != QUIREFOLD_FLIP_SHORT && o.flip != QUIREFOLD_FLIP_LONG)
        return bad("flip", format("must be 0 (short edge) or 1 (long edge) (got %d)", o.flip));
    opt.flip = o.flip == QUIREFOLD_FLIP_LONG ? duplex_flip::long_edge : duplex_flip::short_edge;
    opt.cover = o.cover != 0;
    std::string why;
    if (!parse_page_ranges(o.pages ? o.pages : "", opt.pages, why)) return bad("pages", why);
    if (!take_lengths({{"margin", o.margin, &opt.margin},
                       {"gutter", o.gutter, &opt.gutter},
                       {"creep", o.creep, &opt.creep}},
                      bad))
        return false;
    switch (o.scale) {
    case QUIREFOLD_SCALE_FIT:
        opt.scale = scale_mode::fit;
        break;
    case QUIREFOLD_SCALE_SHRINK:
        opt.scale = scale_mode::shrink;
        break;
    case QUIREFOLD_SCALE_NONE:
        opt.scale = scale_mode::none;
        break;
    default:
        return bad("scale", format("must be 0 (fit), 1 (shrink) or 2 (none) (got %d)", o.scale));
    }
    opt.fold_marks = o.fold_marks != 0;
    opt.compress = o.compress != 0;
    if (o.annotations != QUIREFOLD_ANNOTATIONS_PRINT && o.annotations != QUIREFOLD_ANNOTATIONS_NONE)
        return bad("annotations", format("must be 0 (print) or 1 (none) (got %d)", o.annotations));
    opt.annotations = o.annotations == QUIREFOLD_ANNOTATIONS_PRINT;
    return check_book_options(o, opt, bad);
}

quirefold_impose_slot slot_record(const impose_plan& plan, const slot_plan& s) {
    quirefold_impose_slot r{};
    r.page = s.page > 0 ? s.page : 0;
    if (r.page == 0) return r;
    const cell_placement& at = placement_of(plan.placements, s);
    r.scale = at.scale;
    r.x = at.box.x, r.y = at.box.y, r.width = at.box.w, r.height = at.box.h;
    r.turn = s.turn;
    r.clipped = at.clipped ? 1 : 0;
    return r;
}

quirefold_impose_side side_record(const impose_plan& plan, const side_plan& s) {
    // Layouts of two cells a side fill left and right; the others have only cells.
    const std::span<const slot_plan> cells = cells_of(plan, s);
    if (cells.size() != 2) return {quirefold_impose_slot{}, quirefold_impose_slot{}, s.turned};
    return {slot_record(plan, cells[0]), slot_record(plan, cells[1]), s.turned ? 1 : 0};
}

void fill_plan(const impose_plan& plan, result_store& store, quirefold_impose_result& r) {
    store.sheet_name = plan.sheet.name;
    store.plan.reserve(plan.sheets.size());
    for (const sheet_plan& sh : plan.sheets)
        store.plan.push_back({sh.signature + 1, sh.sheet_in_signature + 1,
                              side_record(plan, sh.front), side_record(plan, sh.back)});
    store.warnings = plan.warnings;
    for (const std::string& w : store.warnings) store.warning_ptrs.push_back(w.c_str());

    r.sheet_name = store.sheet_name.c_str();
    r.sheet_width = plan.sheet.w;
    r.sheet_height = plan.sheet.h;
    r.input_pages = plan.input_pages;
    r.pages = plan.placed_pages;
    r.sheets = static_cast<int>(plan.sheets.size());
    r.sides = 2 * r.sheets;
    r.blanks = plan.blanks;
    r.signatures = plan.signatures;
    r.warning_count = static_cast<int>(store.warning_ptrs.size());
    r.warnings = store.warning_ptrs.empty() ? nullptr : store.warning_ptrs.data();
    r.plan = store.plan.empty() ? nullptr : store.plan.data();
    // The fields since 0.3, for records that have them.
    if (!has_field(r, r.folds)) return;
    store.layout = layout_id(plan.kind);
    store.instructions = plan.instructions;
    store.cells.reserve(plan.sheets.size() * 2 *
                        static_cast<std::size_t>(plan.columns * plan.rows));
    for (const sheet_plan& sh : plan.sheets)
        for (const side_plan* side : {&sh.front, &sh.back})
            for (const slot_plan& cell : cells_of(plan, *side))
                store.cells.push_back(slot_record(plan, cell));
    for (const fold_step& f : plan.folds) store.fold_lines.push_back(f.at);
    for (std::size_t i = 0; i < plan.folds.size(); ++i) {
        const fold_step& f = plan.folds[i];
        store.folds.push_back({f.vertical ? 1 : 0,
                               !f.vertical     ? "top"
                               : f.right_under ? "right"
                                               : "left",
                               static_cast<int>(store.fold_lines[i].size()),
                               store.fold_lines[i].data()});
    }
    r.layout = store.layout.c_str();
    r.columns = plan.columns;
    r.rows = plan.rows;
    r.cells = store.cells.empty() ? nullptr : store.cells.data();
    r.instructions = store.instructions.c_str();
    r.output_sides = static_cast<int>(plan.output_sides.size());
    r.fold_count = static_cast<int>(store.folds.size());
    r.folds = store.folds.empty() ? nullptr : store.folds.data();
}

// Name of an input in messages.
const char* input_name(const quirefold_impose_input& in) {
    if (in.path) return in.path;
    return in.name ? in.name : "(input in memory)";
}

int run(const quirefold_impose_input* input, const char* out_path, bool make,
        const quirefold_impose_options* options, quirefold_impose_result* result,
        quirefold_impose_keeper* keeper = nullptr) {
    if (!result || result->size < result_v1_size) return QUIREFOLD_IMPOSE_BAD_OPTION;
    quirefold_impose_result_free(result);
    quirefold_impose_result& r = *result;
    r.message = "";
    r.option = "";
    r.sheet_name = "";
    r.plan_json = "";

    result_store* store = nullptr;
    try {
        store = new result_store;
        r.internal = store;
    } catch (...) {
        r.status = QUIREFOLD_IMPOSE_FAILED;
        r.message = "out of memory";
        return r.status;
    }
    auto finish = [&](int status) {
        r.status = status;
        r.message = store->message.c_str();
        r.option = store->option.c_str();
        return status;
    };

    try {
        error_scope scope(store->message);
        layout_options opt;
        option_error bad;
        const bool input_ok = input && (input->path || input->data || input->size == 0);
        if (!input_ok) bad = {"input", "input: give a path, or data and its size"};
        if (!input_ok || !check_options(options, opt, bad)) {
            store->message = bad.message;
            store->option = bad.option;
            return finish(QUIREFOLD_IMPOSE_BAD_OPTION);
        }

        // One pool for the whole call: it reads a large file, its annotations and its content,
        // and compresses the booklet's streams. Its helpers start with the first work worth
        // them, so a small document is made on the calling thread alone.
        workers pool(worker_count(opt.threads));
        doc own;
        const doc* source = &own;
        if (keeper && input->path) {
            source = kept_document(*keeper, input->path, pool);
            if (!source) return finish(QUIREFOLD_IMPOSE_FAILED);
        } else if (input->path ? doc_load(input->path, own, true, &pool) != 0
                               // Read where the caller holds it: the call ends before the
                               // caller's memory can.
                               : doc_load_memory(static_cast<const std::uint8_t*>(input->data),
                                                 input->size, input_name(*input), own,
                                                 &pool) != 0) {
            return finish(QUIREFOLD_IMPOSE_FAILED);
        }
        const doc& d = *source;

        impose_plan plan;
        const plan_status planned = plan_imposition(d, opt, plan, &pool);
        if (planned != plan_status::ok) {
            if (planned == plan_status::bad_option) store->option = plan.bad_option;
            return finish(planned == plan_status::bad_option ? QUIREFOLD_IMPOSE_BAD_OPTION
                                                             : QUIREFOLD_IMPOSE_FAILED);
        }
        // The plan as text comes last, the input already let go (unless a keeper keeps it):
        // for a long document it is tens of megabytes that need not stand beside the input and
        // the output being built.
        auto succeed = [&] {
            doc_free(own);
            store->plan_json = plan_json(plan);
            r.plan_json = store->plan_json.c_str();
            store->message.clear();
            return finish(QUIREFOLD_IMPOSE_OK);
        };
        if (!make) {
            fill_plan(plan, *store, r);
            return succeed();
        }
        // Pages whose content does not decode are named in a warning, or fail the call. The
        // check reads the document only: with threads it runs beside the building, and its
        // verdict comes first, as if it had run before.
        const std::vector<std::uint8_t> placed = pages_on_output_sides(plan, d.pages.size());
        std::vector<std::uint8_t> health;
        job_group checking;
        check_content_beside(d, placed, health, &pool, checking);
        const char* name = out_path ? out_path : "(output in memory)";
        const bool built = build_booklet(d, plan, name, store->output, &pool);
        if (!pool.wait(checking)) throw std::bad_alloc();
        if (!content_verdict(health, input_name(*input), plan.warnings)) {
            buf_release(store->output);
            return finish(QUIREFOLD_IMPOSE_FAILED);
        }
        bool written = built;
        if (built && out_path) {
            const bytes content(store->output.data, static_cast<std::size_t>(store->output.len));
            written = write_output(content, out_path, true, &d) != 0;
            buf_release(store->output);
        }
        // The plan's records after the output file is written and let go: for a long document
        // they are megabytes that need not stand beside it.
        fill_plan(plan, *store, r);
        if (!written) return finish(QUIREFOLD_IMPOSE_FAILED);
        if (!out_path) {
            r.output = store->output.data;
            r.output_size = static_cast<std::size_t>(store->output.len);
        }
        return succeed();
    } catch (...) {
        // std::bad_alloc is the only exception the engine lets through.
        store->message = "out of memory";
        store->option.clear();
        return finish(QUIREFOLD_IMPOSE_FAILED);
    }
}

} // namespace

extern "C" {

QUIREFOLD_IMPOSE_API void quirefold_impose_options_init_size(quirefold_impose_options* options,
                                                             size_t size) {
    if (!options || size < sizeof(std::size_t)) return;
    quirefold_impose_options o;
    std::memset(&o, 0, sizeof o);
    o.binding = QUIREFOLD_BINDING_LEFT;
    o.flip = QUIREFOLD_FLIP_SHORT;
    o.scale = QUIREFOLD_SCALE_FIT;
    o.compress = 1;
    o.annotations = QUIREFOLD_ANNOTATIONS_PRINT;
    o.fold = QUIREFOLD_FOLD_FOLIO;
    o.sewing_stations = 3;
    o.sides = QUIREFOLD_SIDES_ALL;
    // A record larger than ours (a newer header) gets zeros past what we know.
    const std::size_t known = size < sizeof o ? size : sizeof o;
    o.size = size;
    std::memset(options, 0, size);
    std::memcpy(options, &o, known);
}

QUIREFOLD_IMPOSE_API void quirefold_impose_result_init_size(quirefold_impose_result* result,
                                                            size_t size) {
    if (!result || size < sizeof(std::size_t)) return;
    quirefold_impose_result r;
    std::memset(&r, 0, sizeof r);
    r.message = "";
    r.option = "";
    r.sheet_name = "";
    r.plan_json = "";
    r.layout = "";
    r.instructions = "";
    const std::size_t known = size < sizeof r ? size : sizeof r;
    r.size = size;
    std::memset(result, 0, size);
    std::memcpy(result, &r, known);
}

// The records of version 0.2, for programs built against it.
constexpr std::size_t options_v02_size = offsetof(quirefold_impose_options, fold);

QUIREFOLD_IMPOSE_API void(quirefold_impose_options_init)(quirefold_impose_options* options) {
    quirefold_impose_options_init_size(options, options_v02_size);
}

QUIREFOLD_IMPOSE_API void(quirefold_impose_result_init)(quirefold_impose_result* result) {
    quirefold_impose_result_init_size(result, result_v1_size);
}

QUIREFOLD_IMPOSE_API void quirefold_impose_result_free(quirefold_impose_result* result) {
    if (!result || result->size < result_v1_size) return;
    delete static_cast<result_store*>(result->internal);
    quirefold_impose_result_init_size(result, result->size);
}

QUIREFOLD_IMPOSE_API int quirefold_impose(const quirefold_impose_input* input, const char* out_path,
                                          const quirefold_impose_options* options,
                                          quirefold_impose_result* result) {
    return run(input, out_path, true, options, result);
}

QUIREFOLD_IMPOSE_API int quirefold_impose_plan(const quirefold_impose_input* input,
                                               const quirefold_impose_options* options,
                                               quirefold_impose_result* result) {
    return run(input, nullptr, false, options, result);
}

} // extern "C"

quirefold_impose_keeper* quirefold_impose_keeper_new() {
    return new (std::nothrow) quirefold_impose_keeper;
}

void quirefold_impose_keeper_free(quirefold_impose_keeper* keeper) {
    delete keeper;
}

int quirefold_impose_kept(quirefold_impose_keeper* keeper, const quirefold_impose_input* input,
                          const char* out_path, const quirefold_impose_options* options,
                          quirefold_impose_result* result) {
    return run(input, out_path, true, options, result, keeper);
}

int quirefold_impose_plan_kept(quirefold_impose_keeper* keeper, const quirefold_impose_input* input,
                               const quirefold_impose_options* options,
                               quirefold_impose_result* result) {
    return run(input, nullptr, false, options, result, keeper);
}

extern "C" {

QUIREFOLD_IMPOSE_API int quirefold_impose_parse_length(const char* text, double* points) {
    if (!text || !points) return 0;
    const std::optional<double> v = parse_length(text);
    if (!v) return 0;
    *points = *v;
    return 1;
}

QUIREFOLD_IMPOSE_API const char* quirefold_impose_version(void) {
    return QUIREFOLD_IMPOSE_VERSION;
}

} // extern "C"
