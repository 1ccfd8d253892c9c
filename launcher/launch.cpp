#include "launcher/launch.h"

#include <cstring>

#include "launcher/catalogue.h"
#include "launcher/handover.h"
#include "launcher/state.h"
#include "splash/splash.h"
#include "strings/VqString.h"

namespace {
const char kOpenSetupClass[] = "AfxFrameOrView42";
const char kOpenSetupTitle[] = "Orvane Setup";   // the same in every language
const char kFallbackTempPath[] = "C:\\";
const float kRequiredBytes = 10485760.0f;        // exact in single precision
const double kBytesPerMegabyte = 1048576.0;
const UINT kRefusalStyle = 0x00040000;           // MB_TOPMOST | MB_OK, no icon

typedef BOOL(WINAPI* DiskFreeSpaceExFn)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
}

double GetDriveFreeBytes(const char* path) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    DiskFreeSpaceExFn freeSpaceEx =
        kernel ? reinterpret_cast<DiskFreeSpaceExFn>(
                     reinterpret_cast<void (*)(void)>(GetProcAddress(kernel, "GetDiskFreeSpaceExA"))) : nullptr;
    if (freeSpaceEx) {
        // The call's result is deliberately not tested: a failure leaves 0.
        ULARGE_INTEGER available;
        ULARGE_INTEGER total;
        available.QuadPart = 0;
        freeSpaceEx(path, &available, &total, nullptr);
        return static_cast<double>(static_cast<LONGLONG>(available.QuadPart));
    }
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceA(path, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        return 0;
    return static_cast<double>(sectorsPerCluster) * static_cast<double>(bytesPerSector) *
           static_cast<double>(freeClusters);
}

const char* SkipProgramName(const char* commandLine) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(commandLine ? commandLine : "");
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p > ' ') ++p;
    }
    while (*p && *p <= ' ') ++p;
    return reinterpret_cast<const char*>(p);
}

bool ActivateOpenSetup() {
    HWND open = FindWindowA(kOpenSetupClass, kOpenSetupTitle);
    if (!open) return false;
    if (IsIconic(open)) ShowWindow(open, SW_RESTORE);
    SetForegroundWindow(open);
    return true;
}

void ReadTempPath(char* tempPath) {
    DWORD n = GetTempPathA(MAX_PATH, tempPath);
    // Only a local "X:\..." path is usable; a UNC path, a failure or a path too
    // long for the buffer (which then holds nothing) all fall back to C:.
    if (n < 1 || n > MAX_PATH - 1 || tempPath[1] != ':' || tempPath[2] != '\\')
        std::strcpy(tempPath, kFallbackTempPath);
}

int RunLauncher(HINSTANCE instance, const char* tail) {
    moduleInstance = instance;
    if (ActivateOpenSetup()) return kExitOk;

    ShowSplash();

    char tempPath[MAX_PATH];
    ReadTempPath(tempPath);
    char drive[3] = {tempPath[0], ':', '\0'};

    float freeBytes = static_cast<float>(GetDriveFreeBytes(drive));
    if (!(freeBytes >= kRequiredBytes)) {
        VqString text;
        text.Format(GetMsgText(kMsgNoSpace), drive, kRequiredBytes / kBytesPerMegabyte,
                    static_cast<double>(freeBytes) / kBytesPerMegabyte);
        MessageBoxA(nullptr, text, GetMsgText(kMsgCaption), kRefusalStyle);
        return kExitNoSpace;
    }
    return HandOver(tempPath, tail);
}
