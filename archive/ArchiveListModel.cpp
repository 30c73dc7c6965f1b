#include "archive/ArchiveListModel.h"

#include <algorithm>

#include "common/Sqlite.h"
#include "common/Text.h"

namespace quarvel {

namespace {

bool IsAnotherProgramsLock(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ESqliteError& e) {
        return e.IsLocked();
    } catch (...) {
        return false;
    }
}

}  // namespace

TArchiveListModel::TArchiveListModel(TAskListing askListing, TAskRow askRow)
    : FAskListing(std::move(askListing)), FAskRow(std::move(askRow)) {}

std::string TArchiveListModel::DatabaseKey(const std::string& name) { return UnicodeFold(name); }

void TArchiveListModel::RequestListing(const std::string& filter) {
    FHeld.reset();
    FWanted = FAskListing ? FAskListing(filter, kMaxRows) : 0;
}

TArchiveListModel::TOffered TArchiveListModel::Offer(TArchiveListing listing, bool typing) {
    // Only the newest ask counts; an answer overtaken by a newer ask is dropped.
    if (listing.Generation == 0 || listing.Generation != FWanted) return {};
    // While the typing has not rested the answer waits, so the list does not
    // change under the typist's hands at every letter.
    if (typing) {
        FHeld = std::move(listing);
        return {TOutcome::okHeld, nullptr};
    }
    FWanted = 0;
    FHeld.reset();
    if (listing.Failure) {
        // Another program's lock is no fault of the archive: the rows stay and
        // the next refresh reads them again.
        if (IsAnotherProgramsLock(listing.Failure)) return {TOutcome::okLocked, nullptr};
        return {TOutcome::okFailed, listing.Failure};
    }
    FEntries = std::move(listing.Entries);
    FRows = std::move(listing.Rows);
    // A listing made elsewhere without its row texts still shows right.
    if (FRows.size() != FEntries.size()) FRows = MakeArchiveRowTexts(FEntries);
    FListedFilter = std::move(listing.Filter);
    DropHidden();
    FVisible.clear();
    return {TOutcome::okShown, nullptr};
}

void TArchiveListModel::Hide(const std::vector<std::int64_t>& ids) {
    FHidden.insert(ids.begin(), ids.end());
    DropHidden();
    FVisible.clear();
}

void TArchiveListModel::DropHidden() {
    if (FHidden.empty()) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        if (FHidden.contains(FEntries[i].ID)) continue;
        if (kept != i) {
            FEntries[kept] = std::move(FEntries[i]);
            FRows[kept] = std::move(FRows[i]);
        }
        ++kept;
    }
    FEntries.resize(kept);
    FRows.resize(kept);
}

std::optional<TArchiveListModel::TOffered> TArchiveListModel::Rested() {
    if (!FHeld) return std::nullopt;  // still searching: shown when it comes
    TArchiveListing listing = std::move(*FHeld);
    FHeld.reset();
    return Offer(std::move(listing), false);
}

std::vector<std::pair<std::string, std::string>> TArchiveListModel::DatabaseNames() const {
    std::vector<std::pair<std::string, std::string>> names;  // folded, first spelling met
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        const std::string& key = FRows[i].DatabaseKey;
        if (!key.empty()) names.emplace_back(key, FEntries[i].Datenbank);
    }
    // Sorted by key, the first spelling of each kept (a stable sort keeps list order within a key).
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    names.erase(std::unique(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                names.end());
    return names;
}

void TArchiveListModel::Narrow(const std::string& databaseKey) {
    FVisible.clear();
    for (int i = 0; i < static_cast<int>(FEntries.size()); ++i)
        if (databaseKey.empty() || FRows[i].DatabaseKey == databaseKey) FVisible.push_back(i);
}

const TArchiveEntry* TArchiveListModel::VisibleEntry(int row) const {
    if (row < 0 || row >= VisibleCount()) return nullptr;
    return &FEntries[FVisible[row]];
}

const TArchiveRowText* TArchiveListModel::VisibleRowText(int row) const {
    if (row < 0 || row >= VisibleCount()) return nullptr;
    return &FRows[FVisible[row]];
}

std::int64_t TArchiveListModel::VisibleID(int row) const {
    const TArchiveEntry* e = VisibleEntry(row);
    return e ? e->ID : 0;
}

int TArchiveListModel::RowOf(std::int64_t id) const {
    if (id == 0) return -1;
    for (int row = 0; row < VisibleCount(); ++row)
        if (FEntries[FVisible[row]].ID == id) return row;
    return -1;
}

std::vector<std::int64_t> TArchiveListModel::VisibleIDs() const {
    std::vector<std::int64_t> ids;
    ids.reserve(FVisible.size());
    for (const int i : FVisible) ids.push_back(FEntries[i].ID);
    return ids;
}

void TArchiveListModel::Clear() {
    FEntries.clear();
    FRows.clear();
    FVisible.clear();
    FHeld.reset();
    FWanted = 0;
    FWantedRow = 0;
}

void TArchiveListModel::RequestRow(std::int64_t id) {
    FWantedRow = id != 0 && FAskRow ? FAskRow(id) : 0;
}

bool TArchiveListModel::OfferRow(const TArchiveRowAnswer& row, std::int64_t selectedID) {
    // Only the answer to the last read counts: the user may have moved on since.
    if (row.Generation == 0 || row.Generation != FWantedRow) return false;
    FWantedRow = 0;
    // A row that cannot be read now (another program's lock) or is gone stays as listed.
    return row.Found && row.ID == selectedID && selectedID != 0;
}

}  // namespace quarvel
