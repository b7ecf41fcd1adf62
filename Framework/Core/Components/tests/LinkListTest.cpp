#include "Framework/Core/Components/LinkList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using kq::LinkList;

namespace {

std::vector<int*> contents(const LinkList<int>& list)
{
    return std::vector<int*>(list.begin(), list.end());
}

// Lists grown to each length around the inline place and the first spills,
// then thinned out, keep their links in order.
TEST(LinkList, KeepsOrderThroughGrowthRemovalAndSwap)
{
    int targets[6];
    for (size_t length = 0; length <= 6; ++length) {
        LinkList<int> list;
        std::vector<int*> expected;
        for (size_t index = 0; index < length; ++index) {
            list.push_back(&targets[index]);
            expected.push_back(&targets[index]);
        }
        EXPECT_EQ(contents(list), expected) << length;
        EXPECT_EQ(list.size(), length);
        EXPECT_EQ(list.empty(), length == 0);

        // Every even target goes, as the connectors remove a link.
        auto even = [&](int* link) { return (link - targets) % 2 == 0; };
        list.erase(std::remove_if(list.begin(), list.end(), even), list.end());
        expected.erase(std::remove_if(expected.begin(), expected.end(), even), expected.end());
        EXPECT_EQ(contents(list), expected) << length;

        LinkList<int> other;
        other.push_back(&targets[0]);
        other.swap(list);
        EXPECT_EQ(contents(other), expected) << length;
        EXPECT_EQ(contents(list), std::vector<int*>{&targets[0]}) << length;
        list.push_back(&targets[5]);
        EXPECT_EQ(contents(list), (std::vector<int*>{&targets[0], &targets[5]})) << length;
        other.clear();
        EXPECT_TRUE(other.empty());
        other.push_back(&targets[3]);
        EXPECT_EQ(other[0], &targets[3]);
    }
}

} // namespace
