// What the launcher tells the user, and deployment mode, which tells nobody.
// Deployment tools start setups unattended, often as SYSTEM on a desktop
// nobody sees: a message box there blocks until the tool gives up, hours
// later. In deployment mode every refusal and failure therefore only goes to
// the log and ends with its exit code, and no confirmation is asked.
#ifndef ORVANE_LAUNCHER_NOTICE_H
#define ORVANE_LAUNCHER_NOTICE_H

#include "win.h"

namespace notice {

// Set once at start, from the option resource (launcher/deploy.h).
void SetDeploymentMode(bool on);
bool InDeploymentMode();

// A failure that ends the launch with exitCode. The log gets one line with
// the exit code, the system's text for error (when not 0) and text, the
// message the user is shown; the message box (caption: the catalogue's
// caption, the given style) is shown unless in deployment mode. A null text
// shows nothing. Returns exitCode.
int Failure(int exitCode, const char* text, UINT style, DWORD error = 0);

// The splash's close request: asks whether to interrupt (the catalogue's
// question, Yes/No) and returns true when the user said Yes. In deployment
// mode nobody is asked and the request is ignored (false). Logged either way.
bool ConfirmInterrupt();

}  // namespace notice

#endif
