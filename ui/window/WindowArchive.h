#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quarvel {

class TArchiveKeeper;
class TArchivePage;
struct TArchiveEntry;

// The window's archive: the keeper of archiv.db (of the demonstration's own
// file in demo mode), made with the window and kept until it ends. The window
// hands it to the archive page, which shows it, to the demonstration, which
// fills it, and to the close, which flushes it. The keeper's notices and log
// lines reach the page's thread.
class TWindowArchive {
public:
    using TLog = std::function<void(const std::string& line)>;

    // Made, not opened yet (Start); the page shows it from now on. log is
    // called on the page's thread; listerParts: see TArchiveLister.
    TWindowArchive(const std::filesystem::path& fileName, TArchivePage& page, TLog log, int listerParts = 0);
    // The keeper's threads end before the page can go.
    ~TWindowArchive();
    TWindowArchive(const TWindowArchive&) = delete;
    TWindowArchive& operator=(const TWindowArchive&) = delete;

    // Opens the archive beside the window (first what copies that are gone left).
    void Start();
    TArchiveKeeper& Keeper() const { return *FKeeper; }

    // How a finished turn reaches the archive from the turn's own thread:
    // kept in this copy's journal file by the time it returns (or after a
    // short wait for a slow disk), so the answer drawn next cannot be lost to
    // a kill. It may outlive this object (a turn that did not end by the
    // close): it then keeps nothing.
    using TTurnKeeper = std::function<void(TArchiveEntry& entry)>;
    TTurnKeeper TurnKeeper() const;

private:
    struct TGate;

    TArchivePage& FPage;
    std::unique_ptr<TArchiveKeeper> FKeeper;
    std::shared_ptr<TGate> FGate;  // the turn keepers' way to the keeper, closed before it goes
};

}  // namespace quarvel
