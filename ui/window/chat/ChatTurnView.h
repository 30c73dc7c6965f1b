#pragma once
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "ui/window/chat/ChatTurnDriver.h"

class QWidget;

namespace quarvel {

class TChatPage;

// What the turn's view asks of the window around the chat page.
struct TChatTurnViewHooks {
    std::function<bool()> Busy;  // a turn runs
    std::function<void(QWidget*)> FocusIfPossible;
    std::function<void()> ShowChatPage;
    std::function<void()> RunStateChanged;    // the window's full refresh
    std::function<void()> InputStateChanged;  // the composer's state alone
    std::function<void(bool hidden)> TurnFinished;
};

// The turn as the chat page shows it: bubbles, action cards and tables in the
// transcript, the working line with its detail, the consent panel and the
// composer. The driver reaches the page through it; what spans pages goes to
// the window through the hooks.
class TChatTurnView : public ITurnView {
public:
    TChatTurnView(TChatPage& page, TChatTurnViewHooks hooks);

    void AddUserBubble(const std::string& author, const std::string& text) override;
    void AddAssistantBubble(const std::string& markdown, int lineSpacing) override;
    void AddErrorBubble(const std::string& text) override;
    void AddActionCard(const TActionCard& card) override;
    void SetWorkingDetail(const std::string& detail) override;
    void ShowConfirmPanel(const TAssistantConfirmInfo& info, bool batch) override;
    void HideConfirmPanel() override;
    void ClearComposer() override;
    void ShowChatPage() override { FHooks.ShowChatPage(); }
    void RunStateChanged() override { FHooks.RunStateChanged(); }
    void InputStateChanged() override { FHooks.InputStateChanged(); }
    void TurnFinished(bool hidden) override { FHooks.TurnFinished(hidden); }

    // A table a tool returned.
    void AddTable(const std::string& title, const std::vector<std::string>& headers,
                  const std::vector<std::vector<std::string>>& rows);
    void ClearTranscript();
    QString TranscriptText() const;
    int TranscriptItems() const;  // without the working line
    // The working line while a turn runs, with the detail it last sent; the
    // detail is forgotten once no turn runs.
    void ShowWorking(bool busy);

private:
    TChatPage& FPage;
    TChatTurnViewHooks FHooks;
    std::string FWorkingDetail;
};

}  // namespace quarvel
