// The launcher's exit codes: what a process that started it learns.
#ifndef ORVANE_LAUNCHER_EXIT_CODES_H
#define ORVANE_LAUNCHER_EXIT_CODES_H

// Exit codes of the launcher process.
enum LauncherExit {
    kExitOk = 0,            // hand-over done, a setup window was already open, or the user interrupted
    kExitNoSpace = 1,       // fewer than 10 MB free on the temp drive; the user was told
    kExitPayloadDamaged = 2,// the packed payload is malformed, unsafe or damaged; nothing left behind
    kExitCannotWrite = 3,   // the temp folder could not take the files (full, read-only, no free name,
                            // a name ANSI cannot hold and no short form, a name that did not lead to what
                            // this run created); with rights: no protection or launcher copy could be had;
                            // nothing left behind
    kExitCannotStart = 4,   // the payload was unpacked but the setup runner could not be started (refused,
                            // command line too long, elevation declined); nothing left behind
    kExitAlreadyRunning = 1618, // deployment mode only: a setup window was already open (another installation
                                // is in progress, the code deployment tools retry on); 0 outside it
};

#endif
