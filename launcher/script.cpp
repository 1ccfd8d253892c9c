#include "launcher/script.h"

#include "launcher/names.h"
#include "launcher/paths.h"
#include "launcher/security.h"

namespace {
const char kHeadFormat[] = "cd \\\r\n%s %%1\r\n";   // the wait program's full path without extension
const char kHeadAloneFormat[] = "cd \\\r\n";
const char kWaitProgram[] = "wait4pid.exe";
const char kWaitCommand[] = "wait4pid";
const char kDeleteFormat[] = "del %s\r\n";
const char kRemoveDirFormat[] = "rmdir %s\r\n";
const int kAccessRead = 4;
const int kCreateAttempts = 16;

bool IsAscii(const char* text) {
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        if (*c >= 0x80) return false;
    return true;
}

// The bytes the interpreter, reading in the OEM code page, turns back into
// exactly this ANSI path.
VqString InterpreterBytes(const char* path) {
    if (IsAscii(path)) return VqString(path);
    const WideText wide = ToWide(path);
    VqString oem;
    if (ToCodePageExactly(wide.data(), CP_OEMCP, oem)) return oem;
    // A character the OEM code page lacks: the short form of an existing
    // path has plain letters where the long one had those.
    WideText shortForm;
    if (ShortFormOfPath(wide.data(), shortForm) && ToCodePageExactly(shortForm.data(), CP_OEMCP, oem)) return oem;
    // Nothing the interpreter could read back: the path as it is, which at
    // worst leaves that one file behind.
    return VqString(path);
}

VqString DeleteSelfLine(const char* scriptPath, const char* parkPath, const PathList& thenRemove) {
    VqString line;
    if (thenRemove.empty()) {
        line.Format(kDeleteFormat, static_cast<const char*>(BatchPath(scriptPath)));
        return line;
    }
    const VqString script = BatchPath(scriptPath);
    const VqString park = BatchPath(parkPath);
    line.Format("move %s %s", static_cast<const char*>(script), static_cast<const char*>(park));
    for (const VqString& dir : thenRemove) {
        line += " & rmdir ";
        line += BatchPath(dir);
    }
    line += " & del ";
    line += park;
    line += " & del ";
    line += script;
    line += "\r\n";
    return line;
}

void WriteLine(FileStream& script, const VqString& line) {
    Writer& out = script;
    out.Write(static_cast<const char*>(line), static_cast<uint32_t>(line.GetLength()));
}
}

VqString BatchPath(const char* path) {
    VqString text = InterpreterBytes(path);
    text.Replace("%", "%%");
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case ' ': case '\t': case '&': case '^': case '(': case ')': case ',': case ';': case '=':
            return VqString("\"") + text + "\"";
        }
    }
    return text;
}

void WriteDeleteSelfLine(FileStream& script, const char* scriptPath, const char* parkPath,
                         const PathList& thenRemove) {
    WriteLine(script, DeleteSelfLine(scriptPath, parkPath, thenRemove));
}

void WriteScriptHead(FileStream& script, const VqString& extractionDir) {
    VqString line;
    if (_access(extractionDir + kWaitProgram, kAccessRead) != 0)
        line.Format(kHeadFormat, static_cast<const char*>(BatchPath(extractionDir + kWaitCommand)));
    else
        line.Format(kHeadAloneFormat);
    WriteLine(script, line);
}

void WriteDeleteLine(FileStream& script, const char* path) {
    VqString line;
    line.Format(kDeleteFormat, static_cast<const char*>(BatchPath(path)));
    WriteLine(script, line);
}

void WriteRemoveDirLine(FileStream& script, const char* directory) {
    VqString line;
    line.Format(kRemoveDirFormat, static_cast<const char*>(BatchPath(directory)));
    WriteLine(script, line);
}

bool CreateScript(const VqString& pattern, VqString& scriptPath, LPSECURITY_ATTRIBUTES protection, bool withRights,
                  ScriptFile& script) {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        if (attempt > 0) {
            scriptPath = MakeUniqueName(pattern);
            if (scriptPath.IsEmpty()) return false;
        }
        HANDLE handle =
            CreateFileA(scriptPath, GENERIC_WRITE, 0, protection, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            if (!VerifyCreated(scriptPath, false, handle, withRights)) {
                // Not ours to delete: only our handle goes.
                CloseHandle(handle);
                return false;
            }
            script.handle = handle;
            return true;
        }
        // Not taken by anyone: the name cannot be created (read-only, full, no such folder).
        if (_access(scriptPath, 0) != 0) return false;
    }
    return false;
}

bool CloseScript(ScriptFile& script) {
    if (script.stream) {
        try {
            delete script.stream;
        } catch (VqStreamException* e) {
            delete e;
        }
        script.stream = nullptr;
    }
    if (!script.handle) return true;
    const bool closed = CloseHandle(script.handle) != 0;
    script.handle = nullptr;
    return closed;
}
