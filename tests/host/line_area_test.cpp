// A line's module area: zero-filled pages of its own that keep what was
// written across growth, read zero past a shrink, and go back to the kernel
// when cleared.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "server/core/line_area.h"

namespace {

using murm::host::detail::LineArea;

// Pages of the area the kernel holds in memory.
std::size_t resident_pages(const LineArea& a) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t pages = (a.size() + page - 1) / page;
    std::vector<unsigned char> in(pages);
    EXPECT_EQ(::mincore(const_cast<unsigned char*>(a.data()), pages * page, in.data()), 0);
    std::size_t n = 0;
    for (unsigned char v : in) n += v & 1;
    return n;
}

bool all_zero(const LineArea& a, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (a.data()[i] != 0) return false;
    return true;
}

TEST(LineArea, GrowsKeepingItsBytesAndShowsZerosPastAShrink) {
    struct Case {
        std::size_t first, second, third;  // sizes in turn; bytes written after the first
    };
    for (const Case c : {Case{300, 13636, 13636}, Case{13636, 100, 13636}, Case{1, 5000, 20000},
                         Case{4096, 4097, 4096}}) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second << " " << c.third);
        LineArea a;
        a.resize(c.first);
        ASSERT_EQ(a.size(), c.first);
        ASSERT_TRUE(all_zero(a, 0, c.first));
        std::memset(a.data(), 0x5A, c.first);
        a.resize(c.second);
        const std::size_t kept = std::min(c.first, c.second);
        for (std::size_t i = 0; i < kept; ++i) ASSERT_EQ(a.data()[i], 0x5A) << i;
        EXPECT_TRUE(all_zero(a, kept, c.second));
        a.resize(c.third);
        const std::size_t still = std::min(kept, c.third);
        for (std::size_t i = 0; i < still; ++i) ASSERT_EQ(a.data()[i], 0x5A) << i;
        EXPECT_TRUE(all_zero(a, still, c.third)) << "bytes cut off by a shrink came back";
    }
}

TEST(LineArea, ClearingReadsZeroAndHandsThePagesBack) {
    LineArea a;
    a.resize(13636);
    EXPECT_EQ(resident_pages(a), 0u) << "an area nobody wrote takes no memory";
    std::memset(a.data(), 0xFF, 13636);
    EXPECT_EQ(resident_pages(a), 4u);
    unsigned char* at = a.data();
    a.assign_zero(13636);
    EXPECT_EQ(a.data(), at);  // the module's pointers stay good
    EXPECT_EQ(resident_pages(a), 0u);
    EXPECT_TRUE(all_zero(a, 0, 13636));

    // A copy has the bytes; a moved-from area is empty.
    a.data()[5000] = 7;
    const LineArea copy(a);
    EXPECT_EQ(copy.size(), 13636u);
    EXPECT_EQ(copy.data()[5000], 7);
    LineArea moved(std::move(a));
    EXPECT_EQ(moved.data()[5000], 7);
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the state after a move is defined
}

}  // namespace
