/*
 * Holds the deployment-mode flag set at start and routes failures and the interrupt question
 * through it: each of them is logged, and a message box appears only outside deployment mode.
 */
#include "launcher/notice.h"

#include "launcher/catalogue.h"
#include "launcher/log.h"
#include "strings/VqString.h"

namespace notice {
namespace {
const UINT kConfirmStyle = MB_YESNO | MB_TOPMOST;   // 0x00040004, no icon
bool g_deploymentMode = false;
}

void SetDeploymentMode(bool on) { g_deploymentMode = on; }
bool InDeploymentMode() { return g_deploymentMode; }

int Failure(int exitCode, const char* text, UINT style, DWORD error) {
    // With no error code the log line reads "system: none".
    const VqString system = error ? launchlog::ErrorText(error) : VqString("none");
    const char* shown = !text ? "none" : g_deploymentMode ? "not shown, deployment mode" : "shown";
    launchlog::Writef("failure", "exit %d; system: %s; message (%s): %s", exitCode,
                      static_cast<const char*>(system), shown, text ? text : "");
    if (text && !g_deploymentMode) MessageBoxA(nullptr, text, GetMsgText(kMsgCaption), style);
    return exitCode;
}

bool ConfirmInterrupt() {
    if (g_deploymentMode) {
        launchlog::Write("close request", "ignored: deployment mode asks no confirmation");
        return false;
    }
    const bool yes =
        MessageBoxA(nullptr, GetMsgText(kMsgConfirmInterrupt), GetMsgText(kMsgCaption), kConfirmStyle) == IDYES;
    launchlog::Write("close request", yes ? "confirmed by the user; exit 0" : "declined by the user");
    // The log is closed after its last line, so any later Write does nothing and the log ends with
    // this confirmation.
    if (yes) launchlog::Close();
    return yes;
}

}  // namespace notice
