/*
 * Builds and runs a fixed-width modal dialog that offers to download and start a newer patch. It
 * shows both versions, a status line and a progress bar. BuildControls places the labels top-down
 * by an accumulated y and records FStatusTop. Relayout then stacks the status, progress bar and
 * buttons below that point and fits the window height. Install starts a worker thread that
 * downloads through TPatchDownload and starts the installer. Progress, log lines and the result
 * are queued back to the UI thread, where ReceiveData and DownloadFinished update the controls.
 * While FDownloading is set, Escape, Ignore and closing cancel the transfer instead of closing the
 * dialog, and Enter does nothing.
 */
#include "ui/UpdateDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <cmath>

#include "common/AppFolders.h"
#include "common/Text.h"
#include "platform/BuildSettings.h"
#include "platform/UpdateCheck.h"
#include "ui/DrawingKit.h"
#include "ui/KyButton.h"
#include "ui/KyCard.h"
#include "ui/KyIcon.h"

namespace quarvel {

namespace {

// Each row spans the fixed client width less a margin on both sides, which is 472 px.
constexpr int kClientWidth = 520;
constexpr int kMargin = 24;
const QColor kClLabelAccent{0x16, 0x3A, 0xCC};

// The explicit size converts the whole string, zero bytes included.
QString U(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A transparent label in "Albert Sans" (or its semibold face); texts may carry
// outside names (databases), so never rich text.
QLabel* NewLabel(QWidget* parent, const QString& text, int px, bool semibold, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(UIFontPx(px, semibold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // The transparent background lets the dialog or card colour show behind the text.
    label->setAttribute(Qt::WA_TranslucentBackground, true);
    return label;
}

// A wrapped label sized to its text at the given width.
QLabel* NewWrappedLabel(QWidget* parent, const QString& text, int px, bool semibold, const QColor& colour, int x,
                        int y, int width) {
    QLabel* label = NewLabel(parent, text, px, semibold, colour);
    label->setWordWrap(true);
    // The label starts one line tall (px + 4). Non-empty text is then grown to the height its
    // wrapped lines need at this width, so callers can place the next control at y + height.
    label->setGeometry(x, y, width, px + 4);
    if (!text.isEmpty()) label->resize(width, label->heightForWidth(width));
    return label;
}

TKyButton* NewButton(QWidget* parent, TKyButtonKind kind, const QString& caption, const QString& name) {
    auto* button = new TKyButton(parent);
    button->setObjectName(name);
    button->SetKind(kind);
    button->setFont(UIFontPx(14, true));
    // The height is fixed at 36. LayoutButtons later sets the width from the caption.
    button->resize(button->width(), 36);
    button->SetCaption(caption);
    return button;
}

// The 6 px progress bar; the dialog paints it.
class TProgressBox : public QWidget {
public:
    TProgressBox(TKyUpdateDialog* dialog) : QWidget(dialog), FDialog(dialog) {}

protected:
    // Painting is left to the dialog, which holds the byte counts.
    void paintEvent(QPaintEvent*) override { FDialog->PaintProgress(this); }

private:
    TKyUpdateDialog* FDialog;
};

}  // namespace

TUpdateSetup TUpdateSetup::Default() {
    return {std::shared_ptr<IUpdatePackage>(DefaultUpdatePackage()), UpdateDownloadFolder(), BuildUpdateKey()};
}

TKyUpdateDialog::TKyUpdateDialog(QWidget* owner, const std::string& databaseName, const std::string& ownVersion,
                                 const std::string& workerVersion, TKyUpdateLogProc log, TUpdateSetup setup)
    : QDialog(owner ? owner->window() : nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                                     Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FDatabaseName(databaseName),
      FOwnVersion(ownVersion),
      FWorkerVersion(workerVersion),
      FLog(std::move(log)),
      FSetup(std::move(setup)) {
    setObjectName(QStringLiteral("UpdateDialog"));
    const QString caption = QGuiApplication::applicationDisplayName();
    // A fixed title is used when the application sets no display name.
    setWindowTitle(caption.isEmpty() ? QStringLiteral("Quarvel3") : caption);
    setModal(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kClWhite);
    palette.setColor(QPalette::WindowText, kClInk);
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(UIFontPx(13, false));
    // A setup passed without a package falls back to the default, so TPatchDownload gets a package
    // to refer to.
    if (!FSetup.Package) FSetup.Package = std::shared_ptr<IUpdatePackage>(DefaultUpdatePackage());
    // Log lines of the download come from its thread; they are handed to the
    // UI thread like its progress.
    FDownload = std::make_unique<TPatchDownload>(*FSetup.Package, FSetup.Folder, FSetup.PublicKeyPem,
                                                 [this](const std::string& text) {
                                                     // The text is captured by value and Log runs queued
                                                     // on the UI thread, so FLog is never called from the
                                                     // download thread.
                                                     QMetaObject::invokeMethod(this, [this, text] { Log(text); },
                                                                               Qt::QueuedConnection);
                                                 });
    BuildControls();
}

TKyUpdateDialog::~TKyUpdateDialog() {
    // Cancelling first makes the worker's transfer stop at its next check, so the join does not
    // wait out the whole download.
    FDownload->Cancel();
    JoinWorker();
}

void TKyUpdateDialog::JoinWorker() {
    if (FWorker.joinable()) FWorker.join();
}

void TKyUpdateDialog::BuildControls() {
    const int w = kClientWidth - 2 * kMargin;
    int y = kMargin;
    auto* icon = new TKyIcon(this);
    icon->setGeometry(kMargin, y, 32, 32);
    icon->SetBackColor(kClAccentSoft);
    icon->SetGlyph(0xE72C);
    icon->SetIconColor(kClAccent);
    QLabel* kicker = NewLabel(this, QStringLiteral("AKTUALISIERUNG · QUARVEL3"), 12, true, kClLabelAccent);
    // The kicker sits right of the 32 px icon, starting at x 66, centred on the icon's height.
    kicker->setGeometry(66, y + 8, w - 42, 16);
    y += 48;
    QLabel* title = NewWrappedLabel(this, QStringLiteral("Neue Version von Quarvel3 verfügbar"), 16, true, kClInk,
                                    kMargin, y, w);
    title->setObjectName(QStringLiteral("LabelTitle"));
    // Each step adds the label's real wrapped height, so a long title or database name pushes
    // everything below it down.
    y += 4 + title->height();
    const QString subline =
        FDatabaseName.empty()
            ? QStringLiteral("Der diZoruVezize ist neuer als dieses Quarvel3.")
            : QStringLiteral("Der diZoruVezize der Datenbank „%1“ ist neuer als dieses Quarvel3.").arg(U(FDatabaseName));
    QLabel* sub = NewWrappedLabel(this, subline, 13, false, kClMuted, kMargin, y, w);
    sub->setObjectName(QStringLiteral("LabelSubline"));
    y += 16 + sub->height();

    FCard = new TKyCard(this);
    FCard->setGeometry(kMargin, y, w, 72);
    FCard->SetColor(kClSurface);
    FCard->SetBorderColor(kClBorderLight);
    // Version refers to the dialog's own string members, which stay alive while the rows are
    // built.
    struct TRow {
        int Top;
        const char* Caption;
        const std::string& Version;
        QColor Colour;
        const char* Name;
    };
    // Both rows share the 72 px card, at tops 14 and 40. Caption and version use the same
    // geometry, with the version aligned right.
    for (const TRow& row : {TRow{14, "Dieses Quarvel3", FOwnVersion, kClInk, "LabelOwnBuild"},
                            TRow{40, "diZoruVezize", FWorkerVersion, kClAccent, "LabelWorkerBuild"}}) {
        QLabel* left = NewLabel(FCard, QString::fromUtf8(row.Caption), 13, false, kClMuted);
        left->setGeometry(16, row.Top, w - 32, 18);
        // A worker's version is any text it sends: cut to what a line of the card holds.
        QLabel* right = NewLabel(FCard, QStringLiteral("Build ") + U(VersionForDisplay(BuildPart(row.Version))), 13,
                                 true, row.Colour);
        right->setObjectName(QString::fromLatin1(row.Name));
        right->setGeometry(16, row.Top, w - 32, 18);
        right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The tooltip carries the full version, while the label shows only its build part.
        right->setToolTip(U(VersionForDisplay(row.Version)));
    }
    y += 16 + 72;
    QLabel* advice = NewWrappedLabel(
        this,
        QStringLiteral("Lade den neuen Patch herunter und installiere ihn. Quarvel3 wird dafür beendet; nach der "
                       "Installation startest du es wieder. Mit „Ignorieren“ arbeitest du mit der bisherigen Version "
                       "weiter."),
        13, false, kClInk, kMargin, y, w);
    y += 12 + advice->height();
    // Everything below this point is stacked by Relayout, which starts from this fixed top.
    FStatusTop = y;

    // The status label stays empty and hidden until SetStatus gives it text.
    FLabelStatus = NewWrappedLabel(this, QString(), 13, false, kClMuted, kMargin, y, w);
    FLabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    FLabelStatus->hide();
    FProgress = new TProgressBox(this);
    FProgress->setObjectName(QStringLiteral("ProgressBar"));
    FProgress->setGeometry(kMargin, y, w, 6);
    FProgress->hide();

    FButtonInstall = NewButton(this, TKyButtonKind::kbPrimary, QStringLiteral("Herunterladen und installieren"),
                               QStringLiteral("ButtonInstall"));
    // The default, focused Install button means a first Enter starts the download.
    FButtonInstall->SetDefault(true);
    connect(FButtonInstall, &TKyButton::OnClick, this, [this] { InstallClick(); });
    FButtonIgnore = NewButton(this, TKyButtonKind::kbSecondary, QStringLiteral("Ignorieren"), QStringLiteral("ButtonIgnore"));
    connect(FButtonIgnore, &TKyButton::OnClick, this, [this] { IgnoreClick(); });
    setTabOrder(FButtonInstall, FButtonIgnore);
    FButtonInstall->setFocus(Qt::OtherFocusReason);
    // The dialog sees Enter and Escape before the focused control.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    // Relayout places the buttons and sets the first fixed window size.
    Relayout();
}

int TKyUpdateDialog::ButtonWidth(const TKyButton* button) const {
    return button->ContentWidth() + 2 * 18;
}

void TKyUpdateDialog::LayoutButtons() {
    const int installWidth = ButtonWidth(FButtonInstall);
    // Install is aligned to the right margin, and Ignore sits 8 px to its left. For example, a
    // content width of 200 gives Install a width of 236, so it starts at x 520 - 24 - 236 = 260.
    const int installLeft = kClientWidth - kMargin - installWidth;
    FButtonInstall->setGeometry(installLeft, FButtonInstall->y(), installWidth, 36);
    const int ignoreWidth = ButtonWidth(FButtonIgnore);
    FButtonIgnore->setGeometry(installLeft - 8 - ignoreWidth, FButtonIgnore->y(), ignoreWidth, 36);
}

void TKyUpdateDialog::Relayout() {
    int y = FStatusTop;
    const bool hasStatus = !FLabelStatus->text().isEmpty();
    FLabelStatus->setVisible(hasStatus);
    if (hasStatus) {
        const int w = kClientWidth - 2 * kMargin;
        FLabelStatus->setGeometry(kMargin, y, w, FLabelStatus->heightForWidth(w));
        y += 6 + FLabelStatus->height();
    }
    if (!FProgress->isHidden()) {
        FProgress->move(kMargin, y);
        y += FProgress->height();
    }
    // The stack is: status plus 6 (if the label has text), the 6 px bar (if shown), a 20 px gap,
    // the 36 px buttons and a 24 px bottom margin. With neither status nor bar, the height is
    // FStatusTop + 80.
    y += 20;
    FButtonInstall->move(FButtonInstall->x(), y);
    FButtonIgnore->move(FButtonIgnore->x(), y);
    LayoutButtons();
    y += FButtonInstall->height() + 24;
    // The size is set only when it changed, so the window stays fixed to its content.
    if (width() != kClientWidth || height() != y) setFixedSize(kClientWidth, y);
}

void TKyUpdateDialog::SetStatus(const QString& text, bool isError) {
    QPalette palette = FLabelStatus->palette();
    palette.setColor(QPalette::WindowText, isError ? kClDanger : kClMuted);
    FLabelStatus->setPalette(palette);
    FLabelStatus->setText(text);
    Relayout();
}

void TKyUpdateDialog::ShowProgress() {
    // Bytes are shown as MB with one decimal, dividing by 1048576 and using German number
    // formatting.
    const QString read = U(FormatGermanNumber(double(FReadCount) / 1048576.0, 1));
    // An unknown length (zero or less) shows only the amount read, and the bar stays an empty
    // track.
    if (FContentLength <= 0) {
        SetStatus(QStringLiteral("Patch wird heruntergeladen … %1 MB").arg(read), false);
    } else {
        const QString total = U(FormatGermanNumber(double(FContentLength) / 1048576.0, 1));
        SetStatus(QStringLiteral("Patch wird heruntergeladen … %1 von %2 MB").arg(read, total), false);
    }
    FProgress->update();
}

void TKyUpdateDialog::PaintProgress(QWidget* box) {
    QPainter p(box);
    p.fillRect(box->rect(), kClWhite);
    const int h = box->height();
    // The track is a rounded outline with a radius of half the height, 3 px for the 6 px bar.
    DrawRoundRect(p, box->rect(), h / 2, kClBorderLight, kClNone, 0);
    if (FContentLength <= 0) return;
    // The share is clamped to 1, so a read count beyond the length cannot overfill the bar.
    const double share = std::min(1.0, double(FReadCount) / double(FContentLength));
    const int filled = static_cast<int>(std::lrint(box->width() * share));
    // The filled part is drawn only once it is at least as wide as it is tall, so its round ends
    // fit. On a 472 px bar, 1% gives 5 px and draws nothing, while 2% gives 9 px.
    if (filled >= h) DrawRoundRect(p, QRect(0, 0, filled, h), h / 2, kClAccent, kClNone, 0);
}

void TKyUpdateDialog::Log(const std::string& text) {
    if (FLog) FLog(text);
}

void TKyUpdateDialog::ReceiveData(std::int64_t contentLength, std::int64_t readCount) {
    if (!FDownloading) return;  // a report that overtook the end
    FContentLength = contentLength;
    FReadCount = readCount;
    ShowProgress();
}

void TKyUpdateDialog::InstallClick() {
    if (FDownloading) return;
    // A thread left from an earlier attempt is joined before FWorker is reassigned, because
    // assigning to a joinable std::thread terminates the program.
    JoinWorker();
    FDownloading = true;
    // The cancel flag is cleared so that a cancel from an earlier attempt does not stop this one.
    FDownload->ResetCancel();
    FContentLength = 0;
    FReadCount = 0;
    FButtonInstall->SetCaption(QStringLiteral("Wird heruntergeladen"));
    FButtonInstall->SetBusy(true);
    // While downloading, the Ignore button acts as the cancel button.
    FButtonIgnore->SetCaption(QStringLiteral("Abbrechen"));
    FProgress->show();
    ShowProgress();
    // Without a package for this platform there is nothing to fetch: fail now,
    // without any network traffic.
    if (FSetup.Package->Url().empty()) {
        // The package's own unavailability text is reported as the error, and DownloadFinished
        // restores the buttons.
        DownloadFinished(false, FSetup.Package->Unavailable());
        return;
    }
    // The worker uses this dialog throughout, which is why the destructor cancels and joins it.
    FWorker = std::thread([this] {
        std::filesystem::path file;
        std::string error;
        bool started = false;
        // Each progress report copies its two counts into a queued call, so ReceiveData runs on
        // the UI thread.
        const auto progress = [this](std::int64_t total, std::int64_t read) {
            QMetaObject::invokeMethod(this, [this, total, read] { ReceiveData(total, read); }, Qt::QueuedConnection);
        };
        // The installer starts only after a successful download, and the step that fails fills in
        // the error.
        if (FDownload->Download(file, error, progress)) started = FDownload->StartInstaller(file, error);
        // The result arrives as a queued call. It is the worker's last step, so the join in
        // DownloadFinished returns promptly.
        QMetaObject::invokeMethod(this, [this, started, error] { DownloadFinished(started, error); },
                                  Qt::QueuedConnection);
    });
}

void TKyUpdateDialog::DownloadFinished(bool started, const std::string& error) {
    JoinWorker();
    // A cancel counts as such only when no error text came back. A cancel together with an error
    // message is shown as the error.
    const bool cancelled = FDownload->Cancelled() && error.empty();
    FDownloading = false;
    FButtonInstall->SetBusy(false);
    if (started) {
        // Accepting ends exec with Accepted, which makes ShowUpdateDialog return true.
        accept();
        return;
    }
    FProgress->hide();
    FButtonIgnore->SetCaption(QStringLiteral("Ignorieren"));
    FButtonInstall->SetCaption(QStringLiteral("Erneut versuchen"));
    if (cancelled) {
        SetStatus(QStringLiteral("Download abgebrochen."), false);
    } else {
        Log("Patch-Download fehlgeschlagen: " + error);
        SetStatus(U(error), true);
    }
}

void TKyUpdateDialog::IgnoreClick() {
    // During a download, Ignore only asks for a cancel and leaves the dialog open.
    // DownloadFinished later resets the captions.
    if (FDownloading) {
        FDownload->Cancel();  // the transfer stops at its next progress check, also while stalled
        return;
    }
    QDialog::reject();
}

// Dialog rejections are routed through IgnoreClick, so while a download runs they cancel it
// instead of closing the dialog.
void TKyUpdateDialog::reject() { IgnoreClick(); }

bool TKyUpdateDialog::DialogKeyDown(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter is swallowed even during a download, when it does nothing.
        if (!FDownloading) InstallClick();
        return true;
    }
    if (key == Qt::Key_Escape) {
        IgnoreClick();
        return true;
    }
    return false;
}

bool TKyUpdateDialog::eventFilter(QObject* watched, QEvent* event) {
    // Key presses in any child pass through DialogKeyDown first. Only Return, Enter and Escape are
    // swallowed, and every other key reaches the child.
    if (event->type() == QEvent::KeyPress && DialogKeyDown(static_cast<QKeyEvent*>(event)->key())) return true;
    return QDialog::eventFilter(watched, event);
}

void TKyUpdateDialog::keyPressEvent(QKeyEvent* event) {
    if (DialogKeyDown(event->key())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TKyUpdateDialog::closeEvent(QCloseEvent* event) {
    // Closing during a download cancels the transfer and keeps the window open until
    // DownloadFinished has reset it.
    if (FDownloading) {
        FDownload->Cancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool ShowUpdateDialog(QWidget* owner, const std::string& databaseName, const std::string& ownVersion,
                      const std::string& workerVersion, TKyUpdateLogProc log, TUpdateSetup setup) {
    TKyUpdateDialog dialog(owner, databaseName, ownVersion, workerVersion, std::move(log), std::move(setup));
    // The result is true only when the installer was started and the dialog accepted. Ignoring,
    // cancelling or closing returns false.
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace quarvel
