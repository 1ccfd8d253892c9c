// The launch log: one line per phase, appended to a file the option resource
// names (launcher/deploy.h), so that an administrator of many machines can
// read why an unattended setup failed. There is no log unless a path was
// given, and a log that cannot be opened or written changes nothing else:
// every call here is silent about its own failures.
#ifndef ORVANE_LAUNCHER_LOG_H
#define ORVANE_LAUNCHER_LOG_H

#include "strings/VqString.h"
#include "win.h"

namespace launchlog {

// Expands the environment variables in path ("%TEMP%\\Setup.log") and opens
// the file for appending, creating it when missing; an existing file is never
// truncated. The launcher often runs elevated or as SYSTEM while the folder
// may be writable by anyone, so a file that is a link (a reparse point, or
// one with other hard links) or no disk file at all is not written to.
// False when there is no log. A log already open is closed first.
bool Open(const WCHAR* path);

bool IsOpen();

// Appends one line: "YYYY-MM-DD hh:mm:ss.mmmZ pid N phase: text", UTC, in
// UTF-8 with CR LF. text is in the ANSI code page, as the launcher's texts
// are; its line breaks become blanks so one event stays one line.
void Write(const char* phase, const char* text);

// The same with a format for VqString::Format.
void Writef(const char* phase, const char* format, ...);

// The system's text for an error with its number, "Access is denied.
// (error 5)"; "error N" alone when the system has no text. ANSI.
VqString ErrorText(DWORD error);

void Close();

}  // namespace launchlog

// The system's own text for an error, without its line break; empty when the
// system has none. ANSI. The failure messages and the log both quote it.
VqString SystemMessageText(DWORD error);

#endif
