#include "launcher/handover.h"

#include <cstring>
#include <new>

#include "launcher/archive.h"
#include "launcher/catalogue.h"
#include "launcher/deploy.h"
#include "launcher/failure_text.h"
#include "launcher/launch.h"
#include "launcher/names.h"
#include "launcher/pump.h"
#include "launcher/script.h"
#include "launcher/state.h"
#include "streams/FileStream.h"
#include "strings/VqString.h"
#include "win.h"

namespace {
const char kLaunchFormat[] =
    "Zelvan.exe OVSetup SetupProgram=RADozed Wnd=Normal Server=None Wnd=Maximized "
    "ResourceFile=\"%s\" CleanUp=\"%s\" %s";
const DWORD kFinalWaitMs = 5000;
const UINT kFailureStyle = 0x00040010;   // MB_TOPMOST | MB_ICONERROR | MB_OK

// Why a hand-over could not complete.
enum class Failure { None, PayloadDamaged, CannotWrite };

// Everything this run put on the disk, so an orderly end can take it back.
struct Created {
    CreatedDirectories dirs;          // newest first, exactly as the script lists them
    CreatedFiles files;               // unpacked files, in creation order
    VqString scriptPath;              // empty until the script file exists
};

// The extraction directory is claimed with one atomic creation: a name that
// another process takes between the existence test and the creation moves us
// on to a fresh candidate instead of into someone else's folder.
bool ClaimExtractionDir(const VqString& pattern, VqString& dirOut, CreatedDirectories& dirs) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        VqString name = MakeUniqueName(pattern);
        if (name.IsEmpty()) return false;
        if (_mkdir(name) == 0) {
            dirs.push_front(name);
            dirOut = name + "\\";
            return true;
        }
    }
    return false;
}

void RemoveCreated(Created& created, FileStream*& script) {
    if (script) {
        try {
            delete script;
        } catch (VqStreamException* e) {
            delete e;
        }
        script = nullptr;
    }
    for (auto it = created.files.rbegin(); it != created.files.rend(); ++it) DeleteFileA(*it);
    for (const VqString& dir : created.dirs) RemoveDirectoryA(dir);
    if (!created.scriptPath.IsEmpty()) DeleteFileA(created.scriptPath);
}

// The runner is named by its full path in the extraction directory. Started by
// its bare name, Windows would look in the launcher's own folder first, and a
// Zelvan.exe lying next to a downloaded launcher would run instead of ours.
// The command line itself stays exactly as the runner expects it.
// Returns whether the runner was started; keepProcess, when given, receives
// the runner's process handle (the caller closes it) instead of it being closed.
bool StartSetupRunner(VqString& commandLine, const VqString& extractionDir, HANDLE* keepProcess = nullptr) {
    VqString runner = extractionDir + "Zelvan.exe";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process = {};
    // CreateProcessA may write into the command line it is given.
    char* writable = commandLine.GetBuffer(0);
    const bool started =
        CreateProcessA(runner, writable, nullptr, nullptr, FALSE, 0, nullptr, extractionDir, &startup, &process) != 0;
    if (started) {
        // As WinExec does: give the runner up to 30 s to reach its message
        // loop, so its window is up (and takes the focus from the splash)
        // before the final wait begins.
        WaitForInputIdle(process.hProcess, 30000);
        CloseHandle(process.hThread);
        if (keepProcess) *keepProcess = process.hProcess;
        else CloseHandle(process.hProcess);
    }
    commandLine.ReleaseBuffer();
    return started;
}

int EndInOrder(Failure failure, const char* tempPath) {
    VqString text;
    text.Format(GetFailureText(failure == Failure::PayloadDamaged ? kFailurePayloadDamaged : kFailureCannotWrite),
                tempPath);
    MessageBoxA(nullptr, text, GetMsgText(kMsgCaption), kFailureStyle);
    return failure == Failure::PayloadDamaged ? kExitPayloadDamaged : kExitCannotWrite;
}

// Steps up to and including the closing of the script. Returns Failure::None
// when the payload is unpacked and the script complete.
Failure Prepare(const char* tempPath, Created& created, VqString& extractionDir, FileStream*& script) {
    VqString literalTemp = LiteralForPattern(tempPath);
    VqString scriptPath = MakeUniqueName(literalTemp + "%d.bat");
    if (scriptPath.IsEmpty()) return Failure::CannotWrite;

    // A temp folder that does not exist yet is made (and recorded, so the
    // script removes it last); then the extraction directory inside it.
    VqString tempDir(tempPath);
    if (tempDir.GetLength() > 3) tempDir = tempDir.Left(tempDir.GetLength() - 1);
    CreateDirectoryPath(tempDir, &created.dirs);
    if (!ClaimExtractionDir(literalTemp + "OVGSetup%d", extractionDir, created.dirs)) return Failure::CannotWrite;

    script = new FileStream(scriptPath, FileStream::AccessWrite | FileStream::OpenCreate);
    created.scriptPath = scriptPath;
    WriteScriptHead(*script, extractionDir);

    if (UnpackArchives(extractionDir, *script, created.dirs, &created.files) != UnpackResult::Ok)
        return Failure::PayloadDamaged;

    for (const VqString& dir : created.dirs) WriteRemoveDirLine(*script, dir);
    WriteDeleteLine(*script, scriptPath);
    FileStream* done = script;
    script = nullptr;
    delete done;
    return Failure::None;
}
}

VqString LiteralForPattern(const char* text) {
    VqString literal(text);
    literal.Replace("%", "%%");
    return literal;
}

int HandOver(const char* tempPath, const char* tail) {
    Created created;
    VqString extractionDir;
    FileStream* script = nullptr;
    Failure failure;
    try {
        failure = Prepare(tempPath, created, extractionDir, script);
    } catch (VqStreamException* e) {
        // File stream: the file could not be created or written (full or read-only disk).
        delete e;
        failure = Failure::CannotWrite;
    } catch (const VqStreamException&) {
        // Inflation could not start or end: the payload cannot be trusted.
        failure = Failure::PayloadDamaged;
    } catch (const std::bad_alloc&) {
        failure = Failure::CannotWrite;
    } catch (...) {
        // Nothing else is expected; still, no exception may end the process
        // with the payload half unpacked.
        failure = Failure::CannotWrite;
    }
    if (failure != Failure::None) {
        RemoveCreated(created, script);
        return EndInOrder(failure, tempPath);
    }

    // Where to step back to if the runner cannot be started: nobody could
    // remove the extraction directory while it is our current directory.
    char previousDir[MAX_PATH];
    if (!_getcwd(previousDir, MAX_PATH)) std::strcpy(previousDir, "\\");
    _chdir(extractionDir);
    char modulePath[MAX_PATH];
    GetModuleFileNameA(moduleInstance, modulePath, MAX_PATH);
    VqString commandLine;
    commandLine.Format(kLaunchFormat, modulePath, static_cast<const char*>(created.scriptPath), tail);

    handOverStarted = true;
    HANDLE runner = nullptr;   // kept only in deployment mode
    const bool waitForRunner = (deploy::ReadOptions(moduleInstance) & deploy::kWaitForRunner) != 0;
    if (!StartSetupRunner(commandLine, extractionDir, waitForRunner ? &runner : nullptr)) {
        // A payload without a runner that starts cannot be handed over; left
        // alone, its files would stay in the temp folder for good and the
        // launch would claim success.
        handOverStarted = false;
        _chdir(previousDir);
        RemoveCreated(created, script);
        return EndInOrder(Failure::PayloadDamaged, tempPath);
    }
    DestroyWindow(splashWindow);

    PumpWhileSet(splashAlive, kFinalWaitMs);
    if (runner) return static_cast<int>(deploy::WaitForRunner(runner));
    return kExitOk;
}
