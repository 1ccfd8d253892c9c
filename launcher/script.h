// The clean-up script: a batch file, written while the launcher unpacks, that
// removes everything the launcher put on the disk and finally itself. Lines
// end in CR LF. A path is written as it is, except that the command
// interpreter must read it back as that one path: each "%" is doubled (a batch
// file would expand it), and a path with a blank or one of & ^ ( ) , ; = is
// enclosed in double quotes (unquoted, it would split into several names, and
// "del" would delete whatever those name). An ordinary path needs neither.
//
//   cd \                                  always first
//   <extractionDir>wait4pid %1            when the wait program is not there yet
//                                         ("<extractionDir>wait4pid" %1 when quoted)
//   del <extractionDir><entry name>       one per unpacked entry, in unpacking order
//   rmdir <created directory>             one per created directory, newest first
//   del <script path>                     last
//
// Each operation formats one line (or the head's two) and writes it with one
// Write of exactly its length through the script's Writer; a failed write is
// the file stream's exception.
#ifndef ORVANE_LAUNCHER_SCRIPT_H
#define ORVANE_LAUNCHER_SCRIPT_H

#include "streams/FileStream.h"
#include "strings/VqString.h"

// The head: "cd \", and the wait line unless extractionDir already holds
// wait4pid.exe (readable). extractionDir ends in a backslash.
void WriteScriptHead(FileStream& script, const VqString& extractionDir);

// "del <path>".
void WriteDeleteLine(FileStream& script, const char* path);

// "rmdir <directory>".
void WriteRemoveDirLine(FileStream& script, const char* directory);

#endif
