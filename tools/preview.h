// A picture of a plan as SVG: every sheet side as its grid of cells with their page numbers
// (upside down where the page is turned, blank cells greyed), the fold lines or the cut lines
// of n-up and cut-and-stack sheets; sheets grouped by signature. On each signature's first
// sheet the folds are numbered in fold order with the half that goes under, the sides named.
#pragma once

#include <string>

#include "quirefold_impose.h"

std::string plan_svg(const quirefold_impose_result& result);
