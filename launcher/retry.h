// How long the launcher keeps trying what a scanner may briefly hold: the
// start of the fresh runner, and the removal of what it unpacked.
#ifndef ORVANE_LAUNCHER_RETRY_H
#define ORVANE_LAUNCHER_RETRY_H

#include "win.h"

const DWORD kRetryPauseMs = 250;
const int kRetryAttempts = 13;   // 12 pauses: 3 s for a scanner to let go of a new file

#endif
