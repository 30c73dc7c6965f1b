/*
 * Gives chat-turn tests a turn driver whose screen and tool side are both scripted. The driver
 * works over the scripted model client and a TUiDispatcher. TRecordingTurnView keeps every call
 * the driver makes in lists and counters. TTurnRig's hooks turn each tool call into a consent
 * question, and the queued Answers reply to those questions. Tests fill Answers and the model's
 * queue, call Run, then read Events, Writes, Log and Archive.
 */
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <QTimer>

#include "common/JsonRead.h"
#include "tests/conversation/ClaudeTestSupport.h"
#include "ui/window/chat/ChatTurnDriver.h"
#include "ui/window/chat/UiDispatcher.h"

namespace quarvel::testing {

// Records what the turn shows and answers consent questions from a script.
class TRecordingTurnView : public ITurnView {
public:
    // Each bubble becomes one line in Events, headed by its kind, so a test can compare the whole
    // order; an assistant line carries its spacing, as in "assistant(1): text".
    void AddUserBubble(const std::string& author, const std::string& text) override { Events.push_back("user " + author + ": " + text); }
    void AddAssistantBubble(const std::string& markdown, int spacing) override {
        Events.push_back("assistant(" + std::to_string(spacing) + "): " + markdown);
    }
    void AddErrorBubble(const std::string& text) override { Events.push_back("error: " + text); }
    void AddActionCard(const TActionCard& card) override { Cards.push_back(card); }
    void SetWorkingDetail(const std::string& detail) override { Details.push_back(detail); }
    // Headline and batch flag go into two parallel lists, so index i of each belongs to the i-th
    // panel; OnPanel runs only after both are recorded.
    void ShowConfirmPanel(const TAssistantConfirmInfo& info, bool batch) override {
        Panels.push_back(info.Headline);
        Batches.push_back(batch);
        if (OnPanel) OnPanel(info);
    }
    void HideConfirmPanel() override { ++Hidden; }
    void ClearComposer() override { ++ComposerCleared; }
    void ShowChatPage() override {}
    void RunStateChanged() override {}
    void InputStateChanged() override {}
    void TurnFinished(bool hidden) override { Finished.push_back(hidden); }

    std::vector<std::string> Events;
    std::vector<TActionCard> Cards;
    std::vector<std::string> Details;
    std::vector<std::string> Panels;
    std::vector<bool> Batches;
    std::vector<bool> Finished;
    // These count calls instead of recording them.
    int Hidden = 0;
    int ComposerCleared = 0;
    std::function<void(const TAssistantConfirmInfo&)> OnPanel;
};

// A driver over a real client and the scripted model endpoint. The tool
// "update_object" asks for consent and records each approved write; "read"
// only reads.
struct TTurnRig {
    TClientRig Model;
    TUiDispatcher Ui;
    TRecordingTurnView View;
    std::vector<std::string> Log;
    std::vector<TArchiveEntry> Archive;
    std::vector<std::string> Writes;
    std::deque<TConfirmAnswer> Answers;
    std::function<void()> OnRead;
    int MemoryRefreshes = 0;
    std::unique_ptr<TChatTurnDriver> Driver;

    TTurnRig() {
        TTurnHooks hooks;
        // A "read" call never asks for consent. Any other name goes through ConfirmStep first. A
        // declined step returns the refusal text and writes nothing. The name "kaputt" passes
        // consent but then fails with isError set. So Writes holds only approved, successful
        // headlines. With no input, the headline is empty.
        hooks.ExecuteTool = [this](const std::string& name, const Json* input, bool& isError) -> std::string {
            if (name == "read") {
                if (OnRead) OnRead();
                return "gelesen";
            }
            TAssistantConfirmInfo info;
            info.Kind = "update";
            info.Title = "Objekt ändern";
            info.Headline = input ? JsonStr(*input, "name") : std::string();
            info.Rows = {TAssistantConfirmRow{"Titel", "alt", "neu", true}};
            info.Scope = "Objekt ändern|Kurs";
            if (!Driver->ConfirmStep(info)) return "Der Anwender hat die Änderung abgelehnt.";
            if (input && JsonStr(*input, "name") == "kaputt") {
                isError = true;
                return "Fehler: Worker lehnt ab";
            }
            Writes.push_back(info.Headline);
            return "{\"ok\":true}";
        };
        hooks.ExecuteMemory = [](const Json*, bool&) { return std::string("memory ok"); };
        hooks.MemoryFilesChanged = [this] { ++MemoryRefreshes; };
        hooks.Archive = [this](TArchiveEntry& e) { Archive.push_back(e); };
        hooks.Log = [this](const std::string& l) { Log.push_back(l); };
        hooks.UserDisplayName = [] { return std::string("Anna"); };
        hooks.ConversationID = [] { return std::string("ABCDEF"); };
        // Driver is made only after the hooks; the lambdas dereference it only once a tool call
        // runs.
        Driver = std::make_unique<TChatTurnDriver>(Model.Client, View, Ui, std::move(hooks));
        Model.Client.OnToolCall = [this](TClaudeClient*, const std::string& n, const Json* in, bool& err) {
            return Driver->HandleToolCall(n, in, err);
        };
        // Each panel takes the next scripted answer, and with none left no answer is sent. The
        // answer is posted with a zero timer, so it arrives from the event loop after
        // ShowConfirmPanel has returned.
        View.OnPanel = [this](const TAssistantConfirmInfo&) {
            if (Answers.empty()) return;
            const TConfirmAnswer a = Answers.front();
            Answers.pop_front();
            QTimer::singleShot(0, [this, a] { Driver->SetConfirmAnswer(a); });
        };
    }

    // A failed start, or a turn not idle within 20000 ms, fails the test. The ASSERT leaves only
    // this helper.
    void Run(const std::string& text, bool hidden = false) {
        ASSERT_TRUE(Driver->Start(text, Json(), {}, hidden));
        ASSERT_TRUE(Driver->WaitIdle(20000));
    }
    std::vector<std::string> LogStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : Log)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
};

// One model answer that calls update_object twice (ids t1 and t2, stop reason "tool_use"), so two
// consent questions come from the same answer.
inline Json TwoUpdates(const std::string& a, const std::string& b) {
    return Answer(Json::array({ToolUse("t1", "update_object", Json{{"name", a}}),
                               ToolUse("t2", "update_object", Json{{"name", b}})}),
                  "tool_use");
}

}  // namespace quarvel::testing
