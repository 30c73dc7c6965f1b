#pragma once
#include <QPlainTextEdit>
#include <functional>
#include <vector>

namespace quarvel {

// A multi-line editor that shows a muted placeholder while its text is empty.
class TKyMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TKyMemo(QWidget* parent = nullptr);

    QString Placeholder() const { return FPlaceholder; }
    void SetPlaceholder(const QString& placeholder);

    // One visible display line: where it starts in the text (UTF-16 offset) and
    // its top in the editor's own coordinates. A wrapped logical line has several.
    struct TDisplayLine {
        int Offset;
        int Top;
    };
    std::vector<TDisplayLine> VisibleDisplayLines(int maxHeight) const;

    // Asked before the clipboard is pasted (keys or menu); true when it took
    // the paste itself, so no text is inserted. A read-only memo asks it too on
    // the paste keys: what it takes (files, pictures) is no typing.
    std::function<bool()> OnPaste;

protected:
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString FPlaceholder;
};

}  // namespace quarvel
