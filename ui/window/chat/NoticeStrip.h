#pragma once
#include <QString>
#include <QWidget>

class QLabel;

namespace quarvel {

class TKyButton;

// A notice inside the window, as a strip under the page's header: what has
// happened and what the program does about it. It comes while the user may be
// typing, so it never takes the keyboard: showing it moves no focus, and its
// close button is no focus stop (a blank typed at that moment stays a blank
// in the composer). It stays until it is closed or replaced by the next notice.
class TNoticeStrip : public QWidget {
    Q_OBJECT
public:
    explicit TNoticeStrip(QWidget* parent = nullptr);

    void ShowNotice(const QString& title, const QString& text);
    QString Title() const;
    QString Text() const;

    // Controls (named as on the layout).
    QLabel* LabelHinweisGlyph = nullptr;
    QLabel* LabelHinweisTitel = nullptr;
    QLabel* LabelHinweis = nullptr;
    TKyButton* ButtonHinweisSchliessen = nullptr;
};

}  // namespace quarvel
