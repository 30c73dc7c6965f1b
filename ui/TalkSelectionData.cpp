/*
 * Serves clipboard requests for the selection as plain text or HTML. Both strings are built
 * together, at most once, on the first request for a supported format, by passing every stored
 * cursor piece through one transcript copy.
 */
#include "ui/TalkSelectionData.h"

#include "ui/TranscriptCopy.h"

namespace quarvel {

namespace {

const QString kPlain = QStringLiteral("text/plain");
const QString kHtml = QStringLiteral("text/html");

}  // namespace

QStringList TTalkSelectionData::formats() const { return {kPlain, kHtml}; }

bool TTalkSelectionData::hasFormat(const QString& mimeType) const { return mimeType == kPlain || mimeType == kHtml; }

void TTalkSelectionData::Write() const {
    // The flag is set before the copy is made, so each later request returns the stored strings,
    // even when both came out empty.
    if (FWritten) return;
    FWritten = true;
    // (A piece whose document is gone since, a cleared talk, adds nothing.)
    TTranscriptCopy copy;
    for (const QTextCursor& piece : FPieces) copy.Add(piece);
    FText = copy.PlainText();
    FHtml = copy.Html();
}

QVariant TTalkSelectionData::retrieveData(const QString& mimeType, QMetaType) const {
    // Any other format gets an empty QVariant and triggers no copy.
    if (!hasFormat(mimeType)) return {};
    Write();
    return mimeType == kHtml ? FHtml : FText;
}

}  // namespace quarvel
