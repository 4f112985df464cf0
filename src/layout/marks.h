// Marks printed on the sheets: fold and crop marks on every side, the collation block on the
// outside of each signature's spine and the sewing stations inside its centre spread.
#pragma once

#include <string>
#include <vector>

#include "layout/folding.h"
#include "layout/layout.h"

namespace qf {

// Fold marks (with plan.fold_marks) at both ends of every fold line, and crop marks (with the
// crop bit) in the sheet margin continuing the cells' edges; a warning when the margin leaves
// crop marks no room.
void add_sheet_marks(const impose_plan& plan, const layout_options& opt,
                     std::vector<mark_shape>& marks, std::vector<std::string>& warnings);

// A filled block across the spine fold at `spot`, one block lower for each signature before it.
void add_collation_mark(const impose_plan& plan, const layout_shape& shape, const spine_spot& spot,
                        std::int32_t signature, std::vector<mark_shape>& marks);

// Short strokes across the spine fold at `spot`, the sewing stations spaced evenly between the
// head and tail margins.
void add_sewing_marks(const impose_plan& plan, const layout_shape& shape, const layout_options& opt,
                      const spine_spot& spot, std::vector<mark_shape>& marks);

} // namespace qf
