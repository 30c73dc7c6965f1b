/*
 * Extends QPlainTextEdit with three additions: a placeholder painted on the viewport while the
 * document is empty, a paste hook, and a listing of visible display lines for a gutter. Pastes
 * reach OnPaste through insertFromMimeData, or through keyPressEvent when the editor is read-only.
 * VisibleDisplayLines walks the layouts of the visible blocks to give each wrapped line's text
 * offset and top.
 */
#include "ui/KyMemo.h"

#include "ui/DrawingKit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

namespace quarvel {

TKyMemo::TKyMemo(QWidget* parent) : QPlainTextEdit(parent) {
    // The viewport is repainted on every text change, so the placeholder appears or vanishes at
    // once.
    connect(this, &QPlainTextEdit::textChanged, viewport(), qOverload<>(&QWidget::update));
}

void TKyMemo::SetPlaceholder(const QString& placeholder) {
    if (FPlaceholder == placeholder) return;
    FPlaceholder = placeholder;
    viewport()->update();
}

void TKyMemo::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    // The base class paints first, so the placeholder is drawn over the empty document.
    if (FPlaceholder.isEmpty() || !document()->isEmpty()) return;
    QPainter p(viewport());
    p.setFont(font());
    p.setPen(kClDisabled);
    // Where the first typed character would stand, focused or not.
    const QRect caret = cursorRect(QTextCursor(document()));
    DrawTextAt(p, caret.left() + 1, caret.top(), FPlaceholder);
}

void TKyMemo::insertFromMimeData(const QMimeData* source) {
    // A paste hands over the clipboard's own data; a drop brings the drag's.
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Only data that is the clipboard's own reaches OnPaste; a true result swallows the paste,
    // anything else falls through to normal insertion.
    if (OnPaste && clipboard && source == clipboard->mimeData(QClipboard::Clipboard) && OnPaste()) return;
    QPlainTextEdit::insertFromMimeData(source);
}

void TKyMemo::keyPressEvent(QKeyEvent* event) {
    // A read-only editor ignores the paste keys; the hook still gets its chance.
    if (isReadOnly() && OnPaste && event->matches(QKeySequence::Paste)) {
        OnPaste();
        // Accepted so the key does not propagate to the parent.
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TKyMemo::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    viewport()->update();
}

void TKyMemo::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    viewport()->update();
}

std::vector<TKyMemo::TDisplayLine> TKyMemo::VisibleDisplayLines(int maxHeight) const {
    std::vector<TDisplayLine> lines;
    // Added to every top, turning viewport coordinates into the editor's own.
    const int viewportTop = viewport()->geometry().top();
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF geometry = blockBoundingGeometry(block).translated(offset);
        // Blocks that start past the limit end the walk.
        if (geometry.top() + viewportTop >= maxHeight) break;
        const QTextLayout* layout = block.layout();
        // A block without a layout contributes no lines.
        if (!layout) continue;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int top = int(geometry.top() + line.y()) + viewportTop;
            if (top >= maxHeight) return lines;
            // A block at position 10 whose second line starts 40 characters in gives offset 50.
            lines.push_back({block.position() + line.textStart(), top});
        }
    }
    return lines;
}

}  // namespace quarvel
