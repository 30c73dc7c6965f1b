#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include <QWidget>

class QLabel;

namespace quarvel {

class IUiServices;
class TKyButton;
class TLogLinesView;
class TLogView;

// The log page: every log line since start-up, filtered by kind, with the log
// file's path and its folder one click away.
class TLogPage : public QWidget {
    Q_OBJECT
public:
    // The log file lies in the settings folder; ui may be null (the buttons then
    // do nothing). The lines are the window's, kept since start-up; the page
    // draws them into its view.
    TLogPage(std::filesystem::path logFileName, IUiServices* ui, TLogView& lines, QWidget* parent = nullptr);
    ~TLogPage() override;

    TLogView& View() { return FLogView; }

    // Controls (named as on the layout).
    TKyButton* ButtonLogOrdner = nullptr;
    TKyButton* ButtonLogLeeren = nullptr;
    QLabel* LabelLogPath = nullptr;
    TKyButton* ButtonLogCopy = nullptr;
    std::vector<TKyButton*> LogChips;
    TLogLinesView* RichViewLog = nullptr;

private:
    std::filesystem::path FLogFileName;
    IUiServices* FUi;
    TLogView& FLogView;
};

}  // namespace quarvel
