#pragma once
#include <QPointer>
#include <QWidget>
#include <vector>

namespace quarvel {

class TKyMemo;

// The line-number gutter left of a memo: one number per logical line, on its
// first display line. The owner calls TextChanged after every text change.
class TKyLineNumbers : public QWidget {
    Q_OBJECT
public:
    explicit TKyLineNumbers(QWidget* parent = nullptr);

    TKyMemo* Memo() const { return FMemo; }
    void SetMemo(TKyMemo* memo);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& colour);
    void TextChanged();

    // Offsets at which logical lines begin: 0 and every offset after a line feed.
    static std::vector<int> BuildStarts(const QString& text);
    // Logical line index of a line start, -1 when the offset starts no line.
    static int LineOfStart(const std::vector<int>& starts, int offset);

    // The numbers painted last time with their tops (for inspection).
    struct TPaintedNumber {
        int Number;
        int Top;
    };
    const std::vector<TPaintedNumber>& Painted() const { return FPainted; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<TKyMemo> FMemo;
    std::vector<int> FStarts;
    bool FStartsValid = false;
    QColor FColor;
    std::vector<TPaintedNumber> FPainted;
};

}  // namespace quarvel
