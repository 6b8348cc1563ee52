// Late arrays: whichever of their tasks threads take, in whatever order, and wherever a fill finds
// its array taken by another, each array is put in place whole, zero-filled, with its group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "spectral/detail/Memory.hpp"
#include "spectral/detail/Parallel.hpp"

namespace zembrol::spectral::detail {
namespace {

bool AllZeros(const std::vector<double>& a, std::size_t n) {
    return a.size() == n && std::all_of(a.begin(), a.end(), [](double x) { return x == 0.0; });
}

TEST(LateArraysTest, EveryArrayIsPutInPlaceWholeAndZeroWithItsGroup) {
    // Sizes off the megabyte of a fill task and off the pages; the targets hold other values.
    const std::size_t sizes[] = {(3 << 17) + 5, 1 << 18, (1 << 16) + 1, (5 << 17) - 3};
    enum class Taken { None, InOrder, Backwards, OnThePool, HalfOnThePool };
    for (const Taken taken :
         {Taken::None, Taken::InOrder, Taken::Backwards, Taken::OnThePool, Taken::HalfOnThePool}) {
        std::vector<std::vector<double>> targets(4, std::vector<double>(1000, 7.0));
        std::vector<double> pages(1 << 17, 3.0);
        LateArrays late;
        late.Add(targets[0], sizes[0]);
        late.Add(targets[1], sizes[1]);
        late.EndGroup();
        late.AddPages(pages.data(), pages.size() * sizeof(double));
        late.Add(targets[2], sizes[2]);
        late.Add(targets[3], sizes[3]);
        late.EndGroup();
        std::vector<std::size_t> tasks;
        if (taken != Taken::None)
            for (std::size_t t = late.TakeTask(); t < late.Tasks(); t = late.TakeTask()) tasks.push_back(t);
        if (taken == Taken::HalfOnThePool) tasks.resize(tasks.size() / 2);
        if (taken == Taken::InOrder)
            for (std::size_t t : tasks) late.Run(t);
        if (taken == Taken::Backwards)
            for (auto t = tasks.rbegin(); t != tasks.rend(); ++t) late.Run(*t);
        if (taken == Taken::OnThePool || taken == Taken::HalfOnThePool)
            ParallelFor(tasks.size(), 1, [&](std::size_t b, std::size_t e) {
                for (std::size_t i = b; i < e; ++i) late.Run(tasks[i]);
            });

        late.InstallFor({&targets[1]});
        EXPECT_TRUE(AllZeros(targets[0], sizes[0])) << static_cast<int>(taken);
        EXPECT_TRUE(AllZeros(targets[1], sizes[1])) << static_cast<int>(taken);
        EXPECT_EQ(targets[2], std::vector<double>(1000, 7.0)) << static_cast<int>(taken);
        late.Install();
        for (std::size_t a = 0; a < 4; ++a) EXPECT_TRUE(AllZeros(targets[a], sizes[a])) << a;
        EXPECT_EQ(pages, std::vector<double>(1 << 17, 3.0));  // mapped, never written
    }
}

}  // namespace
}  // namespace zembrol::spectral::detail
