// The object table's index by number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "pdf/doc.h"

namespace {

// Tables of every shape (in order, with or without repeats, reversed, random, repeated
// numbers, negative and huge ones): the index is the (number, table index) pairs sorted, and find_obj gives the first
// entry of a number in table order.
TEST(IndexObjects, OrdersEntriesAsSortingThePairsWould) {
    std::uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int round = 0; round < 200; ++round) {
        qf::doc d;
        const std::size_t n = round % 50 * 7;
        for (std::size_t i = 0; i < n; ++i) {
            qf::obj o;
            switch (round % 6) {
            case 0:
                o.num = static_cast<std::int32_t>(i);
                break;
            case 1:
                o.num = static_cast<std::int32_t>(n - i);
                break;
            case 2:
                o.num = static_cast<std::int32_t>(next() % 40);
                break;
            case 3:
                o.num = static_cast<std::int32_t>(next());
                break; // negative ones too
            case 4:
                o.num = static_cast<std::int32_t>(next() % 3 * 70000 + next() % 300);
                break;
            default:
                o.num = static_cast<std::int32_t>(i / 3); // ascending, each number three times
                break;
            }
            d.objects.push_back(o);
        }
        qf::index_objects(d);
        std::vector<std::pair<std::int32_t, std::int32_t>> want;
        for (std::size_t i = 0; i < n; ++i)
            want.emplace_back(d.objects[i].num, static_cast<std::int32_t>(i));
        std::sort(want.begin(), want.end());
        ASSERT_EQ(qf::objects_by_number(d), want) << "round " << round;
        for (std::size_t i = 0; i < n; ++i) {
            const qf::obj* found = qf::find_obj(d, d.objects[i].num);
            ASSERT_NE(found, nullptr);
            const auto first =
                std::find_if(d.objects.begin(), d.objects.end(),
                             [&](const qf::obj& o) { return o.num == d.objects[i].num; });
            EXPECT_EQ(found, &*first);
        }
    }
}

} // namespace
