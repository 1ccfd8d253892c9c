// The clean-up script: a batch file, written while the launcher unpacks, that
// removes everything the launcher put on the disk and finally itself. Lines
// end in CR LF. A path is written as it is, except that the command
// interpreter must read it back as that one path: each "%" is doubled (a batch
// file would expand it), and a path with a blank or one of & ^ ( ) , ; = is
// enclosed in double quotes (unquoted, it would split into several names, and
// "del" would delete whatever those name). An ordinary path needs neither.
// The command interpreter reads a batch file in the OEM code page, not in
// ANSI: a path with characters beyond ASCII is written in the OEM code page
// when that holds it, else by its short form (the files exist when their lines
// are written), so that it reads back as the very path unpacked.
//
//   cd \                                  always first
//   <extractionDir>wait4pid %1            when the wait program is not there yet
//                                         ("<extractionDir>wait4pid" %1 when quoted)
//   del <extractionDir><entry name>       one per unpacked entry, in unpacking order
//   rmdir <created directory>             one per created directory, newest first
//   del <script path>                     last
//
// When the temp folder itself was created by this run, the script lies in it,
// and a folder cannot go while the interpreter still reads a script inside it.
// The last line then moves the script out, to a free name in the folder that
// did exist (parkPath), removes the created temp folders, and deletes the
// moved script (the interpreter has read the whole line before it runs any of
// it); the final "del" of the script's own name covers a move that failed:
//   move <script> <parkPath> & rmdir <temp folder> ... & del <parkPath> & del <script>
//
// Each operation formats one line (or the head's two) and writes it with one
// Write of exactly its length through the script's Writer; a failed write is
// the file stream's exception.
#ifndef ORVANE_LAUNCHER_SCRIPT_H
#define ORVANE_LAUNCHER_SCRIPT_H

#include "launcher/pathlist.h"
#include "streams/FileStream.h"
#include "strings/VqString.h"
#include "win.h"

// The script's file, open for writing: the handle it was created with, and
// the stream over it (which only wraps it), opened once the file is recorded.
struct ScriptFile {
    HANDLE handle = nullptr;
    FileStream* stream = nullptr;
};

// Creates the script exclusively and protected under scriptPath, or, when
// that name is taken, under the next candidate of pattern (scriptPath then
// holds it): a file of the chosen name that appeared since the name was
// tested belongs to someone else and is never truncated and reused. Checked
// like the extraction directory: the name must lead to this very file, ours;
// script.handle then holds it, to be recorded at once. False when it cannot
// be created at all; a file that is not ours is left alone.
bool CreateScript(const VqString& pattern, VqString& scriptPath, LPSECURITY_ATTRIBUTES protection, bool withRights,
                  ScriptFile& script);

// Lets go of the stream and closes the file; false when closing failed.
bool CloseScript(ScriptFile& script);

// The path as it has to stand in the script for the command interpreter to
// read back exactly this path (see above).
VqString BatchPath(const char* path);

// The head: "cd \", and the wait line unless extractionDir already holds
// wait4pid.exe (readable). extractionDir ends in a backslash.
void WriteScriptHead(FileStream& script, const VqString& extractionDir);

// "del <path>".
void WriteDeleteLine(FileStream& script, const char* path);

// The last line: "del <script path>"; or, when thenRemove (the directories
// that hold the script, newest first) is not empty, the line that moves the
// script to parkPath first (see above).
void WriteDeleteSelfLine(FileStream& script, const char* scriptPath, const char* parkPath,
                         const PathList& thenRemove);

// "rmdir <directory>".
void WriteRemoveDirLine(FileStream& script, const char* directory);

#endif
