/*
 * Marks the pages that land on the booklet's output sides, checks whether each marked page's
 * content streams decode, and turns the results into a warning or a refusal. check_content_beside
 * fills one health byte per page, possibly from pool jobs. content_verdict must only read those
 * bytes after the caller has waited for the group. check_page_content runs both halves in turn
 * without a pool, so the work is finished before the verdict.
 */
#include "write/content_check.h"

#include <algorithm>

#include "base/error.h"
#include "base/workers.h"
#include "write/form.h"

namespace qf {

std::vector<std::uint8_t> pages_on_output_sides(const impose_plan& plan, std::size_t page_count) {
    std::vector<std::uint8_t> placed(page_count, 0);
    for (const std::int64_t side_index : plan.output_sides) {
        // Side indices alternate front and back within each sheet: index 5 is sheet 2 (5 / 2) and
        // its back (5 % 2 = 1).
        const auto sheet = static_cast<std::size_t>(side_index / 2);
        if (side_index < 0 || sheet >= plan.sheets.size()) continue;
        const side_plan& side = side_index % 2 ? plan.sheets[sheet].back : plan.sheets[sheet].front;
        // Page numbers are 1-based, so page 1 sets entry 0; numbers outside 1..page_count are
        // passed over.
        for (const slot_plan& sl : cells_of(plan, side))
            if (sl.page >= 1 && static_cast<std::uint64_t>(sl.page) <= page_count)
                placed[static_cast<std::size_t>(sl.page) - 1] = 1;
    }
    return placed;
}

std::string page_list_text(const std::vector<std::int32_t>& pages) {
    std::string text = pages.size() == 1 ? "page " : "pages ";
    for (std::size_t i = 0; i < pages.size();) {
        // Extends the run while each next number is one more: for 3, 7, 8, 9 the second run spans
        // 7 to 9, giving "pages 3, 7–9".
        std::size_t last = i;
        while (last + 1 < pages.size() && pages[last + 1] == pages[last] + 1) ++last;
        if (i > 0) text += ", ";
        text += std::to_string(pages[i]);
        if (last > i) text += "\u2013" + std::to_string(pages[last]);
        i = last + 1;
    }
    return text;
}

namespace {

// Bit flags sharing one health byte; a page with some streams that decode and some that do not
// holds both, 3.
constexpr std::uint8_t decodes = 1;
constexpr std::uint8_t damaged = 2;

// The health of the placed pages among from..to, into their entries of `health`.
void check_pages(const doc& d, const std::vector<std::uint8_t>& placed, std::size_t from,
                 std::size_t to, std::vector<std::uint8_t>& health) {
    // One memo for the whole range, so a stream shared by many pages in it is checked only once.
    content_memo memo;
    for (std::size_t i = from; i < to; ++i) {
        if (!placed[i]) continue;
        const obj* page = find_obj(d, d.pages[i].obj_num);
        if (!page) continue;
        const content_health h = page_content_health(d, *page, memo);
        health[i] =
            static_cast<std::uint8_t>((h.decodes ? decodes : 0) | (h.damaged ? damaged : 0));
    }
}

// Fewer placed pages than this are checked at once: that takes less time than a thread.
constexpr std::ptrdiff_t pages_worth_a_thread = 32;
// The fewest pages of one job.
constexpr std::size_t pages_per_job = 64;

} // namespace

void check_content_beside(const doc& d, const std::vector<std::uint8_t>& placed,
                          std::vector<std::uint8_t>& health, workers* pool, job_group& group) {
    // Bounded by both sizes so that d.pages is never indexed past its end, while health still
    // covers every entry of placed.
    const std::size_t pages = std::min(placed.size(), d.pages.size());
    health.assign(placed.size(), 0);
    if (!pool || pool->threads() == 1 ||
        std::count(placed.begin(), placed.end(), 1) < pages_worth_a_thread) {
        check_pages(d, placed, 0, pages, health);
        return;
    }
    // A few jobs per thread, so that the threads share the work evenly.
    pool->submit_pieces(group, pages, pool->piece_size(pages, pages_per_job, 4),
                        [&d, &placed, &health](std::size_t from, std::size_t to) {
                            // Each call writes only the entries from..to of health.
                            check_pages(d, placed, from, to, health);
                        });
}

bool content_verdict(const std::vector<std::uint8_t>& health, const char* in_name,
                     std::vector<std::string>& warnings) {
    std::vector<std::int32_t> damaged_pages;
    bool any_decodes = false;
    for (std::size_t i = 0; i < health.size(); ++i) {
        any_decodes = any_decodes || (health[i] & decodes);
        if (health[i] & damaged) damaged_pages.push_back(static_cast<std::int32_t>(i + 1));
    }
    // No damaged page, including pages with no content at all, passes without a warning.
    if (damaged_pages.empty()) return true;
    // Refused only when pages are damaged and no page decodes; otherwise the damaged pages are
    // named in a warning.
    if (!any_decodes) {
        set_error("page content could not be decoded: the file is damaged or encrypted: %s",
                  in_name);
        return false;
    }
    warnings.push_back("page content could not be decoded: " + page_list_text(damaged_pages));
    return true;
}

bool check_page_content(const doc& d, const std::vector<std::uint8_t>& placed, const char* in_name,
                        std::vector<std::string>& warnings) {
    std::vector<std::uint8_t> health;
    job_group checking;
    // With no pool the check runs before this call returns, so the group needs no wait.
    check_content_beside(d, placed, health, nullptr, checking);
    return content_verdict(health, in_name, warnings);
}

} // namespace qf
