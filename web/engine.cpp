// The web page's entry into the engine: the command-line tool's own code, run with an argument
// vector the page's worker builds from its form, on files in the in-memory file system. What the
// tool prints reaches the worker through the module's standard output and error streams.
#include <emscripten/emscripten.h>

#include <cstdio>

#include "api/impose_keeper.h"
#include "quirefold_cli.h"

namespace {

// The page plans one document again and again as its options change, then makes its booklet:
// the document is read once and kept while its file is unchanged.
quirefold_impose_keeper* const keeper = quirefold_impose_keeper_new();

int impose_kept(const quirefold_impose_input* input, const char* out_path,
                const quirefold_impose_options* options, quirefold_impose_result* result) {
    return keeper ? quirefold_impose_kept(keeper, input, out_path, options, result)
                  : quirefold_impose(input, out_path, options, result);
}

int plan_kept(const quirefold_impose_input* input, const quirefold_impose_options* options,
              quirefold_impose_result* result) {
    return keeper ? quirefold_impose_plan_kept(keeper, input, options, result)
                  : quirefold_impose_plan(input, options, result);
}

} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE int quirefold_web_run(int argc, char** argv) {
    const int status = quirefold_cli_main(argc, argv, {impose_kept, plan_kept});
    // The worker reads what was printed as soon as this returns.
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
