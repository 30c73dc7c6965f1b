#pragma once
#include "meetings/DesktopShell.h"

namespace quarvel {

// The desktop as the sign-in and the meeting links see it from the window:
// addresses open through QDesktopServices, and the wait for the browser keeps
// the window painting and answering.
class TQtDesktopShell : public IDesktopShell {
public:
    bool OpenUrl(const std::string& url) override;
    void ProcessEvents() override;
};

// Installs a shell for the library for one scope and restores the fallback after.
class TDesktopShellScope {
public:
    explicit TDesktopShellScope(IDesktopShell& shell) { SetDesktopShell(&shell); }
    ~TDesktopShellScope() { SetDesktopShell(nullptr); }
    TDesktopShellScope(const TDesktopShellScope&) = delete;
    TDesktopShellScope& operator=(const TDesktopShellScope&) = delete;
};

}  // namespace quarvel
