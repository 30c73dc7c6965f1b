#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/UpdatePackage.h"

namespace quarvel {

using TUpdateLogProc = std::function<void(const std::string& text)>;
// The announced length (0 or less when none was announced) and the bytes received.
using TPatchProgressProc = std::function<void(std::int64_t contentLength, std::int64_t readCount)>;

// Loads an update package into the download folder and starts it after its
// detached signature verified against the given public key. Download and
// StartInstaller block: the dialog runs them on a thread of their own, and the
// log and progress callbacks are called on that thread.
class TPatchDownload {
public:
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kReceiveTimeoutMs = 60000;  // without a byte, not for the whole transfer
    static constexpr int kProgressIntervalMs = 100;

    TPatchDownload(IUpdatePackage& package, std::filesystem::path folder, std::string publicKeyPem,
                   TUpdateLogProc log);

    // True with fileName the package in place and its signature beside it.
    // False with error the German reason, or with an empty error after Cancel.
    // The partial file never remains.
    bool Download(std::filesystem::path& fileName, std::string& error, const TPatchProgressProc& progress);
    // Verifies the package against its signature, then starts it.
    bool StartInstaller(const std::filesystem::path& fileName, std::string& error);

    void Cancel() { cancel_ = true; }  // any thread; a stalled transfer stops too
    bool Cancelled() const { return cancel_; }
    void ResetCancel() { cancel_ = false; }

    static std::filesystem::path SignatureFile(const std::filesystem::path& fileName);

private:
    void Log(const std::string& text) const;
    bool Transfer(std::filesystem::path& fileName, std::string& error, const TPatchProgressProc& progress);
    bool FetchSignature(std::string& signature, std::string& error);

    IUpdatePackage& package_;
    std::filesystem::path folder_;
    std::string publicKeyPem_;
    TUpdateLogProc log_;
    std::atomic<bool> cancel_{false};
};

}  // namespace quarvel
