#pragma once
#include <QString>

class QWidget;

namespace quarvel {

enum class TModalResult { mrCancel, mrYes, mrNo };

// Modal question with a main instruction, a content text and two buttons in
// the order no, yes. True only for the yes button; Escape and the close box
// answer false.
bool ConfirmDialog(QWidget* owner, const QString& title, const QString& text, const QString& yesCaption,
                   const QString& noCaption, bool defaultNo);
// "Verwerfen" (mrNo), "Speichern" (mrYes, default); anything else is mrCancel.
TModalResult ConfirmSaveDialog(QWidget* owner, const QString& title, const QString& text);

}  // namespace quarvel
