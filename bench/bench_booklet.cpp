// Time of a whole booklet: loading a document and building the booklet file (written to
// /dev/null). Not part of the test suite.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_docs.h"
#include "pdf/doc.h"
#include "pdf/load.h"
#include "write/writer.h"

namespace {

// Reads the fixture from the QF_BENCH_FIXTURES directory as raw bytes; a file that cannot be
// opened yields an empty vector.
std::vector<std::uint8_t> read_fixture(const std::string& name) {
    std::ifstream f(std::string(QF_BENCH_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Each iteration loads a fresh qf::doc from the same bytes and writes the whole booklet, so
// loading and writing are timed together; the first failure marks the benchmark as errored and
// ends the loop.
void run_booklet(benchmark::State& state, const std::vector<std::uint8_t>& input) {
    for (auto _ : state) {
        qf::doc d;
        if (qf::doc_load_bytes(input, "bench.pdf", d) != 0 ||
            !qf::booklet_doc(d, "/dev/null", -1)) {
            state.SkipWithError("booklet failed");
            break;
        }
    }
    // Throughput counts input bytes per iteration: 20 iterations of a 1,000,000-byte file report
    // 20,000,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input.size()));
}

void BM_Fixture(benchmark::State& state, const char* name) {
    // The fixture is read once per benchmark, outside the timed loop.
    run_booklet(state, read_fixture(name));
}
BENCHMARK_CAPTURE(BM_Fixture, pages500, "pages500.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Fixture, groff_gs, "groff_gs.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Fixture, groff_gs_objstm, "groff_gs_objstm.pdf")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Fixture, images, "images.pdf")->Unit(benchmark::kMillisecond);

void BM_Synthetic(benchmark::State& state) {
    // range(0) is the page count of the synthetic document: 100, 1000 or 10000, as registered
    // below.
    run_booklet(state, qfb::synthetic(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Synthetic)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
