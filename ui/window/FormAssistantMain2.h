#pragma once
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QMainWindow>

#include "archive/ChatArchive.h"
#include "conversation/ClaudeClient.h"
#include "conversation/ClaudeMemoryTool.h"
#include "ui/window/backend/WindowBackend.h"
#include "ui/window/chat/ChatTurnDriver.h"
#include "ui/window/demo/DemoMode.h"
#include "ui/window/desktop/Dictation.h"
#include "ui/window/desktop/UiServices.h"
#include "ui/window/log/LogLine.h"
#include "ui/window/settings/WindowSettings.h"

class QLabel;
class QStackedWidget;
class QWidget;

namespace quarvel {

class TArchivePage;
class TAttachmentRow;
class TChatPage;
class TChatTurnView;
class TComposer;
class TConfirmPanel;
class TKyConnectionCard;
class TKyNavList;
class TLogPage;
class TLogRouter;
class TLogView;
class TLoginCard;
class TLoginFlow;
class TSettingsFile;
class TSettingsPage;
class TSidebar;
class TStoredKeyNotice;
class TUiDispatcher;
class TWindowArchive;
class TWindowClose;
class TWissenPage;
class TMemoryStoreChoice;

// What the window is built from; the program entry passes the real parts,
// tests pass fakes or the real parts pointed at the fake worker.
struct TWindowParts {
    std::filesystem::path SettingsDir;
    IUiServices* Ui = nullptr;                       // not owned
    std::unique_ptr<IHostConnection> Host;
    std::unique_ptr<IToolLayer> Tools;
    std::unique_ptr<ISavedConnections> Connections;  // may be null: no saved connections
    std::unique_ptr<IDictation> Dictation;           // may be null: the system's own
    TSecretCodec Codec;
    std::string ModelBaseURLOverride[kProviderCount];  // QUARVEL_*_BASE_URL
    std::vector<std::string> CommandLine;
};

enum class TPage { pgChat, pgArchiv, pgWissen, pgLog, pgEinstellungen };

// The main window: the sidebar with its navigation and five pages, each its own
// class, composed here and routed between. The window owns the object graph
// (worker connection, tools, model client, turn driver, archive), wires the
// login (login/), the demonstration (demo/) and the close (WindowClose) to the
// pages, and routes the window's events; the turn with its consent panel and
// settings.ini run here. Everything runs on the UI thread except the turn's
// model exchange.
class TFormAssistantMain2 : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormAssistantMain2(TWindowParts parts, QWidget* parent = nullptr);
    ~TFormAssistantMain2() override;

    // Actions as the controls trigger them (public for the widget tests).
    void ShowPage(TPage page);
    TPage ActivePage() const { return FActivePage; }
    void RunCommand(const std::string& text, bool hidden);
    void ButtonSendClick();
    void ButtonNewChatClick();
    void ButtonConnectClick();
    bool Connect(bool fromLoginCard);
    void ConnectionCardDisconnect();
    void RequestGreeting();
    void AppendLog(const std::string& text);  // any thread
    // Raises when settings.ini cannot be written; a key that cannot be protected
    // keeps its stored text and is reported to the user instead.
    // Without a deadline (one try, the window never waits) a save that finds
    // the settings folder locked by another copy is tried again once the
    // watcher's rest is over; false when nothing was written.
    bool SaveSettings(std::chrono::steady_clock::time_point deadline = {});
    void LoadSettings();
    void UpdateUI();
    void UpdateInputState();
    void UpdateSessionLabel();
    void StartDictation();
    // The model address of every provider (tests and the benchmark).
    void SetModelBaseURL(const std::string& url) { FModelBaseURL.fill(url); }

    // The pages and the parts the tests look at. A page that is not shown yet
    // is built when asked for.
    TChatPage& ChatPage() { return *FChatPage; }
    TArchivePage& ArchivePage() { return *EnsureArchivePage(); }
    // An open of the archive is under way (whether or not its page is built).
    bool ArchiveOpening() const;
    TLoginCard& LoginCard() const;
    TComposer& Composer() const;
    TConfirmPanel& ConfirmPanel() const;
    TSettingsPage& SettingsPage() { return *EnsureSettingsPage(); }
    TLogPage& LogPage() { return *EnsureLogPage(); }
    TWissenPage& Wissen() { return *EnsureWissenPage(); }
    // Whether the page has been built (the first paint builds only what it shows).
    bool PageBuilt(TPage page) const;
    TClaudeClient& Client() { return *FClient; }
    TChatTurnDriver& Driver() { return *FDriver; }
    // The driver's view of the chat page (tests put questions up through it).
    ITurnView& TurnView();
    TAttachmentRow& AttachRow() const;
    TLogView& LogView();
    IHostConnection& Host() { return *FHost; }
    TClaudeMemoryTool& Memory() { return *FMemory; }
    const TMemoryStoreChoice& MemoryStoreChoice() const { return *FMemoryChoice; }
    bool DemoStarted() const;
    const std::string& ConnectError() const;
    const std::string& ConversationID() const { return FConversationID; }
    std::filesystem::path SettingsFileName() const { return FSettingsDir / "settings.ini"; }
    std::filesystem::path LogFileName() const { return FLogFileName; }
    int TranscriptItems() const;
    QString TranscriptText() const;
    bool ConfirmPanelVisible() const;

    // Sidebar controls (named as on the layout; the sidebar's, sidebar/).
    QLabel* ImageLogo = nullptr;
    TKyNavList* NavMain = nullptr;
    TKyNavList* NavBottom = nullptr;
    TKyConnectionCard* ConnectionCard = nullptr;
    QLabel* LabelSession = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // After a turn's completion: its attachments freed, the focus back, a waiting close goes on.
    void TurnFinished();

    // Start-up, step by step.
    void PrepareSettingsFolder();
    void BuildLayout();
    void WireLog();
    void LoadBrandImages();
    void WireHost();
    void WireClient();
    void WireTools();
    void LogStart();
    // The keeper is made before the pages, the demonstration and the close
    // get it; it opens once the window's parts are wired.
    void MakeArchive();
    void OpenArchive();
    void ApplyEnvironmentKeys();
    void WatchSettings();
    // The settings' values with what only the window knows (its size, the lists' widths, the user name).
    TWindowSettings CurrentSettings() const;
    // The window set connection values itself: the page (when built) and the
    // login card follow, and the change is saved once it has rested.
    void ConnectionValuesChanged();
    std::string ShownApiKey() const;  // the chosen provider's key, trimmed
    void ShowStartPage();
    void SetInitialFocus();

    TArchivePage* BuildArchivePage();
    // The pages the first paint does not show are built when first shown.
    QWidget* PageWidget(TPage page);
    TWissenPage* EnsureWissenPage();
    TSettingsPage* EnsureSettingsPage();
    TArchivePage* EnsureArchivePage();
    TLogPage* EnsureLogPage();
    void AddPage(QWidget* page);
    void WirePages();
    // The login, the demonstration and the close, each a class of its own.
    void WireFlows();
    void WireAttachments();
    void SetupMemoryStore();
    void ApplyClientSettings();
    TClaudeProvider SelectedProvider() const;
    std::string UserDisplayName() const;
    void NewConversationID();
    void FocusIfPossible(QWidget* control);
    void SetConfirmAnswer(TConfirmAnswer answer);
    void ToolFileCreated(const std::string& fileName, bool open);

    std::filesystem::path FSettingsDir;
    std::filesystem::path FLogFileName;
    IUiServices* FUi;
    std::unique_ptr<IHostConnection> FHost;
    std::unique_ptr<IToolLayer> FTools;
    std::unique_ptr<ISavedConnections> FConnections;
    std::unique_ptr<IDictation> FDictation;
    std::unique_ptr<TStoredKeyNotice> FKeyNotice;
    std::jthread FTempSweep;  // removes what interrupted writes left; holds nothing of the window
    std::unique_ptr<TSettingsFile> FSettingsFile;  // settings.ini and the values the settings page shows
    std::string FMicStatus;  // voice typing's last word, for the settings page once it is built
    std::vector<std::string> FCommandLine;
    std::unique_ptr<TUiDispatcher> FDispatcher;
    // Every log line since start-up, drawn by the log page once it is built.
    std::unique_ptr<TLogView> FLogView;
    TLogRouter* FLogRouter = nullptr;
    std::unique_ptr<TClaudeMemoryTool> FMemory;
    TMemoryStoreChoice* FMemoryChoice = nullptr;  // a child of the window
    std::unique_ptr<TClaudeClient> FClient;
    std::unique_ptr<TChatTurnView> FTurnView;
    std::unique_ptr<TChatTurnDriver> FDriver;
    TAttachmentList FRunAttachments;  // the running turn's; the tool layer reads them
    TPage FActivePage = TPage::pgChat;
    std::string FConversationID;
    std::array<std::string, kProviderCount> FModelBaseURL;
    std::unique_ptr<TWindowArchive> FArchive;  // the archive page shows it, the demo and the close use it
    std::unique_ptr<TLoginFlow> FLogin;
    std::unique_ptr<TDemoMode> FDemo;
    std::unique_ptr<TWindowClose> FClose;
    bool FShown = false;  // the initial focus waits for the window to be shown

    // The pages, the window's children; null until built.
    TSidebar* FSidebar = nullptr;
    QStackedWidget* PanelMain = nullptr;
    TChatPage* FChatPage = nullptr;
    TLoginCard* FLoginCard = nullptr;  // on the chat page
    TArchivePage* FArchivePage = nullptr;
    TWissenPage* FWissen = nullptr;
    TLogPage* FLogPage = nullptr;
    TSettingsPage* FSettingsPage = nullptr;
};

}  // namespace quarvel
