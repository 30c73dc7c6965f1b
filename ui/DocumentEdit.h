#pragma once
// One change of a rich-text document, the only way our code opens an edit
// block. Qt rebuilds a document's frame tree only when the outermost edit
// block closes, and lays the changed range out right after that. Anything that
// makes the layout run while the block is still open (markContentsDirty, a
// geometry query) lays out a tree that lacks the tables inserted in the block:
// those tables stay unmeasured, and the next paint that asks for a block's or
// frame's rectangle reads table rows Qt never measured. So this class only
// notes the frames that need a fresh layout and marks them once the block is
// closed, and it finishes the layout before the change returns: whatever
// paints next finds every frame of the document measured.
#include <QPointer>
#include <QTextCursor>
#include <vector>

class QTextDocument;
class QTextFrame;

namespace quarvel {

class TDocumentEdit {
public:
    explicit TDocumentEdit(QTextDocument* document);
    ~TDocumentEdit();
    TDocumentEdit(const TDocumentEdit&) = delete;
    TDocumentEdit& operator=(const TDocumentEdit&) = delete;

    // Lays the frame out afresh, like a fresh append, once the edit is closed
    // (Qt's incremental layout keeps stale widths for tables nested in a
    // rewritten frame).
    void Relayout(QTextFrame* frame);

private:
    QTextCursor FCursor;
    std::vector<QPointer<QTextFrame>> FRelayout;
};

}  // namespace quarvel
