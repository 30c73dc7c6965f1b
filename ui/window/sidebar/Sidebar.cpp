/*
 * Builds the fixed-width sidebar: a surface column beside a 1 px border line, with the brand, two
 * navigation lists, the connection card and a session token label. The top list's indices 0–2 and
 * the bottom list's indices 0–1 map to pages 0–4 through showPage, and MarkPage maps a page back
 * to the two lists. ShowUsage formats token counts with dots as thousands separators.
 */
#include "ui/window/sidebar/Sidebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "common/Text.h"
#include "conversation/ClaudeUsage.h"
#include "ui/UiKit.h"
#include "ui/window/pagekit/PageKit.h"
#include "ui/window/pagekit/QtText.h"

namespace quarvel {

namespace {

std::string FormatThousandsText(std::int64_t value) {
    // Groups the digits of the magnitude in threes from the right, then adds the sign back, e.g.
    // 1234567 gives "1.234.567" and -1000 gives "-1.000".
    std::string digits = IntToText(value < 0 ? -value : value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

}  // namespace

TSidebar::TSidebar(std::function<void(int page)> showPage, std::function<void()> disconnect, QWidget* parent)
    : QWidget(parent) {
    // The sidebar's ground with a 1 px line at its right edge.
    QWidget* frame = this;
    // The 232 px include the 1 px line; the stretch factor below gives the rest to the surface.
    frame->setFixedWidth(232);
    auto* frameRow = new QHBoxLayout(frame);
    frameRow->setContentsMargins(0, 0, 0, 0);
    frameRow->setSpacing(0);
    auto* side = new QWidget(frame);
    side->setObjectName(QStringLiteral("PanelSidebar"));
    SetGround(side, kClSurface);
    frameRow->addWidget(side, 1);
    auto* line = new QWidget(frame);
    line->setFixedWidth(1);
    SetGround(line, kClBorderLight);
    frameRow->addWidget(line);
    auto* col = new QVBoxLayout(side);
    col->setContentsMargins(12, 18, 12, 12);
    auto* brand = new QHBoxLayout();
    ImageLogo = new QLabel(side);
    ImageLogo->setFixedSize(28, 28);
    brand->addWidget(ImageLogo);
    brand->addWidget(NewTitle(QStringLiteral("Quarvel3"), side, 19), 1);
    col->addLayout(brand);
    NavMain = new TKyNavList(side);
    NavMain->SetItems({QStringLiteral("Dialog|E8BD"), QStringLiteral("Archiv|E81C"), QStringLiteral("Wissen|E82D")});
    // Sized to exactly its items so the stretch below pushes the bottom list, card and label to
    // the foot of the column.
    NavMain->setFixedHeight(3 * NavMain->ItemHeight());
    col->addWidget(NavMain);
    col->addStretch(1);
    NavBottom = new TKyNavList(side);
    NavBottom->SetItems({QStringLiteral("Protokoll|E756"), QStringLiteral("Einstellungen|E713")});
    NavBottom->setFixedHeight(2 * NavBottom->ItemHeight());
    col->addWidget(NavBottom);
    ConnectionCard = new TKyConnectionCard(side);
    col->addWidget(ConnectionCard);
    LabelSession = NewLabel(QString(), side, 12, "#4A5270");
    col->addWidget(LabelSession);
    connect(NavMain, &TKyNavList::OnChange, this, [this, showPage] {
        const int i = NavMain->ItemIndex();
        // A cleared selection (-1) or any other out-of-range index shows no page.
        if (i >= 0 && i < 3) showPage(i);
    });
    connect(NavBottom, &TKyNavList::OnChange, this, [this, showPage] {
        // Bottom index 0 is page 3 and index 1 is page 4; other indices do nothing.
        if (NavBottom->ItemIndex() == 0) showPage(3);
        if (NavBottom->ItemIndex() == 1) showPage(4);
    });
    connect(ConnectionCard, &TKyConnectionCard::OnDisconnect, this, [disconnect] { disconnect(); });
}

void TSidebar::MarkPage(int page) {
    // Only one list keeps a selection, e.g. page 4 clears the top list and selects bottom index 1.
    NavMain->SetItemIndex(page <= 2 ? page : -1);
    NavBottom->SetItemIndex(page >= 3 ? page - 3 : -1);
}

void TSidebar::ShowUsage(const TClaudeUsage& u) {
    // Cache reads and cache creation count as input. The cast makes the sum 64-bit, e.g. 1000
    // input, 20000 cache read and 500 created show as "21.500".
    const std::int64_t in = static_cast<std::int64_t>(u.InputTokens) + u.CacheReadTokens + u.CacheCreationTokens;
    const std::int64_t out = u.OutputTokens;
    // The zero case shows a single count instead of "0 / 0".
    LabelSession->setText(in == 0 && out == 0 ? QStringLiteral("Sitzung · 0 Token")
                                              : Q("Sitzung · " + FormatThousandsText(in) + " / " +
                                                  FormatThousandsText(out) + " Token"));
    LabelSession->setToolTip(Q(fmt::format("Eingabe {} · Ausgabe {} · Cache gelesen {} · Cache angelegt {} Token",
                                           FormatThousandsText(u.InputTokens), FormatThousandsText(u.OutputTokens),
                                           FormatThousandsText(u.CacheReadTokens),
                                           FormatThousandsText(u.CacheCreationTokens))));
}

}  // namespace quarvel
