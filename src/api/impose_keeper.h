// The imposition interface's calls with the input file kept loaded between them, for a host that
// plans one document again and again as options change (the web page's engine). Not exported:
// the libraries' export maps leave these out; hosts built with the engine's objects call them.
#pragma once

#include "quirefold_impose.h"

// The last input file read through it: its path, what stat said of it before it was read,
// and the loaded document.
struct quirefold_impose_keeper;

// A keeper holding nothing; null when memory is short. One call at a time may use it.
quirefold_impose_keeper* quirefold_impose_keeper_new();
void quirefold_impose_keeper_free(quirefold_impose_keeper* keeper);

// quirefold_impose() and quirefold_impose_plan(), with the same results and messages. An input
// file whose path, device, inode, size and modification time are those of the kept one is not
// read again; any other file replaces it in the keeper once it has loaded. Input from memory
// is read every time and not kept.
int quirefold_impose_kept(quirefold_impose_keeper* keeper, const quirefold_impose_input* input,
                          const char* out_path, const quirefold_impose_options* options,
                          quirefold_impose_result* result);
int quirefold_impose_plan_kept(quirefold_impose_keeper* keeper,
                               const quirefold_impose_input* input,
                               const quirefold_impose_options* options,
                               quirefold_impose_result* result);
