#include "launcher/script.h"

#include "win.h"

namespace {
const char kHeadFormat[] = "cd \\\r\n%swait4pid %%1\r\n";
const char kHeadAloneFormat[] = "cd \\\r\n";
const char kWaitProgram[] = "wait4pid.exe";
const char kDeleteFormat[] = "del %s\r\n";
const char kRemoveDirFormat[] = "rmdir %s\r\n";
const int kAccessRead = 4;

void WriteLine(FileStream& script, const VqString& line) {
    Writer& out = script;
    out.Write(static_cast<const char*>(line), static_cast<uint32_t>(line.GetLength()));
}
}

void WriteScriptHead(FileStream& script, const VqString& extractionDir) {
    VqString line;
    if (_access(extractionDir + kWaitProgram, kAccessRead) != 0)
        line.Format(kHeadFormat, static_cast<const char*>(extractionDir));
    else
        line.Format(kHeadAloneFormat);
    WriteLine(script, line);
}

void WriteDeleteLine(FileStream& script, const char* path) {
    VqString line;
    line.Format(kDeleteFormat, path);
    WriteLine(script, line);
}

void WriteRemoveDirLine(FileStream& script, const char* directory) {
    VqString line;
    line.Format(kRemoveDirFormat, directory);
    WriteLine(script, line);
}
