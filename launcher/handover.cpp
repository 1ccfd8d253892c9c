// The hand-over in its order: names, script, unpacking, closing lines, start
// of the runner, final wait. Each step is a unit of its own; this file only
// puts them in sequence and ends in order when one fails.
#include "launcher/handover.h"

#include <new>

#include "launcher/archive.h"
#include "launcher/created.h"
#include "launcher/deploy.h"
#include "launcher/elevate.h"
#include "launcher/exit_codes.h"
#include "launcher/failure_text.h"
#include "launcher/log.h"
#include "launcher/names.h"
#include "launcher/paths.h"
#include "launcher/pump.h"
#include "launcher/resource_file.h"
#include "launcher/runner_start.h"
#include "launcher/script.h"
#include "launcher/state.h"
#include "splash/splash.h"
#include "strings/VqString.h"
#include "win.h"

namespace {
const DWORD kFinalWaitMs = 5000;

// Steps up to and including the closing of the script. Returns
// LaunchFailure::None when the payload is unpacked and the script complete.
LaunchFailure Prepare(const char* tempPath, const RunToken& token, ResourceFile* resource, CreatedRecord& created,
                      VqString& extractionDir, ScriptFile& script) {
    ProtectedDescriptor protection;
    // With rights, unprotected files would be open to the user's unelevated
    // programs: better no run than that.
    const bool withRights = RunsWithRights(token);
    if (withRights && !protection.Attributes()) return LaunchFailure::CannotWrite;
    VqString literalTemp = LiteralForPattern(tempPath);
    VqString scriptPath = MakeUniqueName(literalTemp + "%d.bat");
    if (scriptPath.IsEmpty()) return LaunchFailure::CannotWrite;

    // A temp folder that does not exist yet is made (and recorded, so the
    // script removes it last); then the extraction directory inside it.
    VqString tempDir(tempPath);
    if (tempDir.GetLength() > 3) tempDir = tempDir.Left(tempDir.GetLength() - 1);
    CreateDirectoryPath(tempDir, created.TempFolderList());
    const VqString claimed = ClaimExtractionDir(literalTemp + "OVGSetup%d", protection.Attributes(), withRights);
    if (claimed.IsEmpty()) return LaunchFailure::CannotWrite;
    created.AddDirectory(claimed);
    extractionDir = claimed + "\\";

    if (!CreateScript(literalTemp + "%d.bat", scriptPath, protection.Attributes(), withRights, script))
        return LaunchFailure::CannotWrite;
    created.AddScript(scriptPath);
    script.stream = new FileStream(script.handle);
    launchlog::Writef("names", "script %s, folder %s", static_cast<const char*>(scriptPath),
                      static_cast<const char*>(extractionDir));
    WriteScriptHead(*script.stream, extractionDir);

    if (UnpackArchives(extractionDir, *script.stream, created) != UnpackResult::Ok)
        return LaunchFailure::PayloadDamaged;
    launchlog::Writef("unpacked", "%d file(s)", static_cast<int>(created.Files().size()));
    if (resource && !resource->Copy(extractionDir, *script.stream, created)) return LaunchFailure::CannotWrite;

    created.WriteClosingLines(*script.stream);
    if (!CloseScript(script)) return LaunchFailure::CannotWrite;
    return LaunchFailure::None;
}

// Prepare, with every exception turned into the failure it means.
LaunchFailure PrepareInOrder(const char* tempPath, const RunToken& token, ResourceFile* resource,
                             CreatedRecord& created, VqString& extractionDir, ScriptFile& script) {
    try {
        return Prepare(tempPath, token, resource, created, extractionDir, script);
    } catch (VqStreamException* e) {
        // File stream: the file could not be created or written (full or read-only disk).
        delete e;
        return LaunchFailure::CannotWrite;
    } catch (const VqStreamException&) {
        // Inflation could not start or end: the payload cannot be trusted.
        return LaunchFailure::PayloadDamaged;
    } catch (const std::bad_alloc&) {
        return LaunchFailure::CannotWrite;
    } catch (...) {
        // Nothing else is expected; still, no exception may end the process
        // with the payload half unpacked.
        return LaunchFailure::CannotWrite;
    }
}

// A runner that could not be started: what was unpacked is taken back, and
// one that needs rights the launcher lacks is answered by starting the
// launcher itself again elevated.
int EndAfterRefusedStart(DWORD error, const char* tempPath, const wchar_t* tail, const RunToken& token,
                         bool waitForRunner, const CreatedRecord& created) {
    const bool leftBehind = !created.RemoveAll();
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
    return EndInOrder(RunnerStartFailure(error), tempPath, error, leftBehind);
}
}  // namespace

int HandOver(const char* tempPath, const wchar_t* tail, const RunToken& token, ResourceFile* resource) {
    // The launcher's own path, as the runner will read it: by its short form
    // when ANSI cannot hold the folder it was started from. Read first, so
    // that a launcher that cannot be named unpacks nothing.
    VqString modulePath;
    if (!ReadModulePath(moduleInstance, modulePath)) return EndInOrder(LaunchFailure::NoAnsiName, tempPath);

    CreatedRecord created;
    VqString extractionDir;
    ScriptFile script;
    const LaunchFailure failure = PrepareInOrder(tempPath, token, resource, created, extractionDir, script);
    if (failure != LaunchFailure::None) {
        // Why the disk refused, for the log, before the clean-up makes calls of its own.
        const DWORD systemError = failure == LaunchFailure::CannotWrite ? GetLastError() : 0;
        CloseScript(script);
        const bool leftBehind = !created.RemoveAll();
        return EndInOrder(failure, tempPath, systemError, leftBehind);
    }
    launchlog::Writef("script written", "%s", static_cast<const char*>(created.ScriptPath()));

    DirectoryChange directory;
    directory.Enter(extractionDir);
    const VqString& resourceFile = resource && !resource->Path().IsEmpty() ? resource->Path() : modulePath;
    const WideText commandLine = LaunchCommandLine(resourceFile, created.ScriptPath(), tail);

    handOverStarted = true;
    HANDLE runner = nullptr;   // kept only in deployment mode
    const bool waitForRunner = (deploy::ReadOptions(moduleInstance) & deploy::kWaitForRunner) != 0;
    const DWORD error = StartSetupRunner(commandLine.data(), extractionDir, waitForRunner ? &runner : nullptr);
    // The runner has its own current directory now. Ours goes back either way:
    // the clean-up script could not remove the extraction directory while it
    // is the current directory of a launcher still in its final wait.
    directory.Leave();
    if (error != 0) {
        // Nothing runs that could use or remove the files.
        handOverStarted = false;
        return EndAfterRefusedStart(error, tempPath, tail, token, waitForRunner, created);
    }
    launchlog::Writef("runner started", "%sZelvan.exe%s", static_cast<const char*>(extractionDir),
                      runner ? "; waiting for it to end (deployment mode)" : "");
    DestroyWindow(splashWindow);

    // The final wait: a close asked for while unpacking is answered first.
    AnswerHeldCloseRequest();
    PumpWhileSet(splashAlive, kFinalWaitMs);
    if (!runner) return kExitOk;
    const DWORD code = deploy::WaitForRunner(runner);
    if (code == deploy::kRunnerExitUnknown)
        launchlog::Write("runner ended", "its exit code could not be read");
    else
        launchlog::Writef("runner ended", "exit code %lu", static_cast<unsigned long>(code));
    return static_cast<int>(code);
}
