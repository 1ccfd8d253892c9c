// The waiting loops and the paint-only pumping, driven through the host
// stand-in's message queue and clock: the messages handled and their order,
// the time limit (also across the counter's wrap), sleeping only with an
// empty queue, and no input handled while the payload is unpacked.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "launcher/archive.h"
#include "launcher/pump.h"
#include "launcher/state.h"
#include "ovarc/tests/archive_builder.h"
#include "streams/tests/scratch.h"
#include "win.h"

namespace {

const UINT WM_USER_TEST = 0x0400;

std::vector<UINT> g_dispatched;          // message numbers, in dispatch order
int g_flag = 0;
UINT g_clearingMessage = 0;              // dispatching it clears g_flag

LRESULT Record(const MSG* m) {
    g_dispatched.push_back(m->message);
    if (m->message == g_clearingMessage) g_flag = 0;
    return 0;
}

MSG Message(UINT id, WPARAM wParam = 0) {
    MSG m = {};
    m.message = id;
    m.wParam = wParam;
    return m;
}

std::vector<std::string> Waits() {
    std::vector<std::string> out;
    for (const std::string& line : stub::GuiLog())
        if (line.compare(0, 26, "MsgWaitForMultipleObjects|") == 0) out.push_back(line.substr(26));
    return out;
}

class Pump : public ::testing::Test {
protected:
    void SetUp() override {
        stub::ResetBase();
        stub::ResetGui();
        stub::SetDispatchHook(Record);
        g_dispatched.clear();
        g_flag = 1;
        g_clearingMessage = 0;
    }
    void TearDown() override {
        stub::ResetGui();
        stub::ResetBase();
    }
};

TEST_F(Pump, UntilClearedHandlesEveryMessageInOrderAndSleepsOnlyOnAnEmptyQueue) {
    // Messages already queued: handled in order, without a wait, up to the one
    // that clears the flag; what follows it stays queued.
    g_clearingMessage = WM_PAINT;
    stub::QueueMessage(Message(WM_USER_TEST + 1));
    stub::QueueMessage(Message(WM_KILLFOCUS));
    stub::QueueMessage(Message(WM_PAINT));
    stub::QueueMessage(Message(WM_USER_TEST + 2));
    PumpUntilCleared(g_flag);
    EXPECT_EQ((std::vector<UINT>{WM_USER_TEST + 1, WM_KILLFOCUS, WM_PAINT}), g_dispatched);
    EXPECT_TRUE(Waits().empty());
    EXPECT_TRUE(PumpOneMessage());
    EXPECT_EQ(WM_USER_TEST + 2, g_dispatched.back());

    // An empty queue: the loop sleeps in short slices until the paint arrives.
    SetUp();
    g_clearingMessage = WM_PAINT;
    stub::QueueMessageDuringWait(Message(WM_PAINT), 3);
    PumpUntilCleared(g_flag);
    EXPECT_EQ((std::vector<UINT>{WM_PAINT}), g_dispatched);
    EXPECT_EQ((std::vector<std::string>{std::to_string(kIdleSliceMs)}), Waits());
}

// The final wait's limit, from several starts of the millisecond counter (one
// just before its wrap) and with a clock that also moves while the code runs:
// it ends once the limit has passed, not earlier and at most one reading of
// the clock later, and it sleeps instead of spinning (with a clock that only
// moves while waiting, a spinning loop would never end).
TEST_F(Pump, WhileSetKeepsItsTimeLimitAcrossTheCounterWrap) {
    const DWORD starts[] = {1000, 0xFFFFF000u, 0xFFFFFFFFu - 4999, 0xFFFFFFFFu - 4};
    const DWORD steps[] = {0, 7};
    for (DWORD start : starts) {
        for (DWORD step : steps) {
            SetUp();
            stub::SetTime(start);
            stub::AdvanceTimePerCall(step);
            PumpWhileSet(g_flag, 5000);
            stub::AdvanceTimePerCall(0);
            const DWORD elapsed = timeGetTime() - start;
            EXPECT_GE(elapsed, 5000u) << start << " " << step;
            EXPECT_LE(elapsed, 5000u + 2 * step) << start << " " << step;
            const std::vector<std::string> waits = Waits();
            EXPECT_LE(waits.size(), 5000u / kIdleSliceMs + 1) << start << " " << step;
            for (const std::string& w : waits) EXPECT_LE(std::stoul(w), kIdleSliceMs) << start << " " << step;
            EXPECT_EQ(1, g_flag);
        }
    }
}

TEST_F(Pump, WhileSetHandlesMessagesInOrderAndEndsWithTheFlag) {
    // Queued and arriving messages alike, in order; the one that clears the
    // flag ends the wait at once and the rest stays queued.
    g_clearingMessage = WM_COMMAND;
    stub::SetTime(100);
    stub::QueueMessage(Message(WM_PAINT));
    stub::QueueMessageDuringWait(Message(WM_USER_TEST), 2500);
    stub::QueueMessageDuringWait(Message(WM_COMMAND, IDCANCEL), 4);
    stub::QueueMessageDuringWait(Message(WM_USER_TEST + 1), 1);
    PumpWhileSet(g_flag, 5000);
    EXPECT_EQ((std::vector<UINT>{WM_PAINT, WM_USER_TEST, WM_COMMAND}), g_dispatched);
    EXPECT_EQ(0, g_flag);
    EXPECT_LT(timeGetTime() - 100, 5000u);

    // A flag that is already clear: nothing is handled and nothing waited for.
    SetUp();
    g_flag = 0;
    stub::QueueMessage(Message(WM_PAINT));
    PumpWhileSet(g_flag, 5000);
    EXPECT_TRUE(g_dispatched.empty());
    EXPECT_TRUE(Waits().empty());
}

TEST_F(Pump, PaintMessagesOnlyAndTheRestStaysInOrder) {
    stub::QueueMessage(Message(WM_CLOSE));
    stub::QueueMessage(Message(WM_PAINT));
    stub::QueueMessage(Message(WM_COMMAND, IDCANCEL));
    stub::QueueMessage(Message(WM_PAINT));
    PumpPaintMessages();
    EXPECT_EQ((std::vector<UINT>{WM_PAINT, WM_PAINT}), g_dispatched);
    EXPECT_TRUE(Waits().empty());
    EXPECT_TRUE(PumpOneMessage());
    EXPECT_TRUE(PumpOneMessage());
    EXPECT_FALSE(PumpOneMessage());
    EXPECT_EQ((std::vector<UINT>{WM_PAINT, WM_PAINT, WM_CLOSE, WM_COMMAND}), g_dispatched);
}

TEST_F(Pump, AWindowThatStaysInvalidDoesNotHoldThePaintPumpForEver) {
    stub::SetDispatchHook([](const MSG* m) -> LRESULT {
        Record(m);
        stub::QueueMessage(Message(WM_PAINT));   // never validated
        return 0;
    });
    stub::QueueMessage(Message(WM_PAINT));
    PumpPaintMessages();
    EXPECT_FALSE(g_dispatched.empty());
    EXPECT_LE(g_dispatched.size(), 8u);
}

// While unpacking, waiting paint messages are handled after every entry and
// about every MiB inside a large one; queued input is left alone. The splash
// is stood in for by a window that is invalid again after each paint; each
// paint records how far the unpacking has come.
std::string g_bigFile;
std::string g_lastFile;
std::vector<std::pair<long, bool>> g_progress;   // size of the big file (-1: none yet), last file there

LRESULT RecordProgress(const MSG* m) {
    Record(m);
    if (m->message != WM_PAINT) return 0;
    struct stat st;
    const long size = stat(stub::HostPath(g_bigFile.c_str()).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    const bool last = stat(stub::HostPath(g_lastFile.c_str()).c_str(), &st) == 0;
    if (g_progress.empty() || g_progress.back() != std::make_pair(size, last)) g_progress.emplace_back(size, last);
    stub::QueueMessage(Message(WM_PAINT));
    return 0;
}

TEST_F(Pump, UnpackingPaintsBetweenEntriesAndEveryMibButTakesNoInput) {
    ScratchDir dir;
    const std::string extraction = dir / "E\\";
    g_bigFile = extraction + "big.dat";
    g_lastFile = extraction + "c.dat";
    g_progress.clear();
    std::string big(7u << 19, '\0');   // 3.5 MiB
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 9);
    ArchiveBuilder b;
    b.Add("a.dat", "a").Add("big.dat", big).Add("c.dat", "c");
    const std::vector<unsigned char> archive = b.Build();

    stub::SetDispatchHook(RecordProgress);
    stub::QueueMessage(Message(WM_CLOSE));
    stub::QueueMessage(Message(WM_PAINT));
    stub::QueueMessage(Message(WM_COMMAND, IDCANCEL));
    FileStream* script = new FileStream((dir / "s.bat").c_str(), FileStream::AccessWrite | FileStream::OpenCreate);
    CreatedRecord created;
    const UnpackResult result =
        UnpackArchive(archive.data(), static_cast<uint32_t>(archive.size()), VqString(extraction.c_str()), *script,
                      created);
    delete script;
    ASSERT_EQ(UnpackResult::Ok, result);

    // 100-byte pieces: the first MiB is complete after the piece that ends at 1,048,600.
    const long total = static_cast<long>(big.size());
    const std::vector<std::pair<long, bool>> expected = {
        {-1, false},                                                // after a.dat
        {1048600, false}, {2097200, false}, {3145800, false},       // inside big.dat
        {total, false},                                             // after big.dat
        {total, true},                                              // after c.dat
    };
    EXPECT_EQ(expected, g_progress);
    for (UINT id : g_dispatched) EXPECT_EQ(static_cast<UINT>(WM_PAINT), id);

    // The input is still there, in its order, for the next full message step.
    stub::SetDispatchHook(Record);
    g_dispatched.clear();
    while (PumpOneMessage()) {
    }
    EXPECT_EQ((std::vector<UINT>{WM_CLOSE, WM_COMMAND, WM_PAINT}), g_dispatched);
}

}  // namespace

#endif  // !_WIN32
