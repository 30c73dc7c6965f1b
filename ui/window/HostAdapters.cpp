/*
 * Adapters that let the window reach host services through its own types. The connection forwards
 * its Connect call to the bridge. The services file converts between TSavedConnection and
 * TRestServiceEntry field by field and hands each call to the REST service functions with its file
 * name. UserSecretCodec wraps a protector for the settings folder in a pair of encode and decode
 * functions.
 */
#include "ui/window/HostAdapters.h"

#include "host/RestServices.h"
#include "platform/SecretProtector.h"

namespace quarvel {

void TKYBridgeConnection::Connect(const std::string& url, const std::string& apiKey, const std::string& user,
                                  const std::string& password, const std::string& serviceName) {
    FBridge.Connect(url, apiKey, user, password, serviceName);
}

TRestServicesFile::TRestServicesFile(const std::filesystem::path& settingsFolder)
    : FFile(ServicesFileName(settingsFolder)) {}

std::vector<TSavedConnection> TRestServicesFile::Load() {
    std::vector<TSavedConnection> out;
    // The fields map in the order Name, URL, ApiKey, LastUser, both here and in Save.
    for (const TRestServiceEntry& e : LoadRestServices(FFile)) out.push_back({e.Name, e.URL, e.ApiKey, e.LastUser});
    return out;
}

bool TRestServicesFile::Save(const TSavedConnection& entry, std::string& message) {
    return SaveRestService(FFile, TRestServiceEntry{entry.Name, entry.URL, entry.ApiKey, entry.LastUser}, message);
}

// Entries are removed by URL, not by name.
bool TRestServicesFile::Delete(const std::string& url, std::string& message) {
    return DeleteRestService(FFile, url, message);
}

std::string TRestServicesFile::NormalizeURL(const std::string& url) const { return NormalizeServiceURL(url); }

TSecretCodec UserSecretCodec(const std::filesystem::path& settingsFolder) {
    const TSecretProtector protector = TSecretProtector::InFolder(settingsFolder);
    // Each lambda holds its own copy of the protector, so the codec still works after this
    // function returns.
    return TSecretCodec{[protector](std::string_view clear) { return protector.Protect(clear); },
                        [protector](std::string_view stored) { return protector.Unprotect(stored); }};
}

}  // namespace quarvel
