#pragma once
#include <memory>

#include <QImage>
#include <QWidget>

class QLabel;
class QVBoxLayout;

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
// place. The notice strip and the consent panel are made when first needed:
// the first paint shows neither, and most sessions never ask for them. The
// transcript's view is made when the first item or the view is asked for: the
// first paint shows the login card, and the view's text font was the one font
// the start loaded for nothing.
class TChatPage : public QWidget {
    Q_OBJECT
public:
    TChatPage(IUiServices* ui, QWidget* loginCard, QWidget* parent = nullptr);
    ~TChatPage() override;

    // The transcript and its view, made on first use.
    TChatTranscript& Transcript();
    TKyRichView* TranscriptView();
    TChatTranscript* TranscriptIfMade() const { return FTranscript.get(); }
    bool TranscriptIsEmpty() const;
    // The answers' avatar, for the transcript whenever it is made.
    void SetTranscriptAvatar(const QImage& avatar);
    // Login card or chat body; the empty state while signed in with an empty transcript.
    void ShowState(bool chat, bool empty);
    // The header's second line; hidden while empty, so the title stands centred.
    void SetSubtitle(const QString& text);

    // The notice strip under the header, made on first use.
    TNoticeStrip& Notice();
    TNoticeStrip* NoticeIfMade() const { return FNotice; }
    // The consent panel above the composer, made on first use.
    TConfirmPanel& Confirm();
    TConfirmPanel* ConfirmIfMade() const { return FConfirm; }

    // Controls (named as on the layout).
    QLabel* LabelTitleChat = nullptr;
    QLabel* LabelSubtitleChat = nullptr;
    TKyButton* ButtonNewChat = nullptr;
    QWidget* PanelLoginHost = nullptr;
    QWidget* PanelChatBody = nullptr;
    TKyEmptyState* EmptyChat = nullptr;
    TComposer* PanelInput = nullptr;

signals:
    // The consent panel has just been made; its buttons want their answers wired.
    void ConfirmMade(TConfirmPanel* panel);

private:
    void MakeTranscript();

    QVBoxLayout* FColumn = nullptr;
    QVBoxLayout* FBody = nullptr;
    TNoticeStrip* FNotice = nullptr;
    TConfirmPanel* FConfirm = nullptr;
    TKyRichView* FTranscriptView = nullptr;
    std::unique_ptr<TChatTranscript> FTranscript;
    QImage FAvatar;
};

}  // namespace quarvel
