// The string's layout is part of the exported ABI: one pointer, 12-byte header.
#include "strings/VqString.h"

#include <gtest/gtest.h>

TEST(VqStringLayout, ObjectIsOnePointerAndHeaderIsThreeInts) {
    EXPECT_EQ(sizeof(VqString), sizeof(void*));
    EXPECT_EQ(sizeof(VqStringData), 12u);
    EXPECT_EQ(offsetof(VqStringData, refCount), 0u);
    EXPECT_EQ(offsetof(VqStringData, dataLength), 4u);
    EXPECT_EQ(offsetof(VqStringData, allocLength), 8u);
}
