/*
 * Builds the log page: a header with the title and two buttons, an info bar with the log file's
 * path and a copy button, a row of five filter chips, and a card that holds the lines view. The
 * chips act as one choice: a click checks only the clicked chip and passes its index to
 * TLogView::SetFilter as a TLogFilter, so the captions must stand in the enum's order. Once the
 * view exists, the chips are set to match the filter the kept lines already have. Attach then
 * hands the view to TLogView, which from then on pushes every added or cleared line into it. The
 * folder and copy buttons go through IUiServices and do nothing when it is null.
 */
#include "ui/window/log/LogPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/window/desktop/UiServices.h"
#include "ui/window/log/LogLinesView.h"
#include "ui/window/log/LogView.h"
#include "ui/window/pagekit/PageKit.h"
#include "ui/window/pagekit/QtText.h"

namespace quarvel {

TLogPage::TLogPage(std::filesystem::path logFileName, IUiServices* ui, TLogView& lines, QWidget* parent)
    : QWidget(parent), FLogFileName(std::move(logFileName)), FUi(ui), FLogView(lines) {
    SetGround(this, kClWhite);
    QVBoxLayout* page = TightColumn(this);
    QHBoxLayout* header = NewBarRow(this, page, 64, "PanelLogHeader", 28, 28);
    header->addWidget(NewTitle(QStringLiteral("Protokoll"), this, 21), 1);
    ButtonLogOrdner = NewButton(QStringLiteral("Ordner öffnen"), 0xE838, TKyButtonKind::kbSecondary, this);
    ButtonLogLeeren = NewButton(QStringLiteral("Anzeige leeren"), 0xE711, TKyButtonKind::kbSecondary, this);
    header->addWidget(ButtonLogOrdner);
    header->addWidget(ButtonLogLeeren);
    auto* infoBar = new QWidget(this);
    infoBar->setObjectName(QStringLiteral("PanelLogInfo"));
    SetGround(infoBar, kClSurface);
    auto* info = new QHBoxLayout(infoBar);
    info->setContentsMargins(28, 6, 28, 6);
    LabelLogPath = NewLabel(Q(FLogFileName.string()), infoBar, 12, "#4A5270");
    // setPixelSize replaces the point size MonoFont was given, so the path is drawn 12 pixels
    // high.
    QFont mono = MonoFont(9);
    mono.setPixelSize(12);
    LabelLogPath->setFont(mono);
    info->addWidget(LabelLogPath, 1);
    ButtonLogCopy = NewButton(QString(), 0xE8C8, TKyButtonKind::kbIcon, infoBar);
    ButtonLogCopy->setToolTip(QStringLiteral("Pfad kopieren"));
    info->addWidget(ButtonLogCopy);
    page->addWidget(infoBar);
    auto* col = new QVBoxLayout();
    col->setContentsMargins(28, 14, 28, 20);
    col->setSpacing(12);
    page->addLayout(col, 1);
    auto* chips = new QHBoxLayout();
    const QString captions[] = {QStringLiteral("Alle"), QStringLiteral("Verbindung"), QStringLiteral("Anfragen"),
                                QStringLiteral("Werkzeuge"), QStringLiteral("Objekte")};
    for (int tag = 0; tag < 5; ++tag) {
        auto* chip = NewButton(captions[tag], 0, TKyButtonKind::kbChip, this);
        // Only a first guess: once the view is built, the chips are checked again from the filter
        // the kept lines already have.
        chip->SetChecked(tag == 0);
        LogChips.push_back(chip);
        chips->addWidget(chip);
        // tag is captured by value, so each chip's handler keeps its own index after the loop
        // ends.
        connect(chip, &TKyButton::OnClick, this, [this, tag] {
            for (int i = 0; i < 5; ++i) LogChips[i]->SetChecked(i == tag);
            // SetFilter returns at once when the filter is unchanged, so clicking the chip that is
            // already checked does not rebuild the shown lines.
            FLogView.SetFilter(static_cast<TLogFilter>(tag));
        });
    }
    chips->addStretch(1);
    col->addLayout(chips);
    auto* card = new TKyCard(this);
    card->SetRadius(12);
    auto* cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(12, 10, 6, 10);
    RichViewLog = new TLogLinesView(card);
    RichViewLog->setFrameShape(QFrame::NoFrame);
    cardCol->addWidget(RichViewLog);
    col->addWidget(card, 1);
    // The chips show the filter the kept lines had (a page is built once).
    for (int tag = 0; tag < 5; ++tag) LogChips[tag]->SetChecked(tag == static_cast<int>(FLogView.Filter()));
    // Must follow the view's construction: Attach calls SetSource and Render, which fills the
    // shown list and resets the view to its end.
    FLogView.Attach(RichViewLog);
    // Empties the kept and shown lines and resets the view; the log file keeps its entries.
    connect(ButtonLogLeeren, &TKyButton::OnClick, this, [this] { FLogView.Clear(); });
    connect(ButtonLogOrdner, &TKyButton::OnClick, this, [this] {
        // parent_path turns the log file's path into its folder.
        if (FUi) FUi->OpenFolder(FLogFileName.parent_path().string());
    });
    connect(ButtonLogCopy, &TKyButton::OnClick, this, [this] {
        if (FUi) FUi->SetClipboardText(FLogFileName.string());
    });
}

TLogPage::~TLogPage() = default;

}  // namespace quarvel
