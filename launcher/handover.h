// The hand-over: names, clean-up script, unpacking, start of the setup runner.
#ifndef ORVANE_LAUNCHER_HANDOVER_H
#define ORVANE_LAUNCHER_HANDOVER_H

#include "launcher/security.h"

class ResourceFile;

// Runs the hand-over for the temp path (with its trailing backslash) and the
// command-line tail; returns the exit code (launcher/exit_codes.h).
// Any failure before the setup runner is started ends in order: what this run
// created is removed, the user is told, and a non-zero code other than 1 is
// returned. A runner that needs rights the launcher lacks (740) is not
// started at all: what was unpacked is removed and the launcher starts itself
// again elevated (launcher/elevate.h); its result is then 0, or in deployment
// mode the elevated instance's exit code. Nothing is thrown. token: what
// ReadRunToken found; with rights, nothing is created without the protected
// descriptor. resource (decided for this run, see resource_file.h) is copied
// into the extraction directory when it must be, and names what ResourceFile=
// hands over; null hands over the launcher's own path.
int HandOver(const char* tempPath, const wchar_t* tail, const RunToken& token, ResourceFile* resource = nullptr);

#endif
