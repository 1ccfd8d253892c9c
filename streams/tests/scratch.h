// A fresh, empty directory for one test, named by a Windows path with a trailing
// backslash. On the host it lies on drive C of the stand-in, which maps C to a
// new host directory; on Windows (Wine) it is a new folder in the real
// temporary directory. Either way the current drive and directory are put back
// and the folder is removed with everything in it afterwards.
#ifndef ORVANE_STREAMS_TESTS_SCRATCH_H
#define ORVANE_STREAMS_TESTS_SCRATCH_H

#include "win.h"

#include <cstdio>
#include <cstdlib>
#include <string>

class ScratchDir {
public:
    ScratchDir() {
        oldDrive_ = _getdrive();
        if (char* cwd = _getcwd(nullptr, 0)) {
            oldCwd_ = cwd;
            std::free(cwd);
        }
#ifdef _WIN32
        static unsigned counter;
        char temp[MAX_PATH];
        DWORD n = GetTempPathA(MAX_PATH, temp);
        if (n == 0 || n >= MAX_PATH) std::abort();
        char name[64];
        std::snprintf(name, sizeof name, "ovt%lu_%lu_%u", static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned long>(GetTickCount()), counter++);
        path_ = std::string(temp) + name;
#else
        stub::ResetFiles();
        stub::SetDriveRoot('C', stub::MakeScratchDir().c_str());
        oldDrive_ = 3;
        oldCwd_ = "C:\\";
        path_ = "C:\\Work";
#endif
        if (_mkdir(path_.c_str()) != 0) std::abort();
        path_ += '\\';
    }
    ~ScratchDir() {
        _chdrive(oldDrive_);
        _chdir(oldCwd_.c_str());
#ifdef _WIN32
        RemoveTree(path_.substr(0, path_.size() - 1));
#else
        stub::ResetFiles();
#endif
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The folder itself, "...\\" with the trailing backslash.
    const std::string& Path() const { return path_; }
    // A path inside the folder.
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
#ifdef _WIN32
    static void RemoveTree(const std::string& dir) {
        WIN32_FIND_DATAA fd;
        HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::string name = fd.cFileName;
                if (name == "." || name == "..") continue;
                std::string full = dir + "\\" + name;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(full);
                else DeleteFileA(full.c_str());
            } while (FindNextFileA(find, &fd));
            FindClose(find);
        }
        RemoveDirectoryA(dir.c_str());
    }
#endif
    std::string path_;
    std::string oldCwd_;
    int oldDrive_ = 0;
};

#endif
