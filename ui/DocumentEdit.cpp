#include "ui/DocumentEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextFrame>
#include <algorithm>

namespace quarvel {

TDocumentEdit::TDocumentEdit(QTextDocument* document) : FCursor(document) { FCursor.beginEditBlock(); }

TDocumentEdit::~TDocumentEdit() {
    FCursor.endEditBlock();
    QTextDocument* doc = FCursor.document();
    if (!doc) return;
    // Positions are taken only now: edits later in the block moved them.
    int from = -1, to = -1;
    for (const QPointer<QTextFrame>& frame : FRelayout) {
        if (!frame) continue;  // removed again in the same change
        const int first = std::max(0, frame->firstPosition() - 1);
        const int last = frame->lastPosition() + 1;
        from = from < 0 ? first : std::min(from, first);
        to = std::max(to, last);
    }
    // The frame tree is complete now; one layout pass covers all noted frames.
    if (from >= 0) doc->markContentsDirty(from, std::min(to, doc->characterCount()) - from);
    // A large change is laid out in steps from a timer; finish it, so no
    // paint in between finds frames that were not reached yet.
    (void)doc->documentLayout()->documentSize();
}

void TDocumentEdit::Relayout(QTextFrame* frame) {
    if (frame) FRelayout.emplace_back(frame);
}

}  // namespace quarvel
