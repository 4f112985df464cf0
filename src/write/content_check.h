// Pages whose content cannot be decoded (damaged or encrypted data) are never carried into a
// booklet silently: they are named in a warning, and a document none of whose placed pages
// decodes is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "pdf/doc.h"

namespace qf {

class workers;
struct job_group;

// Checks the content of the pages `placed` marks (by page index, as placed_pages gives) and
// adds "page content could not be decoded: pages 3, 7–9" to `warnings` when some do not
// decode. False after setting "page content could not be decoded: the file is damaged or
// encrypted: <in_name>" when pages have content and none of it decodes.
bool check_page_content(const doc& d, const std::vector<std::uint8_t>& placed, const char* in_name,
                        std::vector<std::string>& warnings);

// The two halves of check_page_content. The first reads the document only, and sets no
// message: it runs in jobs of the pool beside the caller (without a pool, with one thread or
// for few pages, now). By page index, into `health` (sized here): for each placed page,
// whether some of its content decodes (1) and whether some does not (2). Wait for `group`
// before reading it; `placed` and `health` must outlive the jobs.
void check_content_beside(const doc& d, const std::vector<std::uint8_t>& placed,
                          std::vector<std::uint8_t>& health, workers* pool, job_group& group);
bool content_verdict(const std::vector<std::uint8_t>& health, const char* in_name,
                     std::vector<std::string>& warnings);

// By page index (page number - 1): 1 for the pages on the sides the booklet holds (all sides,
// or the fronts or backs alone), 0 for the rest.
std::vector<std::uint8_t> pages_on_output_sides(const impose_plan& plan, std::size_t page_count);

// "page 3", or "pages 3, 7–9" (runs joined by an en dash) for page numbers in ascending order.
std::string page_list_text(const std::vector<std::int32_t>& pages);

} // namespace qf
