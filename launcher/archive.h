// Unpacking the packed archives (format: ovarc/ovarc.h) into the
// extraction directory, and creating the directories their entries need.
#ifndef ORVANE_LAUNCHER_ARCHIVE_H
#define ORVANE_LAUNCHER_ARCHIVE_H

#include <stdint.h>

#include "launcher/created.h"
#include "ovarc/ovarc.h"
#include "streams/FileStream.h"
#include "strings/VqString.h"


// What an unpacking came to: the archive format's verdict. Every value but Ok
// means: the payload cannot be trusted; stop here, start nothing, and remove
// what the record of what was created holds (the clean-up
// script is incomplete).
//   Ok          every entry unpacked and checked, each followed by its "del" line
//   Malformed   an archive's directory or an entry's data lies outside its resource;
//               nothing of that archive was written
//   UnsafeName  an entry name would land outside the extraction directory (see
//               ovarc::IsSafeEntryName); nothing of that archive was written
//   Damaged     an entry's zlib stream did not reach its proper end (truncated, corrupt,
//               bad Adler-32) or inflated to a size other than its uncompressedSize;
//               its file was written and has its "del" line, later entries were not unpacked.
//               Also: a file that is another entry's directory ("a" and "a\b.dat", case
//               ignored, in one archive or across the six); then nothing was written
using UnpackResult = ovarc::Verdict;

// For each of the first ovarc::kUnpackedCount names of ovarc::kArchiveNames
// (in that order; "APPBASE" and "PHOTOUNINST" stay packed for the setup
// runner): finds the "OVArc" resource of
// moduleInstance (a missing or unlockable one is skipped) and unpacks it with
// UnpackArchive. Stops at the first archive that is not Ok and returns its
// result. Exceptions of the stream library pass through (a file that cannot be
// created or written: a pointer from FileStream; inflation that cannot start: by
// value); the record then says what exists.
UnpackResult UnpackArchives(const VqString& extractionDir, FileStream& script, CreatedRecord& created);

// What the archive unpacks to: the sum of its entries' uncompressedSize, or 0
// when the archive is malformed or unsafe (its unpacking refuses it anyway).
uint64_t UnpackedArchiveBytes(const unsigned char* data, uint32_t size);

// The same summed over the unpacked archives in the module's
// resources: what the temp drive must take.
uint64_t UnpackedPayloadBytes();

// Unpacks one archive held in memory (`size` bytes at `data`, the resource's
// real size). The whole directory is judged first (ovarc::JudgeDirectory):
// a malformed, unsafe or clashing archive writes nothing. Then, for each entry in
// directory order: UnpackEntry to extractionDir (which ends in a backslash)
// followed by the entry name, then that file's "del" line in the script
// (CreatedRecord::WriteNewestFileLine).
// After each entry, and about every MiB written within one, the paint
// messages that are waiting are dispatched (PumpPaintMessages), nothing else.
UnpackResult UnpackArchive(const unsigned char* data, uint32_t size, const VqString& extractionDir,
                           FileStream& script, CreatedRecord& created);

// Unpacks one zlib stream into the file entryPath (created, or truncated):
// creates the missing directories of its path first (recorded in created
// when given), then inflates the stream from compressedData into the file.
// Returns Ok when the stream reached its proper end and gave exactly
// uncompressedSize bytes, otherwise Damaged (no more than uncompressedSize + 1
// bytes are written either way). The file is added to created (when given)
// right after it is opened.
UnpackResult UnpackEntry(const void* compressedData, uint32_t compressedSize, uint32_t uncompressedSize,
                         const char* entryPath, CreatedRecord* created);

// Makes sure the directory exists (absolute with drive letter, "\..." on the
// current drive, or relative), creating every missing level and recording each
// created one. Returns 0 when it existed or now exists; 1 when the drive cannot
// be selected (also: a colon anywhere but second), the root cannot be entered,
// or a level can neither be entered nor created and entered. The current drive
// and directory are the same afterwards as before.
int CreateDirectoryPath(const char* directoryPath, CreatedDirectories* createdDirs);

// The component walk of CreateDirectoryPath: from the current directory, each
// backslash-separated component in turn is entered, or created and entered.
// Leaves the current directory changed. Returns 0 or 1 as above.
int CreateDirectoryChain(const char* relativePath, CreatedDirectories* createdDirs);

#endif
