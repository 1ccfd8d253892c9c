// The list that records what the launcher created: order from both ends, in
// both directions, as the clean-up walks it.
#include "launcher/pathlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests PathList as an ordered list of VqString paths. Forward and Backward flatten it through its
// forward and reverse iterators into std::string vectors, so each case checks both walks against
// one expected order. Cases add at either end, including the same path twice, and the list must
// keep every entry, with front and back matching the ends of the forward order. Other tests cover
// the empty list, and clear followed by reuse.
std::vector<std::string> Forward(const PathList& list) {
    std::vector<std::string> out;
    for (const VqString& s : list) out.push_back(static_cast<const char*>(s));
    return out;
}

// Walks from rbegin to rend. For the adds m (back), l (front), n (back), k (front), it yields n,
// m, l, k.
std::vector<std::string> Backward(const PathList& list) {
    std::vector<std::string> out;
    for (auto it = list.rbegin(); it != list.rend(); ++it) out.push_back(static_cast<const char*>(*it));
    return out;
}

TEST(PathList, EmptyListHasNothingEitherWay) {
    PathList list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(list.begin() == list.end());
    EXPECT_TRUE(list.rbegin() == list.rend());
}

TEST(PathList, KeepsTheOrderOfBothEndsInBothDirections) {
    struct Case {
        const char* name;
        std::vector<std::pair<bool, const char*>> adds;   // true: push_front
        std::vector<std::string> forward;
    };
    const Case cases[] = {
        {"one at the front", {{true, "a"}}, {"a"}},
        {"one at the back", {{false, "a"}}, {"a"}},
        {"newest first", {{true, "C:\\T\\d"}, {true, "C:\\T\\d\\e"}, {true, "C:\\T\\d\\e\\f"}},
         {"C:\\T\\d\\e\\f", "C:\\T\\d\\e", "C:\\T\\d"}},
        {"creation order", {{false, "x"}, {false, "y"}, {false, "z"}}, {"x", "y", "z"}},
        {"both ends", {{false, "m"}, {true, "l"}, {false, "n"}, {true, "k"}}, {"k", "l", "m", "n"}},
        {"the same path twice", {{false, "p"}, {false, "p"}}, {"p", "p"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathList list;
        // Adds run in table order, so each push_front puts its path ahead of everything added
        // before it.
        for (const auto& add : c.adds) {
            if (add.first) list.push_front(VqString(add.second));
            else list.push_back(VqString(add.second));
        }
        EXPECT_FALSE(list.empty());
        EXPECT_EQ(list.size(), c.forward.size());
        EXPECT_EQ(Forward(list), c.forward);
        // The expected backward walk is the forward column reversed, so one table column checks
        // both directions.
        std::vector<std::string> backward(c.forward.rbegin(), c.forward.rend());
        EXPECT_EQ(Backward(list), backward);
        EXPECT_EQ(std::string(list.front()), c.forward.front());
        EXPECT_EQ(std::string(list.back()), c.forward.back());
    }
}

TEST(PathList, HoldsItsOwnReferenceToEachPath) {
    PathList list;
    {
        VqString path("C:\\TEMP\\OVGSetup7");
        list.push_back(path);
        // Reassigning the local before it leaves scope shows that later changes to the caller's
        // VqString do not reach the stored entry.
        path = "changed";
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list.front(), "C:\\TEMP\\OVGSetup7");
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.begin() == list.end());
    // A cleared list must accept entries again, and the reverse walk must see only the new one.
    list.push_front(VqString("again"));
    EXPECT_EQ(Backward(list), std::vector<std::string>{"again"});
}

}  // namespace
