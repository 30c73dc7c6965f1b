#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <QDialog>

#include "platform/PatchDownload.h"
#include "platform/UpdatePackage.h"

class QLabel;

namespace quarvel {

class TKyButton;
class TKyCard;

using TKyUpdateLogProc = std::function<void(const std::string& text)>;

// What the offer downloads and checks with: this platform's package policy, the
// download folder and the public key packages are signed with. Tests point the
// policy at a loopback fake and pass a key of their own.
struct TUpdateSetup {
    std::shared_ptr<IUpdatePackage> Package;
    std::filesystem::path Folder;
    std::string PublicKeyPem;
    static TUpdateSetup Default();
};

// The modal offer to install a newer version when the worker is newer than
// this program: version card, status line, progress bar, "Herunterladen und
// installieren" and "Ignorieren". The download runs on a thread of its own and
// posts its progress here; the dialog closes with Accepted only after the
// signed package was started. Closing is refused while the download runs.
class TKyUpdateDialog : public QDialog {
    Q_OBJECT
public:
    TKyUpdateDialog(QWidget* owner, const std::string& databaseName, const std::string& ownVersion,
                    const std::string& workerVersion, TKyUpdateLogProc log, TUpdateSetup setup = TUpdateSetup::Default());
    ~TKyUpdateDialog() override;  // a running download is cancelled and awaited

    void InstallClick();
    void IgnoreClick();
    bool Downloading() const { return FDownloading; }

    // Parts the tests look at.
    QLabel* LabelStatus() const { return FLabelStatus; }
    QWidget* Progress() const { return FProgress; }
    TKyButton* ButtonInstall() const { return FButtonInstall; }
    TKyButton* ButtonIgnore() const { return FButtonIgnore; }
    TKyCard* VersionCard() const { return FCard; }
    std::int64_t ContentLength() const { return FContentLength; }
    std::int64_t ReadCount() const { return FReadCount; }

    void PaintProgress(QWidget* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildControls();
    int ButtonWidth(const TKyButton* button) const;
    void LayoutButtons();
    void Relayout();
    void SetStatus(const QString& text, bool isError);
    void ShowProgress();
    void Log(const std::string& text);
    void ReceiveData(std::int64_t contentLength, std::int64_t readCount);
    void DownloadFinished(bool started, const std::string& error);
    bool DialogKeyDown(int key);
    void JoinWorker();

    std::string FDatabaseName;
    std::string FOwnVersion;
    std::string FWorkerVersion;
    TKyUpdateLogProc FLog;
    TUpdateSetup FSetup;
    std::unique_ptr<TPatchDownload> FDownload;
    std::thread FWorker;
    QLabel* FLabelStatus = nullptr;
    QWidget* FProgress = nullptr;
    TKyButton* FButtonIgnore = nullptr;
    TKyButton* FButtonInstall = nullptr;
    TKyCard* FCard = nullptr;
    int FStatusTop = 0;
    bool FDownloading = false;
    std::int64_t FContentLength = 0;
    std::int64_t FReadCount = 0;
};

// Shows the offer modally; true exactly when the new version's package was
// started (the caller then closes the program).
bool ShowUpdateDialog(QWidget* owner, const std::string& databaseName, const std::string& ownVersion,
                      const std::string& workerVersion, TKyUpdateLogProc log, TUpdateSetup setup = TUpdateSetup::Default());

}  // namespace quarvel
