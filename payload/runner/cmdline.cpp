#include "cmdline.h"

#include <cctype>
#include <cstring>

namespace runner {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// Reads one blank-separated token from `p`; double quotes group blanks and are dropped.
const char* NextToken(const char* p, std::string& token) {
    token.clear();
    bool quoted = false;
    for (; *p && (quoted || !IsBlank(*p)); ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else {
            token += *p;
        }
    }
    return p;
}

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p)) ++p;
    return p;
}

}  // namespace

bool ParseRunnerCommandLine(const char* commandLine, RunnerArgs& args, std::string& error) {
    args = RunnerArgs();
    std::string token;
    const char* p = SkipBlanks(commandLine ? commandLine : "");
    p = NextToken(p, token);  // program name

    // The launcher's fixed tokens, up to and including CleanUp=. Only the two
    // paths matter here; the other keys describe the launcher's own wishes.
    bool haveResource = false, haveCleanUp = false;
    while (!haveCleanUp) {
        p = SkipBlanks(p);
        if (!*p) break;
        p = NextToken(p, token);
        if (StartsWithNoCase(token, "ResourceFile=")) {
            args.resourceFile = token.substr(13);
            haveResource = true;
        } else if (StartsWithNoCase(token, "CleanUp=")) {
            args.cleanUp = token.substr(8);
            haveCleanUp = true;
        } else if (token == "/S" || token == "/s") {
            // A /S before CleanUp= is in a line the launcher did not build;
            // honoured so that the error of that line stays out of sight too.
            args.silent = true;
        }
    }

    // The tail: the user's arguments to the launcher.
    for (;;) {
        p = SkipBlanks(p);
        if (!*p) break;
        if (p[0] == '/' && (p[1] == 'D' || p[1] == 'd') && p[2] == '=') {
            std::string dir(p + 3);
            while (!dir.empty() && IsBlank(dir.back())) dir.pop_back();
            if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
            if (dir.empty()) {
                error = "/D= names no folder";
                return false;
            }
            args.targetDir = dir;
            break;
        }
        p = NextToken(p, token);
        if (token == "/S" || token == "/s") args.silent = true;
    }

    if (!haveResource || args.resourceFile.empty()) {
        error = "no ResourceFile= on the command line";
        return false;
    }
    if (!haveCleanUp || args.cleanUp.empty()) {
        error = "no CleanUp= on the command line";
        return false;
    }
    return true;
}

}  // namespace runner
