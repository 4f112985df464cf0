// Cost of the imposition options: the planner alone and planner plus writer (the booklet built
// in memory) on synthetic documents of 10,000 and 100,000 pages, with the default options and
// with every option at once, as folio (layout 0) and sextodecimo (layout 3). Not part of the
// test suite.
#include <benchmark/benchmark.h>

#include <map>

#include "base/outbuf.h"
#include "bench_docs.h"
#include "layout/impose.h"
#include "pdf/doc.h"
#include "pdf/load.h"
#include "write/writer.h"

namespace {

// Each synthetic size is loaded once and kept in a static map for the process, so loading is never
// timed and both benchmarks share the same documents.
const qf::doc& document(int pages) {
    static std::map<int, qf::doc> loaded;
    auto it = loaded.find(pages);
    if (it == loaded.end()) {
        it = loaded.emplace(pages, qf::doc{}).first;
        qf::doc_load_bytes(qfb::synthetic(pages), "bench.pdf", it->second);
    }
    return it->second;
}

// kind is the layout argument (0 or 3 as registered); with all_options false only kind differs
// from the default layout_options.
qf::layout_options layout(bool all_options, std::int64_t kind) {
    qf::layout_options opt;
    opt.kind = static_cast<qf::layout_kind>(kind);
    if (!all_options) return opt;
    opt.signature = 4;
    opt.binding = qf::binding_edge::right;
    opt.flip = qf::duplex_flip::long_edge;
    opt.cover = true;
    std::string why;
    qf::parse_page_ranges("z-1", opt.pages, why);
    opt.margin = 20;
    opt.gutter = 14;
    opt.creep = 3;
    opt.scale = qf::scale_mode::shrink;
    opt.fold_marks = true;
    opt.annotations = true;
    opt.spine_margin = 10;
    opt.head_margin = 8;
    opt.marks = qf::mark_fold | qf::mark_crop | qf::mark_collation | qf::mark_sewing;
    return opt;
}

// Times the planner alone: the plan is rebuilt each iteration, and DoNotOptimize on its sheets
// keeps the work from being dropped.
void BM_Plan(benchmark::State& state) {
    const qf::doc& d = document(static_cast<int>(state.range(0)));
    const qf::layout_options opt = layout(state.range(1) != 0, state.range(2));
    for (auto _ : state) {
        qf::impose_plan plan;
        if (qf::plan_imposition(d, opt, plan) != qf::plan_status::ok) {
            state.SkipWithError("plan failed");
            break;
        }
        benchmark::DoNotOptimize(plan.sheets.data());
    }
}
// ArgsProduct gives 2 × 2 × 2 = 8 cases: 10,000 or 100,000 pages, options off or on, layout 0 or
// 3.
BENCHMARK(BM_Plan)
    ->ArgNames({"pages", "options", "layout"})
    ->ArgsProduct({{10000, 100000}, {0, 1}, {0, 3}})
    ->Unit(benchmark::kMillisecond);

// Same cases as BM_Plan with the booklet also written to a memory buffer, so the difference from
// BM_Plan is the writer's cost.
void BM_PlanAndWrite(benchmark::State& state) {
    const qf::doc& d = document(static_cast<int>(state.range(0)));
    const qf::layout_options opt = layout(state.range(1) != 0, state.range(2));
    for (auto _ : state) {
        qf::impose_plan plan;
        qf::buf out;
        if (qf::plan_imposition(d, opt, plan) != qf::plan_status::ok ||
            !qf::build_booklet(d, plan, "bench.pdf", out)) {
            state.SkipWithError("booklet failed");
            break;
        }
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_PlanAndWrite)
    ->ArgNames({"pages", "options", "layout"})
    ->ArgsProduct({{10000, 100000}, {0, 1}, {0, 3}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
