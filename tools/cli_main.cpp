// The quirefold executable: the tool's code behind a process's main.
#include "quirefold_cli.h"

int main(int argc, char** argv) { return quirefold_cli_main(argc, argv); }
