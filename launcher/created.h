// What this run put on the disk, recorded once, as it is made. Both the
// clean-up script's lines and the orderly end's removal come from this record,
// so the two can never disagree.
#ifndef ORVANE_LAUNCHER_CREATED_H
#define ORVANE_LAUNCHER_CREATED_H

#include "launcher/pathlist.h"
#include "streams/FileStream.h"
#include "strings/VqString.h"

// Full paths of directories, exactly as the platform reports the current
// directory inside each ("C:\TEMP\OVGSetup41\bin"), newest first: every
// directory stands before its parent. A directory enters the list in the
// moment it is created, so none is in it twice and none that existed before
// is in it.
typedef PathList CreatedDirectories;

// Full paths of files, in creation order. An entry name that occurs twice is
// listed twice.
typedef PathList CreatedFiles;

class CreatedRecord {
public:
    CreatedRecord() = default;
    CreatedRecord(const CreatedRecord&) = delete;
    CreatedRecord& operator=(const CreatedRecord&) = delete;

    // Where CreateDirectoryPath records the folders of the temp path that did
    // not exist (TMP naming folders nobody made): they hold the script, so
    // the script's last line removes them.
    CreatedDirectories* TempFolderList() { return &tempFolders_; }
    // Where the extraction directory and every folder made inside it are recorded.
    CreatedDirectories* DirectoryList() { return &directories_; }
    void AddDirectory(const VqString& path) { directories_.push_front(path); }

    // A file, as soon as it exists (opened for writing), before any byte is
    // written: when an exception leaves the unpacking, the file that was
    // being written is the last one.
    void AddFile(const VqString& path) { files_.push_back(path); }
    // The clean-up script, once it exists.
    void AddScript(const VqString& path) { scriptPath_ = path; }

    // The "del" line of the file recorded last, once it is complete (or
    // damaged, but there): the script lists a file before the next is made.
    void WriteNewestFileLine(FileStream& script) const;

    // The script's closing lines: "rmdir" for each directory, newest first,
    // then the script's own removal; when temp folders were made, that last
    // line moves the script to a free name in the folder that did exist and
    // removes them (launcher/script.h).
    void WriteClosingLines(FileStream& script) const;

    // Removes everything recorded: files (newest first), then the script,
    // then the directories newest first, the temp folders last (the script
    // may lie in one). What cannot go at once (a scanner still reading the
    // fresh runner) is tried again for about 3 s. True when everything is
    // gone, so that a message never claims so when it is not. The script
    // must be closed first.
    bool RemoveAll() const;

    const CreatedDirectories& Directories() const { return directories_; }
    const CreatedDirectories& TempFolders() const { return tempFolders_; }
    const CreatedFiles& Files() const { return files_; }
    const VqString& ScriptPath() const { return scriptPath_; }

private:
    CreatedDirectories tempFolders_;   // newest first
    CreatedDirectories directories_;   // newest first
    CreatedFiles files_;               // in creation order
    VqString scriptPath_;              // empty until the script file exists
};

#endif
