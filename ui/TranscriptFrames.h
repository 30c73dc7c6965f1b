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

// The chunk frames of a document, in order.
QList<QTextFrame*> LiveChunks(QTextDocument* doc);
// A new frame at a position; the empty paragraphs Qt keeps around it get no height.
QTextFrame* InsertFrameAt(QTextDocument* doc, int position, const QTextFrameFormat& format);

}  // namespace quarvel
