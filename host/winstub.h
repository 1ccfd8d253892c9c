// Host stand-in for the Win32 and Windows-runtime calls the code makes.
// Written from what our code expects; only what is used is here. Each area
// keeps its declarations in its own header so that the areas grow apart.
#ifndef ORVANE_HOST_WINSTUB_H
#define ORVANE_HOST_WINSTUB_H

#include "winstub_base.h"   // types, constants, strings, interlocked, memory
#include "winstub_file.h"   // files, paths, the runtime's directory calls
#include "winstub_gui.h"    // windows, messages, message boxes, process start
#include "winstub_gdi.h"    // resources, dialogs, bitmaps, palettes
#include "winstub_process.h" // waiting for a started process, its exit code
#include "winstub_wide.h"   // wide calls, code pages, last error, wide and shell process start
#include "winstub_security.h"   // SIDs, ACLs, security descriptors, the process token
#include "winstub_log.h"    // environment, clock, process id, files by wide name for the launch log

namespace stub {
// Every part of the stand-in back to its defaults (files and scratch
// directories, windows and messages, resources, wide calls, security, the
// started process, base state), so a test fixture cannot forget one part and
// inherit another test's queued answers.
void ResetAll();
}

#endif
