#include "launcher/script.h"

#include "win.h"

namespace {
const char kHeadFormat[] = "cd \\\r\n%s %%1\r\n";   // the wait program's full path without extension
const char kHeadAloneFormat[] = "cd \\\r\n";
const char kWaitProgram[] = "wait4pid.exe";
const char kWaitCommand[] = "wait4pid";
const char kDeleteFormat[] = "del %s\r\n";
const char kRemoveDirFormat[] = "rmdir %s\r\n";
const int kAccessRead = 4;

// The path as the command interpreter has to see it in a batch file to read
// back exactly this path.
VqString BatchPath(const char* path) {
    VqString text(path);
    text.Replace("%", "%%");
    for (const char* c = path; *c; ++c) {
        switch (*c) {
        case ' ': case '\t': case '&': case '^': case '(': case ')': case ',': case ';': case '=':
            return VqString("\"") + text + "\"";
        }
    }
    return text;
}

void WriteLine(FileStream& script, const VqString& line) {
    Writer& out = script;
    out.Write(static_cast<const char*>(line), static_cast<uint32_t>(line.GetLength()));
}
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
