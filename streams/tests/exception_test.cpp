// VqStreamException owns its message: copies never share it.
#include "streams/Stream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(VqStreamException, CodeAloneHasNoMessage) {
    VqStreamException e(4);
    EXPECT_EQ(e.GetCode(), 4);
    EXPECT_EQ(e.GetMessageText(), nullptr);
    VqStreamException absent(7, nullptr);
    EXPECT_EQ(absent.GetCode(), 7);
    EXPECT_EQ(absent.GetMessageText(), nullptr);
}

TEST(VqStreamException, KeepsItsOwnCopyOfTheText) {
    char* text = new char[16];
    std::strcpy(text, "C:\\x\\file");
    VqStreamException e(7, text);
    EXPECT_NE(e.GetMessageText(), text);
    text[0] = 'D';
    delete[] text;
    EXPECT_STREQ(e.GetMessageText(), "C:\\x\\file");
}

TEST(VqStreamException, CopiesAndAssignmentsDuplicateTheText) {
    auto* original = new VqStreamException(-11, "Zlib-Fehler");
    VqStreamException copy(*original);
    VqStreamException assigned(1);
    assigned = *original;
    delete original;   // each frees only its own text (ASan would see a double free)
    EXPECT_EQ(copy.GetCode(), -11);
    EXPECT_STREQ(copy.GetMessageText(), "Zlib-Fehler");
    EXPECT_EQ(assigned.GetCode(), -11);
    EXPECT_STREQ(assigned.GetMessageText(), "Zlib-Fehler");
    EXPECT_NE(copy.GetMessageText(), assigned.GetMessageText());

    VqStreamException& self = assigned;
    assigned = self;
    EXPECT_STREQ(assigned.GetMessageText(), "Zlib-Fehler");

    assigned = VqStreamException(2);   // a message is dropped when the source has none
    EXPECT_EQ(assigned.GetCode(), 2);
    EXPECT_EQ(assigned.GetMessageText(), nullptr);
    VqStreamException copyOfNone(assigned);
    EXPECT_EQ(copyOfNone.GetMessageText(), nullptr);
}

}  // namespace
