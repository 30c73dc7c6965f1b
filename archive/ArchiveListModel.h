#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/ArchiveLister.h"
#include "archive/ArchiveRowReader.h"
#include "archive/ArchiveRowText.h"
#include "archive/ChatArchive.h"

namespace quarvel {

// The archive page's list as data, without a widget: the rows last listed,
// those that pass the database filter, and the two asks beside the window
// that feed them (the listing and the selected row read again). Every ask has
// a generation; only the answer to the newest one counts, and an answer that
// comes while the typist has not rested yet is held until the rest.
class TArchiveListModel {
public:
    static constexpr int kMaxRows = 500;

    // The keeper's asks; each returns the request's generation (0: the archive is not open).
    using TAskListing = std::function<std::uint64_t(const std::string& filter, int maxRows)>;
    using TAskRow = std::function<std::uint64_t(std::int64_t id)>;

    TArchiveListModel(TAskListing askListing, TAskRow askRow);

    // ---- the listing
    // Asks for the rows matching the search text (untrimmed); any answer to an
    // earlier ask, shown or held, is dropped from now on.
    void RequestListing(const std::string& filter);
    enum class TOutcome {
        okStale,   // the answer to an older ask: dropped
        okHeld,    // the newest answer, held until the typing rests
        okShown,   // the rows are the answer's now
        okLocked,  // another program held the file: the rows stay as they were
        okFailed,  // another error of the archive (Failure says which); the rows stay
    };
    struct TOffered {
        TOutcome Outcome = TOutcome::okStale;
        std::exception_ptr Failure;  // okFailed only
    };
    // An answer of the keeper; typing: the typist has not rested since the ask.
    TOffered Offer(TArchiveListing listing, bool typing);
    // The typing has rested: the held answer, if any, is offered again.
    std::optional<TOffered> Rested();
    // An ask whose answer is not shown yet (held ones included).
    bool ListingPending() const { return FWanted != 0; }
    std::uint64_t WantedListing() const { return FWanted; }

    // ---- the rows
    const std::vector<TArchiveEntry>& Entries() const { return FEntries; }
    const std::string& ListedFilter() const { return FListedFilter; }  // the search the rows answer
    // The databases of the rows for the filter: the case-folded key and the
    // first spelling met, sorted by key, no empty name.
    std::vector<std::pair<std::string, std::string>> DatabaseNames() const;
    // Only the rows of the database whose folded key is given stay visible
    // (an empty key: all rows), in list order.
    void Narrow(const std::string& databaseKey);
    const std::vector<int>& Visible() const { return FVisible; }
    int VisibleCount() const { return static_cast<int>(FVisible.size()); }
    const TArchiveEntry* VisibleEntry(int row) const;
    const TArchiveRowText* VisibleRowText(int row) const;
    std::int64_t VisibleID(int row) const;  // 0 past the rows
    int RowOf(std::int64_t id) const;       // -1: not visible
    std::vector<std::int64_t> VisibleIDs() const;
    // Rows the user deleted: gone from the rows now and from every listing
    // after, also while their delete still waits for the archive.
    void Hide(const std::vector<std::int64_t>& ids);
    // No archive: no rows, no asks under way.
    void Clear();

    // ---- the selected row read again
    // Asks for the row (0: none selected, nothing asked).
    void RequestRow(std::int64_t id);
    bool RowPending() const { return FWantedRow != 0; }
    // True when the answer is to be shown: the newest ask's, the row found, and
    // still the selected one. Anything else leaves the row as listed.
    bool OfferRow(const TArchiveRowAnswer& row, std::int64_t selectedID);

    // A database name as the filter compares it.
    static std::string DatabaseKey(const std::string& name);

private:
    void DropHidden();

    TAskListing FAskListing;
    TAskRow FAskRow;
    std::vector<TArchiveEntry> FEntries;
    std::vector<TArchiveRowText> FRows;  // one per entry
    std::vector<int> FVisible;           // indexes into FEntries
    std::string FListedFilter;
    std::set<std::int64_t> FHidden;  // ids are never used again (AUTOINCREMENT)
    std::uint64_t FWanted = 0;     // generation of the newest listing asked for (0: none)
    std::optional<TArchiveListing> FHeld;
    std::uint64_t FWantedRow = 0;  // generation of the newest row read asked for (0: none)
};

}  // namespace quarvel
