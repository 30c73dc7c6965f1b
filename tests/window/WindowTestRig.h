/*
 * Test doubles and a fixture for driving the main assistant window. TRecordingUiServices records
 * every box, question, prompt, opened path and clipboard text, and answers from queues a test
 * fills beforehand. TTestToolLayer offers two course tools over the bridge, and the changing tool
 * asks for consent through the tool events unless auto-confirm is on. TWindowRig points APPDATA at
 * a temporary folder, blanks the provider key variables, builds the window's parts from the fakes
 * and opens the window, then offers login, wait and log helpers. Open reads RealTools,
 * CommandLine, Dictation and UiOverride, so tests set these before calling it.
 */
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include "common/JsonRead.h"
#include "tests/conversation/ClaudeTestSupport.h"
#include "tests/fakes/FakeModelEndpoint.h"
#include "tests/fakes/FakeWorker.h"
#include "tests/fakes/TempFolder.h"
#include "tests/window/ArchiveWait.h"
#include "ui/UiKit.h"
#include "ui/window/archive/ArchivePage.h"
#include "ui/window/chat/ChatPage.h"
#include "ui/window/chat/Composer.h"
#include "ui/window/chat/ConfirmPanel.h"
#include "ui/window/FormAssistantMain2.h"
#include "ui/window/log/LogPage.h"
#include "ui/window/login/LoginCard.h"
#include "ui/window/settings/SettingsPage.h"
#include "ui/window/backend/HostAdapters.h"
#include "ui/window/log/LogView.h"

namespace quarvel::testing {

// Message boxes and questions are recorded; questions answer from a script.
class TRecordingUiServices : public IUiServices {
public:
    void MessageBox(TMessageKind kind, const std::string& title, const std::string& text) override {
        // Title and text are joined with ": " so a test can search a single string.
        Boxes.push_back({kind, title + ": " + text});
    }
    bool ConfirmDialog(const std::string& title, const std::string& text, const std::string& yes,
                       const std::string& no) override {
        Questions.push_back(title + " | " + text + " | " + yes + "/" + no);
        // WhileAsking runs before the answer is taken, so a test can act while the question is
        // still open.
        if (WhileAsking) WhileAsking();  // a real dialog handles events until it is answered
        // With the answer queue exhausted, every further question is declined.
        if (ConfirmAnswers.empty()) return false;
        const bool a = ConfirmAnswers.front();
        ConfirmAnswers.pop_front();
        return a;
    }
    std::vector<std::string> OpenFilesDialog(const std::string& title, const std::string&,
                                             const std::string& folder) override {
        FileDialogs.push_back(title);
        FileDialogFolders.push_back(folder);
        if (WhileChoosing) WhileChoosing();  // a real dialog takes the window's activation meanwhile
        return FilesChosen;
    }
    bool OpenUrl(const std::string& url) override { Opened.push_back(url); return true; }
    bool OpenFile(const std::string& path) override { Opened.push_back(path); return true; }
    bool OpenFolder(const std::string& path) override { Opened.push_back(path); return true; }
    void SetClipboardText(const std::string& text) override { Clipboard = text; }
    TModalResult ConfirmSaveDialog(const std::string& title, const std::string& text) override {
        Questions.push_back(title + " | " + text);
        // With no scripted answer left, the save question is cancelled.
        if (SaveAnswers.empty()) return TModalResult::mrCancel;
        const TModalResult a = SaveAnswers.front();
        SaveAnswers.pop_front();
        return a;
    }
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override {
        // The prompt is recorded with the value passed in, before that value is replaced.
        Prompts.push_back(caption + " | " + prompt + " | " + value);
        // An empty queue cancels and leaves the caller's value untouched.
        if (InputAnswers.empty()) return false;
        value = InputAnswers.front();
        InputAnswers.pop_front();
        return true;
    }

    bool ShowUpdateDialog(const std::string& databaseName, const std::string& ownVersion,
                          const std::string& workerVersion, const std::function<void(const std::string&)>& log) override {
        UpdateOffers.push_back(databaseName + " | " + ownVersion + " | " + workerVersion);
        // The log callback receives one line per offer, and the result reports UpdateStarts rather
        // than any real start.
        if (log) log("Angebot gezeigt");
        return UpdateStarts;
    }

    struct TBox { TMessageKind Kind; std::string Text; };
    std::vector<TBox> Boxes;
    std::vector<std::string> Questions;
    std::deque<bool> ConfirmAnswers;
    std::function<void()> WhileAsking;
    std::deque<TModalResult> SaveAnswers;
    std::vector<std::string> Prompts;
    std::deque<std::string> InputAnswers;  // an empty deque cancels the prompt
    std::vector<std::string> Opened;
    std::vector<std::string> FileDialogs;  // the titles of the file dialogs shown
    std::vector<std::string> FileDialogFolders;  // the folder each started in
    std::vector<std::string> FilesChosen;  // what each file dialog answers
    std::function<void()> WhileChoosing;
    std::string Clipboard;
    std::vector<std::string> UpdateOffers;
    bool UpdateStarts = false;  // the offer's answer: the package was started
};

// A tool layer for the window tests: "lies_kurs" reads a course, "aendere_kurs"
// changes its title through the bridge after the user's consent.
class TTestToolLayer : public IToolLayer {
public:
    // The bridge is held by reference and must outlive the layer; in the rig it belongs to the
    // host connection inside the window.
    explicit TTestToolLayer(TKYBridge& bridge) : FBridge(bridge) {}
    void SetEvents(TToolEvents events) override { FEvents = std::move(events); }
    Json ToolDefinitions() override {
        return Json::array({Json{{"name", "lies_kurs"}, {"description", "liest"}, {"input_schema", Json{{"type", "object"}}}},
                            Json{{"name", "aendere_kurs"}, {"description", "ändert"}, {"input_schema", Json{{"type", "object"}}}}});
    }
    std::string SystemPrompt() override { return "Du bist Quarvel3."; }
    std::string Execute(const std::string& name, const Json* input, bool& isError) override {
        try {
            // Missing input gives an empty oid. Unknown names and anything thrown return "Fehler:
            // " text with isError set, and nothing propagates to the caller.
            const std::string oid = input ? JsonStr(*input, "oid") : std::string();
            if (name == "lies_kurs") return FBridge.GetObject("Kurs", oid).dump();
            if (name == "aendere_kurs") {
                const std::string title = input ? JsonStr(*input, "titel") : std::string();
                TAssistantConfirmInfo info;
                info.Kind = "update";
                info.Title = "Objekt ändern";
                // substr(0, 6) on a shorter oid keeps the whole oid.
                info.Headline = "Kurs " + oid.substr(0, 6);
                info.Rows = {TAssistantConfirmRow{"Titel", "", title, false}};
                // "aenderungen": n further fields the question names with their old and new values.
                const int changes = input ? JsonInt(*input, "aenderungen") : 0;
                // For example, aenderungen=2 adds the rows "Feld 1" and "Feld 2", each marked
                // true; zero or a negative count adds none.
                for (int i = 1; i <= changes; ++i)
                    info.Rows.push_back({"Feld " + std::to_string(i), "bisher " + std::to_string(i),
                                         "neu " + std::to_string(i), true});
                info.Scope = "Objekt ändern|Kurs";
                // A refusal returns plain text with isError left false and skips the update; with
                // AutoConfirm the question is never asked.
                if (!AutoConfirm && !FEvents.ConfirmEx(info)) return "Der Anwender hat die Änderung abgelehnt.";
                const Json props = Json{{"Titel", title}};
                // Only the title is written, whatever number of further rows the question showed.
                return FBridge.UpdateObject("Kurs", oid, &props, nullptr).dump();
            }
            isError = true;
            return "Fehler: unbekanntes Werkzeug";
        } catch (const std::exception& e) {
            isError = true;
            return std::string("Fehler: ") + e.what();
        }
    }
    void SetAutoConfirm(bool value) override { AutoConfirm = value; }
    void SetMemoryEnabled(bool) override {}
    void SetMemoryLayoutHint(const std::string&) override {}
    bool AutoConfirm = false;

private:
    TKYBridge& FBridge;
    TToolEvents FEvents;
};

// The window in a temporary settings folder, with the fake worker and the
// scripted model endpoint on 127.0.0.1.
struct TWindowRig {
    // Declaration order matters: the folder exists before APPDATA points at it, and since members
    // are destroyed in reverse, the window goes before the fakes, the recording and the
    // environment values it used.
    fakes::TTempFolder AppData;
    fakes::TScopedEnv EnvAppData{"APPDATA", AppData.Path().string()};
    // Both key variables are set empty for the rig's lifetime, so a key in the machine's
    // environment does not reach the window.
    fakes::TScopedEnv EnvKey{"ANTHROPIC_API_KEY", ""};
    fakes::TScopedEnv EnvKey2{"DEUTSCHLANDGPT_API_KEY", ""};
    fakes::TFakeWorker Worker;
    fakes::TFakeModelEndpoint Model;
    TRecordingUiServices Ui;
    IUiServices* UiOverride = nullptr;  // the desktop's own boxes instead of the recording
    // Points into the host connection that Open moves into the window, so it is valid only while
    // Window lives.
    TKYBridge* Bridge = nullptr;
    std::unique_ptr<TFormAssistantMain2> Window;

    std::filesystem::path SettingsDir() const { return AppData.Path() / "Quarvel3"; }

    bool RealTools = false;
    std::vector<std::string> CommandLine{"quarvel3"};
    std::unique_ptr<IDictation> Dictation;  // null: the system's own

    void Open() {
        TWindowParts parts;
        parts.SettingsDir = SettingsDir();
        parts.Ui = UiOverride ? UiOverride : &Ui;
        auto host = std::make_unique<TKYBridgeConnection>();
        // Taken before the move; moving the unique_ptr into parts does not move the connection
        // itself.
        Bridge = &host->Bridge();
        if (RealTools) parts.Tools = std::make_unique<TAssistantToolsLayer>(*Bridge);
        else parts.Tools = std::make_unique<TTestToolLayer>(*Bridge);
        parts.Host = std::move(host);
        parts.Connections = std::make_unique<TRestServicesFile>(SettingsDir());
        parts.Codec = UserSecretCodec(SettingsDir());
        // Only the first provider's slot is sent to the scripted endpoint.
        parts.ModelBaseURLOverride[0] = Model.BaseUrl();
        parts.CommandLine = CommandLine;
        // Dictation is moved out, so a second Open gets the system's own unless the test sets it
        // again.
        parts.Dictation = std::move(Dictation);
        Window = std::make_unique<TFormAssistantMain2>(std::move(parts));
        Window->show();
        // The archive opens beside the window; the tests start from an open one.
        ASSERT_TRUE(HandleEventsWhile([this] { return Window->ArchiveOpening(); }, 20000));
    }

    // Opened as the active window, so the focus is real (visible-window tests).
    void OpenActive() {
        Open();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    }

    // Fills the login card and the key, and signs in (the greeting is answered).
    void Login(const std::string& password = fakes::TFakeWorker::kPassword, bool greet = true) {
        // The worker URL goes on the settings page, user and password on the login card, and a
        // model key is filled so that sign-in can reach the model.
        Window->SettingsPage().EditURL->setText(QString::fromStdString(Worker.BaseUrl()));
        Window->LoginCard().EditBenutzer->setText(QString::fromStdString(fakes::TFakeWorker::kUser));
        Window->LoginCard().EditPasswort->setText(QString::fromStdString(password));
        Window->SettingsPage().EditApiKey->setText(QStringLiteral("test-key"));
        // Queued before the click so the greeting sent during sign-in finds its answer; with greet
        // false, answering it is left to the test.
        if (greet) Model.QueueJson(TextAnswer("Guten Tag, Anna!"));
        Window->ButtonConnectClick();
        WaitIdle();
    }

    // The same limit of 20000 as Open's archive wait; a timeout fails the current test.
    void WaitIdle() { ASSERT_TRUE(Window->Driver().WaitIdle(20000)); }

    std::vector<std::string> LogLines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : Window->LogView().Lines())
            if (l.Text.rfind(prefix, 0) == 0) out.push_back(l.Text);
        return out;
    }
};

}  // namespace quarvel::testing
