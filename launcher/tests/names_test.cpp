// Unique names and the runtime's pseudo-random generator behind them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "launcher/names.h"
#include "streams/tests/scratch.h"
#include "win.h"

namespace {

std::string S(const VqString& s) { return std::string(static_cast<const char*>(s), s.GetLength()); }

void Touch(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
    CloseHandle(h);
}

#ifndef _WIN32
// Must stay the first test of this program: it is the process's first call of
// MakeUniqueName, the one that starts the generator from the clock.
TEST(UniqueNames, FirstCallSeedsFromTheClock) {
    ScratchDir dir;
    stub::SetTime(0);
    Touch(dir / "0.bat");
    EXPECT_EQ(dir / "38.bat", S(MakeUniqueName((dir.Path() + "%d.bat").c_str())));
    // Later calls go on with the same sequence, whatever the clock says.
    stub::SetTime(777);
    EXPECT_EQ(dir / "7719.bat", S(MakeUniqueName((dir.Path() + "%d.bat").c_str())));
    stub::ResetBase();
}
#endif

TEST(UniqueNames, GeneratorIsTheWindowsRuntimes) {
    srand(0);
    EXPECT_EQ(38, rand());
    EXPECT_EQ(7719, rand());
    EXPECT_EQ(21238, rand());
    srand(1);
    EXPECT_EQ(41, rand());
    EXPECT_EQ(18467, rand());
}

TEST(UniqueNames, EmptyDirectoryGivesZeroForBothPatterns) {
    ScratchDir dir;
    VqString script = MakeUniqueName((dir.Path() + "%d.bat").c_str());
    EXPECT_EQ(dir / "0.bat", S(script));
    Touch(S(script));
    // The script's name does not block the directory's.
    EXPECT_EQ(dir / "OVGSetup0", S(MakeUniqueName((dir.Path() + "OVGSetup%d").c_str())));
}

TEST(UniqueNames, FilesAndDirectoriesBlockACandidateAlike) {
    ScratchDir dir;
    MakeUniqueName("x%d");   // seeded, whichever test ran first
    ASSERT_EQ(0, _mkdir((dir / "OVGSetup0").c_str()));
    srand(0);
    EXPECT_EQ(dir / "OVGSetup38", S(MakeUniqueName((dir.Path() + "OVGSetup%d").c_str())));
    Touch(dir / "OVGSetup38");
    srand(0);
    EXPECT_EQ(dir / "OVGSetup7719", S(MakeUniqueName((dir.Path() + "OVGSetup%d").c_str())));
}

TEST(UniqueNames, AllCandidatesTakenGivesEmptyAfterExactly1000) {
    ScratchDir dir;
    MakeUniqueName("x%d");
    // "<dir>\<n>\.." names the folder itself for every n: every candidate exists.
    srand(0);
    VqString name = MakeUniqueName((dir.Path() + "%d\\..").c_str());
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(0, name.GetLength());
    // Candidate 0 takes no draw, the other 999 one each.
    const int next = rand();
    srand(0);
    for (int i = 0; i < 999; ++i) rand();
    EXPECT_EQ(rand(), next);
}

}  // namespace
