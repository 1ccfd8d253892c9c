// The runner's command line as the launcher builds it, with the user's tail.
#include "cmdline.h"

#include <gtest/gtest.h>

namespace {

const std::string kHead =
    "Zelvan.exe OVSetup SetupProgram=RADozed Wnd=Normal Server=None Wnd=Maximized "
    "ResourceFile=\"C:\\Program Files\\Orvane Setup.exe\" CleanUp=\"C:\\Temp dir\\0.bat\" ";

struct Case {
    std::string line;
    std::string resourceFile, cleanUp, targetDir;
    bool silent;
};

TEST(RunnerCommandLine, ReadsPathsAndTail) {
    const std::string res = "C:\\Program Files\\Orvane Setup.exe", cu = "C:\\Temp dir\\0.bat";
    const Case cases[] = {
        {kHead, res, cu, "", false},  // empty tail: the line ends in one blank
        {kHead + "/S", res, cu, "", true},
        {kHead + "/s", res, cu, "", true},
        {kHead + "/S /D=C:\\My Apps\\Orvane", res, cu, "C:\\My Apps\\Orvane", true},
        {kHead + "/S /D=\"C:\\My Apps\\Orvane\"  ", res, cu, "C:\\My Apps\\Orvane", true},
        {kHead + "/D=C:\\x /S", res, cu, "C:\\x /S", false},  // /D= runs to the end of the line
        {kHead + "/d=D:\\y", res, cu, "D:\\y", false},
        {kHead + "\"quoted arg\" /S other=1", res, cu, "", true},
        {kHead + "/SILENT /Dir=x", res, cu, "", false},
        // A tail that repeats the keys does not move the paths the launcher gave.
        {kHead + "ResourceFile=\"X:\\evil.exe\" CleanUp=\"X:\\evil.bat\"", res, cu, "", false},
        {"\"C:\\Temp\\OVGSetup1\\Zelvan.exe\" OVSetup ResourceFile=\"a.exe\" CleanUp=\"b.bat\" /S", "a.exe", "b.bat",
         "", true},
        {"Zelvan.exe ResourceFile=a.exe CleanUp=b.bat", "a.exe", "b.bat", "", false},
        {"Zelvan.exe resourcefile=\"a b.exe\"\tcleanup=\"c d.bat\"\t/S", "a b.exe", "c d.bat", "", true},
    };
    for (const Case& c : cases) {
        runner::RunnerArgs args;
        std::string error;
        ASSERT_TRUE(runner::ParseRunnerCommandLine(c.line.c_str(), args, error)) << c.line << ": " << error;
        EXPECT_EQ(args.resourceFile, c.resourceFile) << c.line;
        EXPECT_EQ(args.cleanUp, c.cleanUp) << c.line;
        EXPECT_EQ(args.targetDir, c.targetDir) << c.line;
        EXPECT_EQ(args.silent, c.silent) << c.line;
    }
}

TEST(RunnerCommandLine, RefusesMissingPathsAndEmptyFolder) {
    const std::string bad[] = {
        "",
        "Zelvan.exe",
        "Zelvan.exe OVSetup SetupProgram=RADozed Wnd=Normal",
        "Zelvan.exe OVSetup ResourceFile=\"a.exe\"",
        "Zelvan.exe OVSetup CleanUp=\"b.bat\"",
        "Zelvan.exe OVSetup ResourceFile=\"\" CleanUp=\"b.bat\"",
        "Zelvan.exe OVSetup ResourceFile=\"a.exe\" CleanUp=\"\"",
        kHead + "/D=",
        kHead + "/S /D=\"\"",
        kHead + "/D=   ",
    };
    for (const std::string& line : bad) {
        runner::RunnerArgs args;
        std::string error;
        EXPECT_FALSE(runner::ParseRunnerCommandLine(line.c_str(), args, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
    // Silent stays silent when the line is bad: no message box to wait on.
    runner::RunnerArgs args;
    std::string error;
    EXPECT_FALSE(runner::ParseRunnerCommandLine("Zelvan.exe OVSetup /S", args, error));
    EXPECT_TRUE(args.silent);
}

}  // namespace
