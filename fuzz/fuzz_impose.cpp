// The imposition interface end to end: the first bytes of the input choose every option of the
// options record (sheet, signatures and signature lists, binding, flip, cover, page selection,
// margins, gutter, creep, scale, marks, compression, annotations, folds, flyleaves, edge
// margins, sewing stations, sides, reverse, n-up and cut-and-stack grids, progress), the rest
// is the PDF, made into a booklet in memory and planned again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "quirefold_impose.h"

namespace {

constexpr std::size_t option_bytes = 24;

template <typename T, std::size_t N>
const T& pick(const T (&values)[N], std::uint8_t byte) {
    return values[byte % N];
}

const char* const sheets[] = {nullptr,   "auto",      "a4",  "letter",      "a5",    "b4",
                              "tabloid", "300x200mm", "1x1", "14400x14400", "bogus", "0x5"};
const char* const selections[] = {nullptr, "",      "1",  "z-1", "r2-r1", "1-3,3,1",
                                  "2-z",   "1-999", "r9", "x",   ",",     "1,1,1,1,1"};
// Lengths from none through ordinary to ones that leave no room or are refused.
const double lengths[] = {0, 0.5, 12, 36, 100, 400, 5000, 14400, 20000, -1};
// Sheets per signature as lists, good and refused.
const char* const signature_lists[] = {nullptr, "",        "1",   "4,4,5", "2, 3", "1,1,1,1,1,1,1",
                                       "0",     "1000001", "3,x", "1,",    ",2",   "-1"};
const int flyleaves[] = {0, 0, 1, 2, 5, 1000, 1001, -1};
const int stations[] = {3, 1, 2, 5, 64, 0, 65, -3};
struct grid {
    int columns, rows;
};
// Mostly none, then ordinary grids, then refused ones.
const grid grids[] = {{0, 0}, {0, 0}, {0, 0}, {2, 1}, {1, 2}, {2, 2}, {3, 2},
                      {4, 4}, {1, 1}, {64, 64}, {65, 1}, {0, 2}, {-1, 3}};

void progress(void* user, long done, long total) {
    // Sheets are counted up to the total, never past it.
    if (done < 0 || total < 0 || done > total) std::abort();
    ++*static_cast<long*>(user);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < option_bytes) return 0;
    quirefold_impose_options o;
    quirefold_impose_options_init(&o);
    o.sheet = pick(sheets, data[0]);
    o.signature = data[1] % 8 == 7 ? -1 : data[1] % 8;
    o.binding = data[2] % 3; // 2 is refused
    o.flip = data[3] % 3;
    o.cover = data[4] & 1;
    o.pages = pick(selections, data[5]);
    o.margin = pick(lengths, data[6]);
    o.gutter = pick(lengths, data[7]);
    o.creep = pick(lengths, data[8]);
    o.scale = data[9] % 4; // 3 is refused
    o.fold_marks = data[10] & 1;
    o.compress = !(data[11] & 1);
    o.annotations = (data[11] >> 1) % 3; // 2 is refused
    o.fold = data[12] % 5;               // 4 is refused
    o.signatures = pick(signature_lists, data[13]);
    o.flyleaves = pick(flyleaves, data[14]);
    o.spine_margin = pick(lengths, data[15]);
    o.fore_edge_margin = pick(lengths, data[16]);
    o.head_margin = pick(lengths, data[17]);
    o.tail_margin = pick(lengths, data[18]);
    o.marks = data[19] % 18 - 1; // -1 and 16 are refused
    o.sewing_stations = pick(stations, data[20]);
    o.sides = data[21] % 4; // 3 is refused
    o.reverse = data[21] >> 7;
    const grid nup = pick(grids, data[22] & 0x7F);
    o.nup_columns = nup.columns, o.nup_rows = nup.rows;
    const grid cut = pick(grids, data[23]);
    o.cut_stack_columns = cut.columns, o.cut_stack_rows = cut.rows;
    // One thread: the fuzzer's process runs one input at a time.
    o.threads = 1;
    long progress_calls = 0;
    if (data[22] & 0x80) {
        o.progress = progress;
        o.progress_user = &progress_calls;
    }

    quirefold_impose_input input{nullptr, data + option_bytes, size - option_bytes, nullptr};
    quirefold_impose_result r;
    quirefold_impose_result_init(&r);
    const int status = quirefold_impose(&input, nullptr, &o, &r);
    // A booklet reported as made has bytes; a failure has a message.
    if (status == QUIREFOLD_IMPOSE_OK && (!r.output || r.output_size == 0)) std::abort();
    if (status != QUIREFOLD_IMPOSE_OK && (!r.message || !*r.message)) std::abort();
    // A bad option names it.
    if (status == QUIREFOLD_IMPOSE_BAD_OPTION && (!r.option || !*r.option)) std::abort();
    for (int i = 0; i < r.warning_count; ++i)
        if (!r.warnings || !r.warnings[i] || !*r.warnings[i]) std::abort();
    const int planned = quirefold_impose_plan(&input, &o, &r);
    if (planned != status && status != QUIREFOLD_IMPOSE_FAILED) std::abort();
    quirefold_impose_result_free(&r);
    return 0;
}
