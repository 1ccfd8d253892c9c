#include "launcher/handover.h"

#include <cstring>
#include <new>
#include <vector>

#include "launcher/archive.h"
#include "launcher/catalogue.h"
#include "launcher/deploy.h"
#include "launcher/elevate.h"
#include "launcher/failure_text.h"
#include "launcher/launch.h"
#include "launcher/log.h"
#include "launcher/names.h"
#include "launcher/paths.h"
#include "launcher/pump.h"
#include "launcher/resource_file.h"
#include "launcher/script.h"
#include "launcher/security.h"
#include "launcher/state.h"
#include "splash/splash.h"
#include "streams/FileStream.h"
#include "strings/VqString.h"
#include "win.h"

namespace {
const char kLaunchFormat[] =
    "Zelvan.exe OVSetup SetupProgram=RADozed Wnd=Normal Server=None Wnd=Maximized "
    "ResourceFile=\"%s\" CleanUp=\"%s\" %s";
const DWORD kFinalWaitMs = 5000;
const DWORD kRetryPauseMs = 250;
const int kStartAttempts = 13;          // 12 pauses: 3 s for a scanner to let go of the new file
// Not every SDK names this one.
const DWORD kErrorElevationRequired = 740;
// The system takes a command line of at most 32767 characters with its NUL.
// Checked here: Wine cuts a longer one short and starts the program anyway,
// which would hand the runner a tail that is not the user's.
const size_t kLongestCommandLine = 32767;

// Why a hand-over could not complete.
enum class Failure { None, PayloadDamaged, CannotWrite, NoAnsiName, CannotStart, Declined };

// Everything this run put on the disk, so an orderly end can take it back.
struct Created {
    CreatedDirectories dirs;          // newest first, exactly as the script lists them
    CreatedFiles files;               // unpacked files, in creation order
    VqString scriptPath;              // empty until the script file exists
    HANDLE scriptHandle = nullptr;    // the script's file, which its FileStream only wraps
    int tempChain = 0;                // how many of dirs (the oldest) make up a temp folder we created
};

// The extraction directory is claimed with one atomic creation: a name that
// another process takes between the existence test and the creation moves us
// on to a fresh candidate instead of into someone else's folder. It is made
// protected; what is unpacked into it inherits that. Then it is checked: what
// the name leads to must be the folder this run made, not a junction or a
// folder someone put in its place meanwhile (that one is not ours to remove).
bool ClaimExtractionDir(const VqString& pattern, VqString& dirOut, CreatedDirectories& dirs,
                        LPSECURITY_ATTRIBUTES protection, bool withRights) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        VqString name = MakeUniqueName(pattern);
        if (name.IsEmpty()) return false;
        if (CreateDirectoryA(name, protection)) {
            if (!VerifyCreated(name, true, nullptr, withRights)) return false;
            dirs.push_front(name);
            dirOut = name + "\\";
            return true;
        }
    }
    return false;
}

// The script, created exclusively and protected: a file of the chosen name
// that appeared since the name was tested belongs to someone else and is
// never truncated and reused; the choice moves on to the next candidate.
// False when the script cannot be created at all.
bool CreateScript(const VqString& pattern, VqString& scriptPath, LPSECURITY_ATTRIBUTES protection, HANDLE& handle,
                  bool withRights) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        if (attempt > 0) {
            scriptPath = MakeUniqueName(pattern);
            if (scriptPath.IsEmpty()) return false;
        }
        handle = CreateFileA(scriptPath, GENERIC_WRITE, 0, protection, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            // The name must lead to this very file, ours.
            if (VerifyCreated(scriptPath, false, handle, withRights)) return true;
            // Not ours to delete: only our handle goes.
            CloseHandle(handle);
            handle = nullptr;
            return false;
        }
        handle = nullptr;
        // Not taken by anyone: the name cannot be created (read-only, full, no such folder).
        if (_access(scriptPath, 0) != 0) return false;
    }
    return false;
}

// Lets go of the script's stream and closes its file; false when closing failed.
bool CloseScript(Created& created, FileStream*& script) {
    if (script) {
        try {
            delete script;
        } catch (VqStreamException* e) {
            delete e;
        }
        script = nullptr;
    }
    if (!created.scriptHandle) return true;
    const bool closed = CloseHandle(created.scriptHandle) != 0;
    created.scriptHandle = nullptr;
    return closed;
}

bool Gone(const char* path) { return _access(path, 0) != 0; }

// Files first, then the script, then the directories newest first: the
// script may lie in a temp folder this run created, which can only go once
// the script is gone. Whatever cannot go at once (a scanner still reading
// the fresh runner, as at its start) is tried again for as long as the start
// is. Returns whether everything is gone, so the message never claims so
// when it is not.
bool RemoveCreated(Created& created, FileStream*& script) {
    CloseScript(created, script);
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (attempt > 0) Sleep(kRetryPauseMs);
        bool all = true;
        for (auto it = created.files.rbegin(); it != created.files.rend(); ++it)
            if (!DeleteFileA(*it) && !Gone(*it)) all = false;
        if (!created.scriptPath.IsEmpty() && !DeleteFileA(created.scriptPath) && !Gone(created.scriptPath))
            all = false;
        for (const VqString& dir : created.dirs)
            if (!RemoveDirectoryA(dir) && !Gone(dir)) all = false;
        if (all) return true;
    }
    return false;
}

// Errors that say the runner in the payload is missing or no program: the
// download is damaged. Any other refusal is the machine's (policy, scanner,
// a command line too long, a declined prompt).
bool RunnerIsDamaged(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_BAD_FORMAT: case ERROR_BAD_EXE_FORMAT:
    case 191:   // ERROR_INVALID_EXE_SIGNATURE
    case 192:   // ERROR_EXE_MARKED_INVALID
    case 216:   // ERROR_EXE_MACHINE_TYPE_MISMATCH
        return true;
    default:
        return false;
    }
}

// The system's own text for an error, without its line break; "Error N" when it has none.
VqString SystemErrorText(DWORD error) {
    VqString text = SystemMessageText(error);
    if (text.IsEmpty()) text.Format("Error %lu", static_cast<unsigned long>(error));
    return text;
}

// Shows the failure's text; when something of the run could not be removed,
// its closing paragraph (which says nothing was left) gives way to one that
// says where the rest lies.
int ShowFailureText(VqString& text, bool leftBehind, const char* tempPath, int exitCode, DWORD error = 0) {
    if (leftBehind) {
        const char* whole = text;
        const char* last = nullptr;
        for (const char* p = std::strstr(whole, "\n\n"); p; p = std::strstr(p + 1, "\n\n")) last = p;
        VqString rest;
        rest.Format(GetFailureText(kFailureLeftBehind), tempPath);
        text = (last ? text.Left(static_cast<int>(last - whole) + 2) : text + "\n\n") + rest;
    }
    return ShowFailure(text, exitCode, error);
}

int EndInOrder(Failure failure, const char* tempPath, DWORD error = 0, bool leftBehind = false) {
    VqString text;
    switch (failure) {
    case Failure::Declined:
        // The user said no to the elevation prompt: that needs no message.
        return ShowFailure(nullptr, kExitCannotStart, error);
    case Failure::CannotStart:
        text.Format(GetFailureText(kFailureCannotStart), static_cast<const char*>(SystemErrorText(error)), tempPath);
        return ShowFailureText(text, leftBehind, tempPath, kExitCannotStart, error);
    case Failure::NoAnsiName: {
        // The launcher's own folder; as ANSI shows it, which is all a message box can.
        char modulePath[MAX_PATH];
        const DWORD n = GetModuleFileNameA(moduleInstance, modulePath, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) modulePath[0] = '\0';
        if (char* slash = std::strrchr(modulePath, '\\')) slash[1] = '\0';
        text.Format(GetFailureText(kFailureNoAnsiName), modulePath);
        return ShowFailure(text, kExitCannotWrite);
    }
    case Failure::PayloadDamaged:
        text.Format(GetFailureText(kFailurePayloadDamaged), tempPath);
        return ShowFailureText(text, leftBehind, tempPath, kExitPayloadDamaged);
    default:
        text.Format(GetFailureText(kFailureCannotWrite), tempPath);
        return ShowFailureText(text, leftBehind, tempPath, kExitCannotWrite, error);
    }
}

// Steps up to and including the closing of the script. Returns Failure::None
// when the payload is unpacked and the script complete.
Failure Prepare(const char* tempPath, const RunToken& token, ResourceFile* resource, Created& created,
                VqString& extractionDir, FileStream*& script) {
    ProtectedDescriptor protection;
    // With rights, unprotected files would be open to the user's unelevated
    // programs: better no run than that.
    const bool withRights = RunsWithRights(token);
    if (withRights && !protection.Attributes()) return Failure::CannotWrite;
    VqString literalTemp = LiteralForPattern(tempPath);
    VqString scriptPath = MakeUniqueName(literalTemp + "%d.bat");
    if (scriptPath.IsEmpty()) return Failure::CannotWrite;

    // A temp folder that does not exist yet is made (and recorded, so the
    // script removes it last); then the extraction directory inside it.
    VqString tempDir(tempPath);
    if (tempDir.GetLength() > 3) tempDir = tempDir.Left(tempDir.GetLength() - 1);
    CreateDirectoryPath(tempDir, &created.dirs);
    created.tempChain = static_cast<int>(created.dirs.size());
    if (!ClaimExtractionDir(literalTemp + "OVGSetup%d", extractionDir, created.dirs, protection.Attributes(),
                            withRights))
        return Failure::CannotWrite;

    HANDLE handle = nullptr;
    if (!CreateScript(literalTemp + "%d.bat", scriptPath, protection.Attributes(), handle, withRights))
        return Failure::CannotWrite;
    created.scriptHandle = handle;
    created.scriptPath = scriptPath;
    script = new FileStream(handle);
    launchlog::Writef("names", "script %s, folder %s", static_cast<const char*>(scriptPath),
                      static_cast<const char*>(extractionDir));
    WriteScriptHead(*script, extractionDir);

    if (UnpackArchives(extractionDir, *script, created.dirs, &created.files) != UnpackResult::Ok)
        return Failure::PayloadDamaged;
    launchlog::Writef("unpacked", "%d file(s)", static_cast<int>(created.files.size()));
    if (resource && !resource->Copy(extractionDir, *script, created.files)) return Failure::CannotWrite;

    // A temp folder this run created holds the script: the script's last line
    // moves it out to a free name in the folder that did exist, then removes
    // the created ones.
    std::vector<VqString> afterScript;
    int index = 0;
    const int ownDirs = static_cast<int>(created.dirs.size()) - created.tempChain;
    for (const VqString& dir : created.dirs) {
        if (index++ < ownDirs)
            WriteRemoveDirLine(*script, dir);
        else
            afterScript.push_back(dir);
    }
    VqString parkPath;
    if (!afterScript.empty()) {
        VqString existing = afterScript.back();
        const int cut = existing.ReverseFind('\\');
        existing = existing.Left(cut + 1);   // with its backslash: "E:\\" or "E:\\Users\\"
        parkPath = MakeUniqueName(LiteralForPattern(existing) + "%d.bat");
        // No free name there: the script goes as always and the created temp folders stay.
        if (parkPath.IsEmpty()) afterScript.clear();
    }
    WriteDeleteSelfLine(*script, scriptPath, parkPath, afterScript);
    if (!CloseScript(created, script)) return Failure::CannotWrite;
    return Failure::None;
}
}

unsigned long StartSetupRunner(const wchar_t* commandLine, const VqString& extractionDir, void** processOut) {
    // The runner is named by its full path in the extraction directory. Started
    // by its bare name, Windows would look in the launcher's own folder first,
    // and a Zelvan.exe lying next to a downloaded launcher would run instead of
    // ours. The command line itself stays exactly as the runner expects it.
    const WideText runner = ToWide(extractionDir + "Zelvan.exe");
    const WideText directory = ToWide(extractionDir);
    WideText line;
    for (const wchar_t* c = commandLine; *c; ++c) line.push_back(*c);
    line.push_back(0);
    if (line.size() > kLongestCommandLine) return ERROR_FILENAME_EXCED_RANGE;

    HANDLE process = nullptr;
    DWORD error = 0;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (attempt > 0) Sleep(kRetryPauseMs);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOW;
        PROCESS_INFORMATION info = {};
        // CreateProcessW may write into the command line it is given: a copy each time.
        WideText writable = line;
        if (CreateProcessW(runner.data(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.data(),
                           &startup, &info)) {
            CloseHandle(info.hThread);
            process = info.hProcess;
            error = 0;
            break;
        }
        error = GetLastError();
        if (error == 0) error = 31;   // ERROR_GEN_FAILURE: a refusal without a reason is still one
        // Anything else, 740 (the runner needs rights the launcher lacks)
        // included, is the caller's to answer.
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) break;
    }
    if (error != 0) return error;
    if (process) {
        // As WinExec does: give the runner up to 30 s to reach its message
        // loop, so its window is up (and takes the focus from the splash)
        // before the final wait begins.
        WaitForInputIdle(process, 30000);
    }
    if (processOut)
        *processOut = process;
    else if (process)
        CloseHandle(process);
    return 0;
}

VqString LiteralForPattern(const char* text) {
    VqString literal(text);
    literal.Replace("%", "%%");
    return literal;
}

int HandOver(const char* tempPath, const wchar_t* tail, const RunToken& token, ResourceFile* resource) {
    // The launcher's own path, as the runner will read it: by its short form
    // when ANSI cannot hold the folder it was started from. Read first, so
    // that a launcher that cannot be named unpacks nothing.
    VqString modulePath;
    if (!ReadModulePath(moduleInstance, modulePath)) return EndInOrder(Failure::NoAnsiName, tempPath);

    Created created;
    VqString extractionDir;
    FileStream* script = nullptr;
    Failure failure;
    try {
        failure = Prepare(tempPath, token, resource, created, extractionDir, script);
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
        // Why the disk refused, for the log, before the clean-up makes calls of its own.
        const DWORD systemError = failure == Failure::CannotWrite ? GetLastError() : 0;
        const bool leftBehind = !RemoveCreated(created, script);
        return EndInOrder(failure, tempPath, systemError, leftBehind);
    }
    launchlog::Writef("script written", "%s", static_cast<const char*>(created.scriptPath));

    // Where to step back to if the runner cannot be started: nobody could
    // remove the extraction directory while it is our current directory.
    char previousDir[MAX_PATH];
    if (!_getcwd(previousDir, MAX_PATH)) std::strcpy(previousDir, "\\");
    _chdir(extractionDir);
    // The launcher's part in ANSI, as it always was; the tail as the user's
    // command line has it, in whatever script.
    VqString ownPart;
    const VqString& resourceFile = resource && !resource->Path().IsEmpty() ? resource->Path() : modulePath;
    ownPart.Format(kLaunchFormat, static_cast<const char*>(resourceFile), static_cast<const char*>(created.scriptPath),
                   "");
    WideText commandLine = ToWide(ownPart);
    commandLine.pop_back();
    for (const wchar_t* c = tail ? tail : L""; *c; ++c) commandLine.push_back(*c);
    commandLine.push_back(0);

    handOverStarted = true;
    HANDLE runner = nullptr;   // kept only in deployment mode
    const bool waitForRunner = (deploy::ReadOptions(moduleInstance) & deploy::kWaitForRunner) != 0;
    DWORD error = StartSetupRunner(commandLine.data(), extractionDir, waitForRunner ? &runner : nullptr);
    if (error != 0) {
        // Nothing runs that could use or remove the files: take them back.
        handOverStarted = false;
        _chdir(previousDir);
        const bool leftBehind = !RemoveCreated(created, script);
        if (error == kErrorElevationRequired && ElevatedRestartCanHelp(token)) {
            // Never the runner itself through the shell: it would run elevated
            // out of a folder the user's own programs can change. The launcher
            // starts again with the rights and unpacks anew.
            DWORD elevatedExit = 0;
            const DWORD restart = RestartElevated(tail, waitForRunner, &elevatedExit);
            if (restart == 0) {
                launchlog::Write("elevated restart", waitForRunner ? "the elevated launcher has ended; its code is this run's"
                                                                   : "the elevated launcher was started");
                return waitForRunner ? static_cast<int>(elevatedExit) : kExitOk;
            }
            error = restart;
        }
        if (RunnerIsDamaged(error)) return EndInOrder(Failure::PayloadDamaged, tempPath, 0, leftBehind);
        return EndInOrder(error == ERROR_CANCELLED ? Failure::Declined : Failure::CannotStart, tempPath, error,
                          leftBehind);
    }
    launchlog::Writef("runner started", "%sZelvan.exe%s", static_cast<const char*>(extractionDir),
                      runner ? "; waiting for it to end (deployment mode)" : "");
    DestroyWindow(splashWindow);

    // The final wait: a close asked for while unpacking is answered first.
    AnswerHeldCloseRequest();
    PumpWhileSet(splashAlive, kFinalWaitMs);
    if (runner) {
        const DWORD code = deploy::WaitForRunner(runner);
        if (code == deploy::kRunnerExitUnknown)
            launchlog::Write("runner ended", "its exit code could not be read");
        else
            launchlog::Writef("runner ended", "exit code %lu", static_cast<unsigned long>(code));
        return static_cast<int>(code);
    }
    return kExitOk;
}
