// The command-line tool as a function, so that other hosts (the web page's engine) run the very
// same code with an argument vector of their own.
#pragma once

// Runs the tool as if started with argv; returns its exit status (0 success, 1 the job failed,
// 2 bad usage). Messages go to standard error, the summary, plan or count to standard output.
int quirefold_cli_main(int argc, char** argv);
