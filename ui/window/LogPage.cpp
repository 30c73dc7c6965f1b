/*
 * Builds the log page. It has a title row with buttons to open the log folder and clear the view,
 * a row showing the log file path with a copy button, five filter chips and a rich view. TLogView
 * fills the view and applies the chip filter. The folder and copy buttons go through the UI
 * services and do nothing when those are absent.
 */
#include "ui/window/LogPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/window/LogView.h"
#include "ui/window/PageKit.h"
#include "ui/window/QtText.h"
#include "ui/window/UiServices.h"

namespace quarvel {

TLogPage::TLogPage(std::filesystem::path logFileName, IUiServices* ui, QWidget* parent)
    : QWidget(parent), FLogFileName(std::move(logFileName)), FUi(ui) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(28, 17, 28, 20);
    auto* header = new QHBoxLayout();
    header->addWidget(NewTitle(QStringLiteral("Protokoll"), this, 21), 1);
    ButtonLogOrdner = NewButton(QStringLiteral("Ordner öffnen"), 0xE838, TKyButtonKind::kbSecondary, this);
    ButtonLogLeeren = NewButton(QStringLiteral("Anzeige leeren"), 0xE711, TKyButtonKind::kbSecondary, this);
    header->addWidget(ButtonLogOrdner);
    header->addWidget(ButtonLogLeeren);
    col->addLayout(header);
    auto* info = new QHBoxLayout();
    LabelLogPath = NewLabel(Q(FLogFileName.string()), this, 12, "#4A5270");
    LabelLogPath->setFont(MonoFont(9));
    info->addWidget(LabelLogPath, 1);
    ButtonLogCopy = NewButton(QString(), 0xE8C8, TKyButtonKind::kbIcon, this);
    ButtonLogCopy->setToolTip(QStringLiteral("Pfad kopieren"));
    info->addWidget(ButtonLogCopy);
    col->addLayout(info);
    auto* chips = new QHBoxLayout();
    // Each caption's position is cast to TLogFilter, so this order must match the filter values.
    // Position 0 is the initially checked "Alle".
    const QString captions[] = {QStringLiteral("Alle"), QStringLiteral("Verbindung"), QStringLiteral("Anfragen"),
                                QStringLiteral("Werkzeuge"), QStringLiteral("Objekte")};
    for (int tag = 0; tag < 5; ++tag) {
        auto* chip = NewButton(captions[tag], 0, TKyButtonKind::kbChip, this);
        chip->SetChecked(tag == 0);
        LogChips.push_back(chip);
        chips->addWidget(chip);
        connect(chip, &TKyButton::OnClick, this, [this, tag] {
            // Checking one chip unchecks the other four, so exactly one filter is shown as active.
            for (int i = 0; i < 5; ++i) LogChips[i]->SetChecked(i == tag);
            FLogView->SetFilter(static_cast<TLogFilter>(tag));
        });
    }
    chips->addStretch(1);
    col->addLayout(chips);
    RichViewLog = new TKyRichView(this);
    col->addWidget(RichViewLog, 1);
    FLogView = std::make_unique<TLogView>(RichViewLog);
    // Clears only the displayed lines; the log file stays as it is.
    connect(ButtonLogLeeren, &TKyButton::OnClick, this, [this] { FLogView->Clear(); });
    connect(ButtonLogOrdner, &TKyButton::OnClick, this, [this] {
        // Opens the folder that contains the log file, not the file itself.
        if (FUi) FUi->OpenFolder(FLogFileName.parent_path().string());
    });
    connect(ButtonLogCopy, &TKyButton::OnClick, this, [this] {
        if (FUi) FUi->SetClipboardText(FLogFileName.string());
    });
}

// Defined here, where TLogView is a complete type, as std::unique_ptr's deleter requires.
TLogPage::~TLogPage() = default;

}  // namespace quarvel
