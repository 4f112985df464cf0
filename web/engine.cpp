// The web page's entry into the engine: the command-line tool's own code, run with an argument
// vector the page's worker builds from its form, on files in the in-memory file system. What the
// tool prints reaches the worker line by line through the module's print and printErr.
#include <emscripten/emscripten.h>

#include <cstdio>

#include "quirefold_cli.h"

extern "C" EMSCRIPTEN_KEEPALIVE int quirefold_web_run(int argc, char** argv) {
    const int status = quirefold_cli_main(argc, argv);
    // The worker reads what was printed as soon as this returns.
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
