#include "ui/window/settings/StaleFileSweep.h"

#include "common/AppFolders.h"
#include "common/StaleTempFiles.h"
#include "meetings/OAuthDesktop.h"
#include "platform/SecretProtector.h"

namespace quarvel {

void SweepStaleTempFiles(const std::filesystem::path& settingsDir) {
    RemoveStaleTempFiles(settingsDir, &TSecretProtector::IsTempKeyName);
    RemoveStaleTempFiles(DocumentsFolder() / "Quarvel3");
    for (const char* provider : {"Teams", "Zoom"}) RemoveStaleTempFiles(TokenFolderPath(provider));
    // The update folder is ours alone: a download cut off leaves "<package>.part".
    RemoveStaleTempFiles(UpdateDownloadFolder(), [](std::string_view name) { return name.ends_with(".part"); });
}

}  // namespace quarvel
