/*
 * Fits the host bridge, its assistant tools and the services file to the window's backend
 * interfaces. Most methods forward straight to the bridge, the tool object or the services-file
 * functions. They reshape callbacks and records between the interfaces' types and the host's own.
 */
#include "ui/window/backend/HostAdapters.h"

#include "common/AppFolders.h"
#include "host/RestServices.h"
#include "platform/SecretProtector.h"

namespace quarvel {

void TKYBridgeConnection::Connect(const std::string& url, const std::string& apiKey, const std::string& user,
                                  const std::string& password, const std::string& serviceName) {
    FBridge.Connect(url, apiKey, user, password, serviceName);
}

// The order matters: the cancel flag is cleared first so a raised cancel cannot cut the logout
// short. Then both timeouts and a total deadline ms from now bound the logout request. The short
// limits stay on the client afterwards.
void TKYBridgeConnection::DisconnectWithin(int ms) {
    TRestClient& client = FBridge.Client();
    client.SetAbortFlag(nullptr);
    SetShortTimeouts(ms);
    client.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
    FBridge.Disconnect();
}

void TKYBridgeConnection::SetOnLog(std::function<void(const std::string& line)> handler) {
    // A null handler is passed on as null so the bridge stops logging; otherwise the handler is
    // moved into a wrapper that drops the bridge argument.
    if (!handler) {
        FBridge.SetOnLog(nullptr);
        return;
    }
    FBridge.SetOnLog([handler = std::move(handler)](TKYBridge&, const std::string& line) { handler(line); });
}

TAssistantToolsLayer::TAssistantToolsLayer(TKYBridge& bridge) : FTools(&bridge) {
    // Tool exports go to the Quarvel3 folder under the user's documents folder.
    FTools.SetExportFolder(DocumentsFolder() / "Quarvel3");
}

void TAssistantToolsLayer::SetEvents(TToolEvents events) {
    // All five callbacks capture one shared copy of the events, which lives as long as any
    // callback that holds it.
    auto e = std::make_shared<TToolEvents>(std::move(events));
    FTools.OnConfirmEx = [e](TAssistantTools*, const TAssistantConfirmInfo& info) { return e->ConfirmEx(info); };
    FTools.OnConfirm = [e](TAssistantTools*, const std::string& t, const std::string& d) { return e->Confirm(t, d); };
    FTools.OnLog = [e](TAssistantTools*, const std::string& m) { e->Log(m); };
    FTools.OnFileCreated = [e](TAssistantTools*, const std::string& f, bool open) { e->FileCreated(f, open); };
    FTools.OnTable = [e](TAssistantTools*, const std::string& title, const std::vector<std::string>& headers,
                         const std::vector<std::vector<std::string>>& rows) { e->Table(title, headers, rows); };
}

TRestServicesFile::TRestServicesFile(const std::filesystem::path& settingsFolder)
    : FFile(ServicesFileName(settingsFolder)) {}

std::vector<TSavedConnection> TRestServicesFile::Load() {
    std::vector<TSavedConnection> out;
    // Entries are returned by value and moved from, so each key problem text is moved rather than
    // copied.
    for (TRestServiceEntry& e : LoadRestServices(FFile))
        out.push_back({e.Name, e.URL, e.ApiKey, e.LastUser, std::move(e.ApiKeyProblem)});
    return out;
}

bool TRestServicesFile::Save(const TSavedConnection& entry, std::string& message, std::string& keyProblem) {
    // keyProblem is passed by address so the save can report why a key could not be protected
    // while the rest is still saved.
    return SaveRestService(FFile, TRestServiceEntry{entry.Name, entry.URL, entry.ApiKey, entry.LastUser, entry.ApiKeyProblem},
                           message, &keyProblem);
}

bool TRestServicesFile::Delete(const std::string& url, std::string& message) {
    return DeleteRestService(FFile, url, message);
}

std::string TRestServicesFile::NormalizeURL(const std::string& url) const { return NormalizeServiceURL(url); }

TSecretCodec UserSecretCodec(const std::filesystem::path& settingsFolder) {
    return TSecretCodec::Of(TSecretProtector::InFolder(settingsFolder));
}

}  // namespace quarvel
