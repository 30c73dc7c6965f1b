#pragma once
#include <memory>

#include <QWidget>

class QLabel;

namespace quarvel {

class IUiServices;
class TChatTranscript;
class TComposer;
class TConfirmPanel;
class TKyButton;
class TKyEmptyState;
class TKyRichView;
class TNoticeStrip;

// The chat page: its header, the login card while nobody is signed in, and
// once signed in the transcript (or the empty state), the consent panel and the
// composer. The login card is the login's own (login/): the page gives it its
// place.
class TChatPage : public QWidget {
    Q_OBJECT
public:
    TChatPage(IUiServices* ui, QWidget* loginCard, QWidget* parent = nullptr);
    ~TChatPage() override;

    TChatTranscript& Transcript() { return *FTranscript; }
    // Login card or chat body; the empty state while signed in with an empty transcript.
    void ShowState(bool chat, bool empty);
    // The header's second line; hidden while empty, so the title stands centred.
    void SetSubtitle(const QString& text);

    // Controls (named as on the layout).
    QLabel* LabelTitleChat = nullptr;
    QLabel* LabelSubtitleChat = nullptr;
    TKyButton* ButtonNewChat = nullptr;
    TNoticeStrip* PanelHinweis = nullptr;
    QWidget* PanelLoginHost = nullptr;
    QWidget* PanelChatBody = nullptr;
    TKyEmptyState* EmptyChat = nullptr;
    TKyRichView* RichViewTranscript = nullptr;
    TConfirmPanel* PanelConfirm = nullptr;
    TComposer* PanelInput = nullptr;

private:
    std::unique_ptr<TChatTranscript> FTranscript;
};

}  // namespace quarvel
