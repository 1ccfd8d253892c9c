// wait4pid.exe: returns once the given process has ended, at once for a
// process that is not running or a bad argument.
#include "runner_util.h"

#include <gtest/gtest.h>

namespace {

// Tests wait4pid.exe from the build folder by starting copies of it both as the process to wait
// for and as the waiter. Start launches the program directly with CreateProcessA so the test keeps
// its process handle and id, and Close releases both handles and resets the struct so that a
// second Close does nothing. One test keeps a suspended copy as a process that cannot end by
// itself and checks that the waiter blocks until that copy is terminated. The other takes the id
// of a copy that has already ended, plus a table of malformed arguments, and runs each through
// rt::Run to check exit codes 0 and 1.
std::string Wait4pid() { return rt::ProgramFolder() + "\\wait4pid.exe"; }

struct Started {
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    DWORD pid = 0;
};

// On failure the result keeps null handles and pid 0, so callers assert on process; the line is
// copied into l because CreateProcessA takes a non-const buffer.
Started Start(const std::string& line, DWORD flags) {
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    std::string l = line;
    Started s;
    if (CreateProcessA(Wait4pid().c_str(), &l[0], nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi)) {
        s.process = pi.hProcess;
        s.thread = pi.hThread;
        s.pid = pi.dwProcessId;
    }
    return s;
}

void Close(Started& s) {
    if (s.thread) CloseHandle(s.thread);
    if (s.process) CloseHandle(s.process);
    s = Started();
}

TEST(Wait4pid, WaitsUntilTheProcessEnds) {
    // A process that cannot end by itself: created suspended.
    Started target = Start("wait4pid.exe", CREATE_SUSPENDED);
    // With no argument and never resumed, this copy serves only as a live process id.
    ASSERT_TRUE(target.process);
    Started waiter = Start("wait4pid.exe " + std::to_string(target.pid), 0);
    ASSERT_TRUE(waiter.process);

    // One second without a return shows the waiter is blocked on the live target.
    EXPECT_EQ(WaitForSingleObject(waiter.process, 1000), DWORD(WAIT_TIMEOUT)) << "returned while the process ran";
    TerminateProcess(target.process, 0);
    ASSERT_EQ(WaitForSingleObject(waiter.process, 30000), DWORD(WAIT_OBJECT_0)) << "still waiting after the end";
    DWORD code = 99;
    GetExitCodeProcess(waiter.process, &code);
    EXPECT_EQ(code, 0u);
    Close(waiter);
    Close(target);
}

TEST(Wait4pid, ReturnsAtOnceForEndedProcessOrBadArgument) {
    // A process id that was in use a moment ago and has ended since.
    Started ended = Start("wait4pid.exe", 0);
    ASSERT_TRUE(ended.process);
    WaitForSingleObject(ended.process, 30000);
    const std::string gone = std::to_string(ended.pid);
    Close(ended);

    // A quoted id or one with surrounding spaces is accepted, while "0", a sign, trailing letters,
    // two ids or a value past 32 bits (4294967296 is one beyond) must give 1.
    const struct {
        std::string argument;
        DWORD code;
    } cases[] = {
        {gone, 0}, {"\"" + gone + "\"", 0}, {"  " + gone + "  ", 0},
        {"", 1},   {"abc", 1},               {"0", 1},
        {"-4", 1}, {"12x", 1},               {"4294967296", 1},
        {"99999999999999999999", 1},         {gone + " " + gone, 1},
    };
    for (const auto& c : cases) {
        const rt::Child r = rt::Run(Wait4pid(), "wait4pid.exe " + c.argument, "", {}, 30000);
        ASSERT_TRUE(r.started && r.ended) << c.argument;
        EXPECT_EQ(r.exitCode, c.code) << "argument '" << c.argument << "'";
    }
}

}  // namespace
