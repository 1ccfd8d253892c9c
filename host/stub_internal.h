// Host stand-in: how its parts reach one another. Tests do not include this;
// what they may set and read is in the winstub_*.h headers.
#ifndef ORVANE_HOST_STUB_INTERNAL_H
#define ORVANE_HOST_STUB_INTERNAL_H

#include "winstub.h"

#include <string>

namespace stub {
// stub_base.cpp
bool ProcAvailable(const char* name);   // what SetProcAvailable left in kernel32
void PassTime(DWORD ms);                // a wait: the clock moves on by ms

// stub_gui.cpp: the notation of the call log.
std::string Hex(unsigned long long value);   // "0x1f"
std::string Ptr(const void* p);

// stub_wide.cpp
bool HasTempPath2();                    // whether a test gave kernel32 GetTempPath2W
// The system's text for an error, ending in CR LF as Windows' do; empty for
// an error no test provokes.
std::string SystemMessage(DWORD error);
std::string Utf8(const wchar_t* text);

// stub_process.cpp: the one started process (the runner).
HANDLE StartRunner();                   // a fresh runner, not ended, waits counted from 0
bool CloseRunnerHandle(HANDLE object);  // true (and counted) for the runner's handle
// MsgWaitForMultipleObjects given handles (winstub_process.h says how it answers).
DWORD MsgWaitOnHandles(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask);

// stub_file.cpp: the host device and inode behind an open handle, or of a
// path without following a last link; false when there is none.
bool IdentityOf(HANDLE file, unsigned long long& dev, unsigned long long& ino);
bool IdentityOfPath(const char* windowsPath, unsigned long long& dev, unsigned long long& ino);

// stub_security.cpp, for the file calls that create: the plant before
// (PlantBeforeCreate), the descriptor's record, the action after (AfterCreate).
void BeforeCreate(const char* path);
void RecordSecurity(const char* call, const char* path, LPSECURITY_ATTRIBUTES security);
void RunAfterCreate(const char* path);

// The parts ResetAll puts back that no test resets alone.
void ResetProcess();
void ResetLog();
void ResetSecurity();
}  // namespace stub

#endif
