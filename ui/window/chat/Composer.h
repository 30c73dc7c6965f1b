#pragma once
#include <string>

#include "ui/KyCard.h"

class QLabel;

namespace quarvel {

class IUiServices;
class TAttachmentRow;
class TKyButton;
class TKyMemo;

// What the composer shows follows the turn's state.
struct TComposerState {
    bool Pending = false;    // a consent question waits for its answer
    bool Busy = false;       // a turn runs
    bool Aborted = false;    // the running turn is being cancelled
    bool Connected = false;  // signed in to the worker
    std::string CurrentTool; // the tool now running, empty otherwise
    bool Dictation = false;  // the system types spoken text into the composer
};

// The composer card at the bottom of the chat page: the attachment row, the
// command memo, the row with attach and send, and the send hint. Attaching
// (the dialog, pasting into the memo, dropping on it) is the composer's own;
// sending is the window's work.
class TComposer : public TKyCard {
    Q_OBJECT
public:
    TComposer(IUiServices* ui, QWidget* parent);

    void UpdateState(const TComposerState& state);
    QString CommandText() const;
    // While a consent question waits the composer keeps one line, its hint to
    // answer the question first, so the question above has the room.
    bool Compact() const { return FCompact; }

    // Controls (named as on the layout).
    // The attachment row above the memo: the files for the next request.
    TAttachmentRow* PanelAttachRow = nullptr;
    TKyMemo* MemoCommand = nullptr;
    QWidget* PanelInputBottom = nullptr;
    TKyButton* ButtonAttach = nullptr;
    TKyButton* ButtonDictate = nullptr;
    QLabel* LabelDictate = nullptr;
    QLabel* LabelSendHint = nullptr;
    TKyButton* ButtonSend = nullptr;

signals:
    // The composer became compact or took its full height back.
    void CompactChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kMemoMaxHeight = 120;
    void UpdateBorder();
    void SetCompact(bool compact);

    bool FLocked = false;
    bool FCompact = false;
};

}  // namespace quarvel
