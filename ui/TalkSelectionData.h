#pragma once
// The talk's selection offered as the desktop's primary selection: it holds
// where the selection lies and writes its text only when another program
// asks for it, so making a selection (Ctrl+A in a long talk too) costs no copy.
#include <QMimeData>
#include <QTextCursor>
#include <vector>

namespace quarvel {

class TTalkSelectionData : public QMimeData {
    Q_OBJECT
public:
    explicit TTalkSelectionData(std::vector<QTextCursor> pieces) : FPieces(std::move(pieces)) {}

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    void Write() const;

    std::vector<QTextCursor> FPieces;
    mutable bool FWritten = false;
    mutable QString FText;
    mutable QString FHtml;
};

}  // namespace quarvel
