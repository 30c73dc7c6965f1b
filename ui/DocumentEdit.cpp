#include "ui/DocumentEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

namespace quarvel {

TDocumentEdit::TDocumentEdit(QTextDocument* document) : FCursor(document) { FCursor.beginEditBlock(); }

TDocumentEdit::~TDocumentEdit() {
    FCursor.endEditBlock();
    // A large change is laid out in steps from a timer; finish it, so no
    // paint in between finds frames that were not reached yet.
    if (QTextDocument* doc = FCursor.document()) (void)doc->documentLayout()->documentSize();
}

}  // namespace quarvel
