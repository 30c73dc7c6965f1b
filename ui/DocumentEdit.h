#pragma once
// One change of a rich-text document, the only way our code opens an edit
// block. Qt rebuilds a document's frame tree only when the outermost edit
// block closes, and lays the changed range out right after that. Anything that
// makes the layout run while the block is still open (markContentsDirty, a
// geometry query) lays out a tree that lacks the tables inserted in the block:
// those tables stay unmeasured, and the next paint that asks for a block's or
// frame's rectangle reads table rows Qt never measured. So nothing inside an
// edit asks the layout anything, and when the edit closes the layout is
// finished before the change returns: whatever paints next finds every frame
// of the document measured.
#include <QTextCursor>

class QTextDocument;

namespace quarvel {

class TDocumentEdit {
public:
    explicit TDocumentEdit(QTextDocument* document);
    ~TDocumentEdit();
    TDocumentEdit(const TDocumentEdit&) = delete;
    TDocumentEdit& operator=(const TDocumentEdit&) = delete;

private:
    QTextCursor FCursor;
};

}  // namespace quarvel
