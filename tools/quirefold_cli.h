// The command-line tool as a function, so that other hosts (the web page's engine) run the very
// same code with an argument vector of their own.
#pragma once

#include "quirefold_impose.h"

// The library calls the tool makes its booklet and its plan with. A host may give its own with
// the same results (the web page's engine keeps its document loaded between runs).
struct quirefold_cli_calls {
    decltype(&quirefold_impose) impose = &quirefold_impose;
    decltype(&quirefold_impose_plan) plan = &quirefold_impose_plan;
};

// Runs the tool as if started with argv; returns its exit status (0 success, 1 the job failed,
// 2 bad usage). Messages go to standard error, the summary, plan or count to standard output.
int quirefold_cli_main(int argc, char** argv, const quirefold_cli_calls& calls = {});
