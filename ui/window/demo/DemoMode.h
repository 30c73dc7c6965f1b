#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QObject>

class QLabel;

namespace quarvel {

class IUiServices;
class ITurnView;
class TArchiveKeeper;
class TArchivePage;
class TChatPage;
class TChatTurnDriver;
class TClaudeMemoryTool;
class TKyConnectionCard;
class TWissenPage;

// The switch "demo" (after "-" or "/", any letter case) or QUARVEL_DEMO exactly "1".
bool DemoRequested(const std::vector<std::string>& commandLine, const std::string& demoEnv);
// The same with QUARVEL_DEMO as the environment holds it.
bool DemoRequested(const std::vector<std::string>& commandLine);

// What the demonstration fills: the chat page through the turn's view, the
// consent panel through the driver, the sidebar, the memory tool and the
// Wissen and archive pages.
struct TDemoParts {
    TChatPage* Chat = nullptr;
    ITurnView* View = nullptr;
    TChatTurnDriver* Driver = nullptr;
    TArchivePage* Archive = nullptr;  // its controls are built when first shown
    TArchiveKeeper* Keeper = nullptr;  // the demonstration's archive, the page's too
    std::function<void()> EnsureArchivePage;
    TKyConnectionCard* Sidebar = nullptr;
    QLabel* SessionLabel = nullptr;
    TClaudeMemoryTool* Memory = nullptr;
    std::filesystem::path SettingsDir;
    IUiServices* Ui = nullptr;                // may be null: a failure is only logged
    std::function<TWissenPage*()> Wissen;     // null until the page is built
    std::function<void()> ShowChatPage;
    std::function<void()> UpdateInputState;
    std::function<void(const std::string&)> Log;
};

// The demonstration mode: canned content without a worker, a model or real
// data, for screenshots and presentations. Asked for on the command line or
// in the environment, decided before the archive opens, so the real archive
// is never touched in it.
class TDemoMode : public QObject {
public:
    TDemoMode(const std::vector<std::string>& commandLine, TDemoParts parts);

    // Asked for: the demonstration's archive is opened in place of the real one.
    bool Requested() const { return FRequested; }
    // Shown: the window's central refresh leaves the demonstration's controls alone.
    bool Started() const { return FStarted; }
    // Shows the demonstration when it was asked for (the end of the window's start).
    void StartWhenAsked();
    // The window's refresh while it runs: the pages' handlers keep their buttons in step.
    void UpdatePages();
    // The demonstration's notes on the Wissen page (once the page is built), the glossary open.
    void ShowMemory();

private:
    void Show();
    void ShowArchive();
    void ReportFailure(const std::string& what, const std::string& message);

    TDemoParts FParts;
    bool FRequested = false;
    bool FStarted = false;
};

}  // namespace quarvel
