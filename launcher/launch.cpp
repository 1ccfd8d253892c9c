#include "launcher/launch.h"

#include <cstring>
#include <vector>

#include "launcher/archive.h"
#include "launcher/catalogue.h"
#include "launcher/deploy.h"
#include "launcher/failure_text.h"
#include "launcher/handover.h"
#include "launcher/log.h"
#include "launcher/notice.h"
#include "launcher/paths.h"
#include "launcher/resource_file.h"
#include "launcher/security.h"
#include "launcher/state.h"
#include "launcher/temp_root.h"
#include "splash/splash.h"
#include "strings/VqString.h"

namespace {
const char kOpenSetupClass[] = "AfxFrameOrView42";
const char kOpenSetupTitle[] = "Orvane Setup";   // the same in every language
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

namespace {
// The one rule for both widths; Char is unsigned, so every byte or character
// above the blank counts as part of a name.
template <typename Char>
const Char* SkipName(const Char* p) {
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p > ' ') ++p;
    }
    while (*p && *p <= ' ') ++p;
    return p;
}
}

const char* SkipProgramName(const char* commandLine) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(commandLine ? commandLine : "");
    return reinterpret_cast<const char*>(SkipName(p));
}

const WCHAR* SkipProgramName(const WCHAR* commandLine) {
    static const WCHAR kEmpty[1] = {0};
    return SkipName(commandLine ? commandLine : kEmpty);
}

bool ActivateOpenSetup() {
    HWND open = FindWindowA(kOpenSetupClass, kOpenSetupTitle);
    if (!open) return false;
    if (IsIconic(open)) ShowWindow(open, SW_RESTORE);
    SetForegroundWindow(open);
    return true;
}


namespace {
// The phases from the open-window check to the hand-over.
int RunPhases(const WCHAR* tail) {
    if (ActivateOpenSetup()) {
        // Nothing was installed: in deployment mode that must not read as success.
        const bool deployment = notice::InDeploymentMode();
        launchlog::Write("open setup window", deployment ? "found and activated; another installation is in progress"
                                                         : "found and activated");
        return deployment ? kExitAlreadyRunning : kExitOk;
    }
    launchlog::Write("open setup window", "none");

    ShowSplash();
    launchlog::Write("splash", splashWindow ? "shown" : "could not be created; going on without it");

    // Whether this run has rights decides where it may unpack. A token that
    // cannot be read leaves that open: no place can be promised safe.
    const RunToken token = ReadRunToken();
    char tempPath[MAX_PATH];
    const TempRoot root = token.readable ? ChooseTempRoot(token, tempPath) : TempRoot::Unusable;
    if (!token.readable && !ReadTempPath(tempPath)) std::strcpy(tempPath, kFallbackTempPath);
    if (root != TempRoot::Ok) {
        VqString text;
        text.Format(GetFailureText(root == TempRoot::NoAnsiName ? kFailureNoAnsiName : kFailureCannotWrite),
                    tempPath);
        return ShowFailure(text, kExitCannotWrite);
    }
    launchlog::Writef("temp path", "%s", tempPath);
    char drive[3] = {tempPath[0], ':', '\0'};

    // A run with rights may hand over a copy of the launcher: it lands on the
    // same drive, so the drive must take it too.
    ResourceFile resource;
    VqString modulePath;
    if (ReadModulePath(moduleInstance, modulePath)) resource.Decide(token, modulePath);

    const double freeExact = GetDriveFreeBytes(drive);
    float freeBytes = static_cast<float>(freeExact);
    // Beyond the fixed 10 MB: a payload that unpacks to more than the drive
    // has free is refused now, not after filling the drive half way.
    const double payloadBytes = static_cast<double>(UnpackedPayloadBytes() + resource.CopyBytes());
    const bool payloadFits = payloadBytes <= kRequiredBytes || freeExact >= payloadBytes;
    const double required = payloadFits ? kRequiredBytes : payloadBytes;
    launchlog::Writef("free space", "%s %.1f MB available, %.1f MB required", drive, freeExact / kBytesPerMegabyte,
                      required / kBytesPerMegabyte);
    if (!(freeBytes >= kRequiredBytes) || !payloadFits) {
        VqString text;
        text.Format(GetMsgText(kMsgNoSpace), drive, required / kBytesPerMegabyte,
                    static_cast<double>(freeBytes) / kBytesPerMegabyte);
        return notice::Failure(kExitNoSpace, text, kRefusalStyle);
    }
    return HandOver(tempPath, tail, token, &resource);
}
}  // namespace

int RunLauncher(HINSTANCE instance, const WCHAR* tail) {
    moduleInstance = instance;
    // Read once, first: deployment mode decides how every later phase ends.
    const bool deployment = (deploy::ReadOptions(instance) & deploy::kWaitForRunner) != 0;
    notice::SetDeploymentMode(deployment);
    std::vector<WCHAR> logPath;
    if (deploy::ReadLogPath(instance, logPath)) launchlog::Open(logPath.data());
    if (launchlog::IsOpen()) {
        // The launcher and its mode; not its arguments, which may carry what
        // a log in a shared folder must not (keys, passwords for the runner).
        char modulePath[MAX_PATH];
        const DWORD n = GetModuleFileNameA(instance, modulePath, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) std::strcpy(modulePath, "?");
        launchlog::Writef("start", "%s; %s", modulePath, deployment ? "deployment mode" : "normal mode");
    }
    const int code = RunPhases(tail);
    launchlog::Writef("exit", "%lu", static_cast<unsigned long>(static_cast<DWORD>(code)));
    launchlog::Close();
    return code;
}
