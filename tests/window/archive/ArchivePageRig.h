/*
 * Builds one archive page on its own, over an archiv.db in a temporary folder, with every call the
 * page makes into the window recorded in plain vectors. A test seeds rows through TChatArchive
 * first, then calls Open. Open builds the page, starts a TWindowArchive beside it and waits for
 * the first listing. The page's callbacks read the rig's fields at the moment they are called, so
 * a test can change the connection state or the database name afterwards. Helpers then select
 * rows, read the list and its detail, and count the rows actually in the file.
 */
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "archive/ChatArchive.h"
#include "tests/fakes/TempFolder.h"
#include "tests/window/WindowTestRig.h"
#include "ui/window/WindowArchive.h"
#include "ui/window/archive/ArchivePage.h"

namespace quarvel::testing {

// A local time as the archive stores it.
inline TDateTime At(const char* text) { return ParseArchiveTime(text); }

// One archived turn for seeding.
struct TSeedRow {
    // Zeit goes through ParseArchiveTime, and the fields after Antwort default to empty or zero.
    const char* Zeit;
    const char* Datenbank;
    const char* Frage;
    const char* Antwort;
    const char* Werkzeuge = "";
    const char* Dateien = "";
    const char* Fehler = "";
    int DauerMs = 0;
    int TokenIn = 0;
    int TokenOut = 0;
};

// Ten turns over "Demo", "demo", "Schule" and none, oldest first (ids 1 to 10).
inline const std::vector<TSeedRow>& TenTurns() {
    // The vector is built once and shared. The rows carry the cases the tests need: an empty
    // Antwort with a Fehler, markdown with a table, a row with no Datenbank, and a final row with
    // tools, a duration and tokens.
    static const std::vector<TSeedRow> rows = {
        {"2026-12-01 09:15:00", "Demo", "Welche Kurse beginnen im Mai?", "Drei Kurse: **Excel**, Word, Outlook.",
         "search_objects"},
        {"2026-12-01 10:00:00", "demo", "Liste der Teilnehmer exportieren", "Die Liste liegt bereit.", "a,b,a",
         "/home/anna/Dokumente/Quarvel3/Liste.xlsx\r\n/home/anna/Dokumente/Quarvel3/Liste.docx"},
        {"2026-12-02 08:30:00", "Schule", "Rechnung 2026-17 prüfen", "", "get_object", "",
         "Verbindung zum Worker unterbrochen"},
        {"2026-12-02 11:45:00", "Demo", "Zeige die **Tabelle**\r\n| a | b |\r\n---", "Zeile eins\nZeile  zwei"},
        {"2026-12-03 14:00:00", "", "Hallo", "Guten Tag"},
        {"2026-12-04 09:00:00", "Schule", "Raum 4 buchen", "Raum 4 ist gebucht."},
        {"2026-12-05 16:20:00", "Demo", "Dozenten im Juni", "Frau Berg und Herr Adam."},
        {"2026-12-06 10:10:00", "demo", "Zertifikat drucken", "Das Zertifikat ist erstellt."},
        {"2026-12-07 12:00:00", "Schule", "Warteliste Kurs 12", "Zwei Personen warten."},
        {"2026-12-08 07:05:09", "Demo", "Wie viele offene Rechnungen?", "Es sind **12** offene Rechnungen.",
         "search_objects,count_objects", "", "", 12345, 1234, 56},
    };
    return rows;
}

// GespraechID, Benutzer and Modell are the same for every seeded row, so rows differ only in what
// TSeedRow gives. ID stays at its default.
inline TArchiveEntry SeedEntry(const TSeedRow& r) {
    TArchiveEntry e;
    e.Zeit = At(r.Zeit);
    e.GespraechID = "0123456789ABCDEF0123456789ABCDEF";
    e.Frage = r.Frage;
    e.Antwort = r.Antwort;
    e.Datenbank = r.Datenbank;
    e.Benutzer = "ANNA";
    e.Modell = "claude-sonnet-4-5";
    e.Werkzeuge = r.Werkzeuge;
    e.Dateien = r.Dateien;
    e.Fehler = r.Fehler;
    e.DauerMs = r.DauerMs;
    e.TokenIn = r.TokenIn;
    e.TokenOut = r.TokenOut;
    return e;
}

// The page alone on a temporary archiv.db; the window's part is recorded.
struct TArchivePageRig {
    // Tmp is declared first, so it is destroyed last, after Page and Archive have let go of the
    // file inside it.
    fakes::TTempFolder Tmp;
    TRecordingUiServices Ui;
    IUiServices* DesktopUi = nullptr;  // the desktop's own boxes instead of the recording
    std::vector<std::string> Log;
    std::vector<std::string> Notices;  // "title: text" of each notice inside the window
    std::vector<std::string> TakenOver;
    std::vector<std::string> RunAgain;
    // The callbacks set up in Build read these fields when they are called, not when they are set
    // up.
    bool Active = true;
    bool Connected = true;
    bool Busy = false;
    std::string Database = "Demo";
    std::string User = "ANNA";
    std::unique_ptr<TArchivePage> Page;
    // Archive is declared after Page, so it is destroyed first even without End, and End keeps the
    // same order.
    std::unique_ptr<TWindowArchive> Archive;  // as the window keeps it; ends before the page

    std::filesystem::path File() const { return Tmp.Path() / "Quarvel3" / "archiv.db"; }

    // The connection closes when Seed returns. Rows seeded after Open are written behind the
    // page's back, as ChangeAnswers does.
    void Seed(const std::vector<TSeedRow>& rows) {
        TChatArchive archive(File());
        archive.Open();
        for (const TSeedRow& r : rows) archive.Add(SeedEntry(r));
    }

    // The window's end: its archive first, then the page.
    void End() {
        Archive.reset();
        Page.reset();
    }
    // The page on screen, its archive not opened yet.
    void Build() {
        // Build calls End first, so a second Open, as at a next start, never leaves the old
        // archive attached to a new page.
        End();
        TArchiveContext c;
        c.Ui = DesktopUi ? DesktopUi : &Ui;
        c.Log = [this](const std::string& line) { Log.push_back(line); };
        c.Notice = [this](const std::string& title, const std::string& text) { Notices.push_back(title + ": " + text); };
        // UpdateUI dereferences Page, so it must not fire before make_unique has assigned Page.
        c.UpdateUI = [this] { Page->UpdateState(Connected, Busy); };
        c.FocusIfPossible = [](QWidget* w) { w->setFocus(); };
        c.IsActivePage = [this] { return Active; };
        // While Connected is false, both name callbacks give an empty string.
        c.DatabaseName = [this] { return Connected ? Database : std::string(); };
        c.UserName = [this] { return Connected ? User : std::string(); };
        c.TakeOver = [this](const std::string& q) { TakenOver.push_back(q); };
        c.RunAgain = [this](const std::string& q) { RunAgain.push_back(q); };
        Page = std::make_unique<TArchivePage>(std::move(c));
        Page->EnsureBuilt();
        Page->resize(1008, 760);
        // The page is shown so that tests which check isVisible and focus see a real widget on
        // screen.
        Page->show();
    }
    // The archive as the window opens it beside the page, not waited for.
    void StartArchive(const std::filesystem::path& file) {
        Archive = std::make_unique<TWindowArchive>(file, *Page, [this](const std::string& line) { Log.push_back(line); });
        Archive->Start();
    }
    void Open(const std::filesystem::path& file) {
        Build();
        StartArchive(file);
        // Open waits for the first listing; StartArchive alone does not, which lets the lock tests
        // look at the page while it is still opening.
        Wait();
    }
    void Open() { Open(File()); }

    // A turn, stamped as the window stamps it at its start and handed over as its end hands it.
    void AddTurn(TArchiveEntry e) {
        // The entry is stamped first and handed over second, the same order as at a turn's start
        // and its end.
        Page->StampArchiveEntry(e);
        Archive->TurnKeeper()(e);
    }
    // An ASSERT inside a helper returns only from the helper, and the test that called it goes on
    // running.
    void Wait() { ASSERT_TRUE(WaitArchiveListed(*Page, 20000)); }
    void Search(const std::string& text) {
        Page->EditArchivSuche->setText(QString::fromStdString(text));
        Wait();
    }
    void Filter(const std::string& name) {
        const int i = Page->ComboBoxArchivDb->findText(QString::fromStdString(name));
        ASSERT_GE(i, 0) << name;
        Page->ComboBoxArchivDb->setCurrentIndex(i);
        Wait();
    }
    std::string Count() const { return Page->LabelCountArchiv->text().toStdString(); }
    // The questions of the rows shown, top to bottom.
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        TArchiveEntry e;
        // GetVisibleArchiveEntry returns false past the last shown row, which ends the loop.
        for (int row = 0; Page->GetVisibleArchiveEntry(row, e); ++row) out.push_back(e.Frage);
        return out;
    }
    std::vector<std::string> FilterItems() const {
        std::vector<std::string> out;
        for (int i = 0; i < Page->ComboBoxArchivDb->count(); ++i)
            out.push_back(Page->ComboBoxArchivDb->itemText(i).toStdString());
        return out;
    }
    void SelectQuestion(const std::string& frage) {
        TArchiveEntry e;
        for (int row = 0; Page->GetVisibleArchiveEntry(row, e); ++row)
            if (e.Frage == frage) {
                Page->ListBoxArchiv->setCurrentRow(row);
                return;
            }
        FAIL() << "nicht angezeigt: " << frage;
    }
    std::string Detail() const { return Page->RichViewArchivDetail->toPlainText().toStdString(); }
    // Rows counts the rows in the file through a connection of its own, independent of what the
    // list shows.
    int Rows() {
        TChatArchive archive(File());
        archive.Open();
        return archive.Count();
    }
};

}  // namespace quarvel::testing
