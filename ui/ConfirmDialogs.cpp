/*
 * Builds and runs a modal question dialog with a bold instruction, a plain content text and a
 * right-aligned row of buttons, each of which ends the dialog with its own result code.
 * RunQuestion does all the work. ConfirmDialog and ConfirmSaveDialog only choose the captions, the
 * results and which button starts as default, then map the code that comes back. The dialog lives
 * on the stack for the length of exec, so the buttons' handlers refer to it directly.
 */
#include "ui/ConfirmDialogs.h"

#include "ui/DrawingKit.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarvel {

namespace {

// One button to make: its caption, the result it ends the dialog with, whether it starts as the
// default, and the object name it is given.
struct TDialogButton {
    QString Caption;
    TModalResult Result;
    bool IsDefault;
    const char* Name;
};

TModalResult RunQuestion(QWidget* owner, const QString& title, const QString& text,
                         std::initializer_list<TDialogButton> buttons) {
    QDialog dialog(owner ? owner->window() : nullptr);
    dialog.setObjectName(QStringLiteral("ConfirmDialog"));
    const QString caption = QGuiApplication::applicationDisplayName();
    // An empty application display name falls back to a fixed title.
    dialog.setWindowTitle(caption.isEmpty() ? QStringLiteral("Quarvel3") : caption);
    dialog.setModal(true);
    dialog.setMinimumWidth(420);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);
    // Titles and texts may carry outside names (databases, files): never HTML.
    auto* instruction = new QLabel(title, &dialog);
    instruction->setObjectName(QStringLiteral("LabelInstruction"));
    instruction->setTextFormat(Qt::PlainText);
    instruction->setWordWrap(true);
    instruction->setFont(UIFontPx(16, true));
    QPalette ink = instruction->palette();
    ink.setColor(QPalette::WindowText, kClInk);
    instruction->setPalette(ink);
    auto* content = new QLabel(text, &dialog);
    content->setObjectName(QStringLiteral("LabelContent"));
    content->setTextFormat(Qt::PlainText);
    content->setWordWrap(true);
    content->setFont(UIFontPx(13, false));
    content->setPalette(ink);
    layout->addWidget(instruction);
    layout->addWidget(content);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    std::vector<std::pair<QPushButton*, TModalResult>> made;
    QPushButton* defaultButton = nullptr;
    for (const TDialogButton& b : buttons) {
        auto* button = new QPushButton(b.Caption, &dialog);
        button->setObjectName(QString::fromLatin1(b.Name));
        // Enter presses the button that has the focus; the default answers only
        // while no other button was chosen with Tab.
        button->setAutoDefault(true);
        button->setDefault(b.IsDefault);
        if (b.IsDefault) defaultButton = button;
        const int code = int(b.Result);
        // The code is copied into the handler. done ends exec with it, so the clicked button's
        // result becomes exec's return value.
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, code] { dialog.done(code); });
        row->addWidget(button);
    }
    layout->addLayout(row);
    if (defaultButton) defaultButton->setFocus(Qt::OtherFocusReason);
    // Escape and the close box reject, which is mrCancel (0).
    const int result = dialog.exec();
    // Only mrYes and mrNo pass through. A rejection (Escape, close box) and a button carrying
    // mrCancel both give 0 and end as mrCancel.
    if (result == int(TModalResult::mrYes)) return TModalResult::mrYes;
    if (result == int(TModalResult::mrNo)) return TModalResult::mrNo;
    return TModalResult::mrCancel;
}

}  // namespace

bool ConfirmDialog(QWidget* owner, const QString& title, const QString& text, const QString& yesCaption,
                   const QString& noCaption, bool defaultNo) {
    // The no button ends the dialog with mrCancel, so choosing it and pressing Escape read the
    // same. defaultNo picks which of the two buttons starts as the default.
    return RunQuestion(owner, title, text,
                       {{noCaption, TModalResult::mrCancel, defaultNo, "ButtonNo"},
                        {yesCaption, TModalResult::mrYes, !defaultNo, "ButtonYes"}}) == TModalResult::mrYes;
}

TModalResult ConfirmSaveDialog(QWidget* owner, const QString& title, const QString& text) {
    return RunQuestion(owner, title, text,
                       {{QStringLiteral("Verwerfen"), TModalResult::mrNo, false, "ButtonNo"},
                        {QStringLiteral("Speichern"), TModalResult::mrYes, true, "ButtonYes"}});
}

}  // namespace quarvel
