#pragma once
// The frame structure of the transcript's documents, shared by its parts.
#include <QList>
#include <QTextFormat>

class QTextDocument;
class QTextFrame;

namespace quarvel {

// Item frames sit in chunk frames of the view's document (marked with this).
constexpr int kChunkProperty = QTextFormat::UserProperty + 40;
// The frame of the view's document that holds one place holder per stretch.
constexpr int kFrozenProperty = QTextFormat::UserProperty + 41;

// Item frames are grouped into chunk frames of this many items: Qt finds the
// frame of a position by scanning a frame's children one by one, so a flat
// list of hundreds of items would make every edit slower as the talk grows.
// The latest items' document becomes a stretch once it holds a full chunk.
constexpr int kChunkSize = 32;
// The working badge, an object drawn by the transcript.
constexpr int kBadgeObjectType = QTextFormat::UserObject + 1;
// The space above the first item and below the last.
constexpr int kSpaceAbove = 12;
constexpr int kSpaceBelow = 16;

// The chunk frames of a document, in order.
QList<QTextFrame*> LiveChunks(QTextDocument* doc);
// A new frame at a position; the empty paragraphs Qt keeps around it get no height.
QTextFrame* InsertFrameAt(QTextDocument* doc, int position, const QTextFrameFormat& format);
// The frame of place holders at the start of a document of the transcript.
QTextFrame* FrozenFrameOf(QTextDocument* doc);
// Where the items of a document begin (below its place holders).
qreal ItemsTop(QTextDocument* doc);
int ItemsBegin(QTextDocument* doc);
// The height of the document's last paragraph (after its last chunk).
void SetTailSpace(QTextDocument* doc, qreal height);

}  // namespace quarvel
