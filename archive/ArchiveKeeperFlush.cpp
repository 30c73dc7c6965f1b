// The keeper's close: what waits gets one more try until shortly before the
// deadline, then every wait ends, the journal writes last, and the log says
// what stays where.
#include "archive/ArchiveKeeper.h"

#include <fmt/format.h>

#include "archive/ArchiveCounts.h"

namespace quarvel {

std::size_t TArchiveKeeper::Flush(TClock::time_point deadline) {
    {
        const std::lock_guard lock(FMutex);
        if (FFlushed) return 0;
        FFlushed = true;
        // One more try for what waits; nothing else is started now.
        FPoked = FPoked || WorkWaits();
    }
    FJournal.Retry();
    FWake.notify_all();
    {
        std::unique_lock lock(FMutex);
        FIdle.wait_until(lock, deadline - kCloseMargin, [this] {
            if (FPoked || FWorking) return false;
            // An archive that will not open in this run takes nothing more.
            return !WorkWaits() || FState == TArchiveState::asUnavailable;
        });
    }
    // Every wait ends now: the statement fails as locked, the threads end.
    Stop();
    // The journal's last write within the same deadline; what it says is what the file holds.
    const TArchiveJournal::TClosed closed = FJournal.Close(deadline);
    const std::size_t taken = FRecovery.Waiting();
    const std::string name = FJournal.Path().filename().string();
    // What stays where: in the journal is kept, in no file is lost.
    const auto say = [&](std::size_t n, std::string_view one, std::string_view many) {
        if (n > 0) Log(fmt::format(fmt::runtime(ForCount(n, one, many)), name, closed.Failure));
    };
    say(closed.KeptDeletes,
        "Archiv: {} Löschung wartet auf das Archiv; sie ist in „{{0}}“ aufbewahrt und wird beim nächsten Start "
        "ausgeführt.",
        "Archiv: {} Löschungen warten auf das Archiv; sie sind in „{{0}}“ aufbewahrt und werden beim nächsten Start "
        "ausgeführt.");
    say(closed.LostDeletes,
        "Archiv: {} Löschung konnte weder ausgeführt noch in „{{0}}“ aufbewahrt werden ({{1}}); die Einträge bleiben "
        "im Archiv.",
        "Archiv: {} Löschungen konnten weder ausgeführt noch in „{{0}}“ aufbewahrt werden ({{1}}); die Einträge "
        "bleiben im Archiv.");
    say(closed.KeptTurns,
        "Archiv: {} Eintrag wartet auf das Archiv; er ist in „{{0}}“ aufbewahrt und wird beim nächsten Start "
        "nachgetragen.",
        "Archiv: {} Einträge warten auf das Archiv; sie sind in „{{0}}“ aufbewahrt und werden beim nächsten Start "
        "nachgetragen.");
    say(closed.LostTurns,
        "Archiv: {} Eintrag konnte weder im Archiv gespeichert noch in „{{0}}“ aufbewahrt werden ({{1}}); er geht mit "
        "dem Beenden verloren.",
        "Archiv: {} Einträge konnten weder im Archiv gespeichert noch in „{{0}}“ aufbewahrt werden ({{1}}); sie gehen "
        "mit dem Beenden verloren.");
    if (taken > 0)
        Log(ForCount(taken, "Archiv: {} Eintrag eines früheren Laufs wartet weiter und wird beim nächsten Start nachgetragen.",
                     "Archiv: {} Einträge früherer Läufe warten weiter und werden beim nächsten Start nachgetragen."));
    return closed.KeptTurns + taken;
}

}  // namespace quarvel
