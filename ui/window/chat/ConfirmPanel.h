#pragma once
#include <string>

#include "ui/DrawingKit.h"
#include "ui/KyCard.h"

class QGridLayout;
class QLabel;
class QScrollArea;

namespace quarvel {

class TKyButton;
class TKyIcon;
class TKyRichView;
struct TAssistantConfirmInfo;

// The consent panel above the composer: what a tool wants to do, its rows, and
// the answers. The answers themselves go to the turn driver through the window.
class TConfirmPanel : public TKyCard {
    Q_OBJECT
public:
    explicit TConfirmPanel(QWidget* parent);

    // Fills the panel for one question; the batch buttons only for a turn that may skip asking.
    void ShowQuestion(const TAssistantConfirmInfo& info, bool batch);
    // As high as the content, but the transcript above keeps a few lines; what
    // does not fit then scrolls above the answers.
    void FitView();
    QScrollArea* ContentScroll() const { return FScroll; }
    // Along the bottom: the answers on the question's line where all fits, else on
    // a line of their own; the key hint beside them or at the end of the question's line.
    void LayoutConfirmButtons();

    // The kind's glyph: what the step does to the data.
    static TGlyph KindGlyph(const std::string& kind);

    // Controls (named as on the layout).
    TKyIcon* LabelConfirmGlyph = nullptr;
    QLabel* LabelConfirmKind = nullptr;
    QLabel* LabelConfirmTitle = nullptr;
    QLabel* LabelConfirmSub = nullptr;
    TKyRichView* RichViewConfirm = nullptr;
    QLabel* LabelConfirmQuestion = nullptr;
    QLabel* LabelConfirmKeys = nullptr;
    TKyButton* ButtonConfirmYes = nullptr;
    TKyButton* ButtonConfirmNo = nullptr;
    TKyButton* ButtonConfirmAll = nullptr;
    TKyButton* ButtonConfirmAbort = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab go round the shown answers in the order they stand.
    bool focusNextPrevChild(bool next) override;

private:
    void PlaceKeyHint(bool onLeadRow);
    static constexpr int kAnswerSpacing = 8;
    static constexpr int kLeastDetailsHeight = 56;  // the first lines of a details bubble
    static constexpr int kKeysGap = 10;   // between the key hint and "Nein"
    static constexpr int kLeadGap = 12;   // the least room between the abort button and what follows
    QScrollArea* FScroll = nullptr;  // everything above the answers
    QGridLayout* FButtonRow = nullptr;
    QWidget* FButtonLead = nullptr;
    QWidget* FButtonAnswers = nullptr;
    bool FButtonsOnOneLine = true;
    bool FKeysOnLeadRow = false;  // the key hint ends the question's line, the answers have the next
    // How much of the view's content shows at the least: a table down to its
    // first row below the header, else the first lines of the details.
    double LeastContentHeight() const;
    // The chat body this panel sits in: its width and height bound the panel's.
    QWidget* Body() const { return parentWidget(); }
};

}  // namespace quarvel
