#include "launcher/script.h"

#include "launcher/paths.h"
#include "win.h"

namespace {
const char kHeadFormat[] = "cd \\\r\n%s %%1\r\n";   // the wait program's full path without extension
const char kHeadAloneFormat[] = "cd \\\r\n";
const char kWaitProgram[] = "wait4pid.exe";
const char kWaitCommand[] = "wait4pid";
const char kDeleteFormat[] = "del %s\r\n";
const char kRemoveDirFormat[] = "rmdir %s\r\n";
const int kAccessRead = 4;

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
    WideText shortForm(MAX_PATH);
    DWORD n = GetShortPathNameW(wide.data(), shortForm.data(), MAX_PATH);
    if (n >= MAX_PATH) {
        shortForm.resize(n);
        n = GetShortPathNameW(wide.data(), shortForm.data(), n);
    }
    if (n > 0 && n < shortForm.size() && ToCodePageExactly(shortForm.data(), CP_OEMCP, oem)) return oem;
    // Nothing the interpreter could read back: the path as it is, which at
    // worst leaves that one file behind.
    return VqString(path);
}

VqString DeleteSelfLine(const char* scriptPath, const char* parkPath, const std::vector<VqString>& thenRemove) {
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
                         const std::vector<VqString>& thenRemove) {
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
