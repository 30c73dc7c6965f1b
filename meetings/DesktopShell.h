#pragma once
#include <string>

namespace quarvel {

// What the sign-in and the meeting links need of the desktop: open an address
// in the user's browser (or the app registered for its scheme), keep the window
// answering while the browser sign-in runs, and tell whether an app handles a
// URL scheme. The window supplies the Qt implementation; without one the
// library falls back to xdg-open and xdg-mime.
class IDesktopShell {
public:
    virtual ~IDesktopShell() = default;
    // False when the desktop could not start anything for the address.
    virtual bool OpenUrl(const std::string& url) = 0;
    // Called about every 40 ms while a sign-in waits for the browser.
    virtual void ProcessEvents() {}
    virtual bool HasSchemeHandler(const std::string& scheme);
};

// The shell without a window: xdg-open with the address as its one argument
// (never through a shell), no events to process.
class TXdgDesktopShell : public IDesktopShell {
public:
    bool OpenUrl(const std::string& url) override;
};

// The shell in use: the one installed by the window, else the xdg fallback.
IDesktopShell& DesktopShell();
// nullptr restores the fallback. The caller keeps ownership.
void SetDesktopShell(IDesktopShell* shell);

// `xdg-mime query default x-scheme-handler/<scheme>` names a desktop file.
bool XdgSchemeHandlerExists(const std::string& scheme);

}  // namespace quarvel
