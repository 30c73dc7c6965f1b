/*
 * Downloads an update package into folder_ as "<name>.part", checks the HTTP status and the
 * package's validity, then fetches its detached signature into memory. Only after both succeed are
 * any old installer and signature removed, the part file renamed into place and the signature
 * written beside it. StartInstaller checks that signature before starting, and deletes both files
 * when the check fails. cancel_ is every request's abort flag and is checked after each transfer,
 * so a cancel ends with false and an empty error.
 */
#include "platform/PatchDownload.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "common/FileIo.h"
#include "common/HttpClient.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "platform/BuildSettings.h"
#include "platform/PackageSignature.h"

namespace quarvel {

namespace fs = std::filesystem;

namespace {

// Upper bound for a signature body; FetchSignature aborts any body that grows past it.
constexpr std::size_t kMaxSignatureBytes = 16384;

std::string Unreachable(const std::string& message) {
    return "Der Update-Server ist nicht erreichbar: " + message +
           "\r\nPrüfe die Internetverbindung; auch ein Virenscanner oder eine Firewall kann den Download verhindern.";
}

// Removes a file (never a folder); a missing file is no error.
bool RemoveFile(const fs::path& file, int& err) {
    // unlink fails on a folder, so a folder with the file's name is reported instead of being
    // removed.
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) return true;
    err = errno;
    return false;
}

THttpRequest DownloadRequest(const std::string& url, const std::atomic<bool>& cancel) {
    THttpRequest request;
    request.Url = url;
    request.UserAgent = std::string("Quarvel3/") + BuildVersion() + " (Linux)";
    request.ConnectTimeoutMs = TPatchDownload::kConnectTimeoutMs;
    request.ReceiveTimeoutMs = TPatchDownload::kReceiveTimeoutMs;
    // The request keeps a pointer to the flag, so Cancel on another thread stops a running or
    // stalled transfer.
    request.Abort = &cancel;
    request.FollowHttpsRedirects = true;
    request.BinaryAnswer = true;
    // 4 << 30 is 4 GiB. The body goes to OnBody, not into memory.
    request.MaxAnswerBytes = std::size_t(4) << 30;  // an installer, streamed to disk
    return request;
}

}  // namespace

TPatchDownload::TPatchDownload(IUpdatePackage& package, fs::path folder, std::string publicKeyPem, TUpdateLogProc log)
    : package_(package), folder_(std::move(folder)), publicKeyPem_(std::move(publicKeyPem)), log_(std::move(log)) {}

fs::path TPatchDownload::SignatureFile(const fs::path& fileName) { return fileName.string() + ".sig"; }

void TPatchDownload::Log(const std::string& text) const {
    if (log_) log_(text);
}

bool TPatchDownload::Download(fs::path& fileName, std::string& error, const TPatchProgressProc& progress) {
    error.clear();
    fileName.clear();
    // Without a package nothing is sent anywhere.
    if (package_.Url().empty()) {
        error = package_.Unavailable();
        return false;
    }
    const bool ok = Transfer(fileName, error, progress);
    // Transfer sets fileName before anything can fail, so a non-empty name is enough to find the
    // part file.
    if (!ok && !fileName.empty()) ::unlink((fileName.string() + ".part").c_str());  // errors ignored
    return ok;
}

bool TPatchDownload::Transfer(fs::path& fileName, std::string& error, const TPatchProgressProc& progress) {
    // Set first so that Download can remove the part file whatever fails below.
    fileName = folder_ / package_.FileName();
    const fs::path part = fileName.string() + ".part";
    std::error_code ec;
    fs::create_directories(folder_, ec);
    int err = 0;
    // A stale part file is removed, and a failure to do so becomes an error_code, so one message
    // covers both the folder and the removal.
    if (!ec && !RemoveFile(part, err)) ec = std::error_code(err, std::generic_category());
    if (ec) {
        error = "Der Ordner für den Download konnte nicht angelegt werden: " + folder_.string() + "\r\n" + ec.message();
        return false;
    }
    const std::string url = package_.Url();
    Log("Lade Patch " + UrlForDisplay(url) + " nach " + fileName.string());

    // O_TRUNC and mode 0600: the part file starts empty and only the owner can read it.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "Der Patch konnte nicht gespeichert werden: " + part.string() + ": " + std::strerror(errno);
        return false;
    }
    int writeErr = 0;
    THttpRequest request = DownloadRequest(url, cancel_);
    // Returning false stops the transfer. errno is saved at once so the catch below can tell a
    // disk error from a network one.
    request.OnBody = [fd, &writeErr](std::string_view piece) {
        if (WriteAllToFd(fd, piece)) return true;
        writeErr = errno;
        return false;
    };
    using Clock = std::chrono::steady_clock;
    // The epoch time point makes the first difference exceed the interval. After that, calls less
    // than 100 ms after the last report are dropped; for example, callbacks at 0, 40, 90 and 130
    // ms report at 0 and 130.
    Clock::time_point lastUpdate{};  // the first callback reports at once
    request.OnProgress = [&](std::int64_t total, std::int64_t received) {
        const auto now = Clock::now();
        if (!progress || now - lastUpdate < std::chrono::milliseconds(kProgressIntervalMs)) return;
        lastUpdate = now;
        progress(total, received);
    };
    int status = 0;
    try {
        // A throw is read as a cancel, a failed write (writeErr set) or an unreachable server, in
        // that order of precedence.
        status = HttpExecute(request).Status;
    } catch (const std::exception& e) {
        if (!cancel_) error = writeErr ? "Der Patch konnte nicht gespeichert werden: " + part.string() + ": " +
                                             std::strerror(writeErr)
                                       : Unreachable(e.what());
    }
    // The descriptor is closed on every path. Its error counts only when nothing earlier went
    // wrong.
    if (::close(fd) != 0 && error.empty() && !cancel_)
        error = "Der Patch konnte nicht gespeichert werden: " + part.string() + ": " + std::strerror(errno);
    // A cancel overrides any error found so far.
    if (cancel_) {
        Log("Download des Patches abgebrochen.");
        error.clear();
        return false;
    }
    if (!error.empty()) return false;
    if (status == 404) {
        error = "Der Patch ist auf dem Update-Server nicht verfügbar. Bitte wende dich an deinen Administrator oder an "
                "Kalvor Software.";
        return false;
    }
    if (status != 200) {
        error = fmt::format("Der Update-Server antwortet mit HTTP {}.", status);
        return false;
    }
    // The size is used only if ec shows file_size succeeded.
    const std::int64_t size = static_cast<std::int64_t>(fs::file_size(part, ec));
    if (ec || !package_.IsValidPackage(part, size)) {
        error = "Der Update-Server hat keinen gültigen Installer geliefert.";
        return false;
    }
    // The signature is fetched only once the package itself has passed the checks.
    std::string signature;
    if (!FetchSignature(signature, error)) {
        if (cancel_) {
            Log("Download des Patches abgebrochen.");
            error.clear();
        }
        return false;
    }
    try {
        const fs::path signatureFile = SignatureFile(fileName);
        // Both old files go before the rename, the old signature first, so no old signature is
        // left beside a new installer.
        if (!RemoveFile(signatureFile, err) || !RemoveFile(fileName, err))
            throw std::runtime_error(std::strerror(err));
        if (std::rename(part.c_str(), fileName.c_str()) != 0) throw std::runtime_error(std::strerror(errno));
        // The signature is written last, after the installer is in place under its final name.
        WriteFileAtomic(signatureFile, signature);
    } catch (const std::exception& e) {
        error = "Der Installer konnte nicht abgelegt werden (läuft er noch?): " + fileName.string() + "\r\n" + e.what();
        return false;
    }
    Log(fmt::format("Patch heruntergeladen: {} ({} Bytes)", fileName.string(), FormatGermanNumber(double(size), 0)));
    return true;
}

bool TPatchDownload::FetchSignature(std::string& signature, std::string& error) {
    // Uses the same request settings and cancel flag as the package, but a different URL.
    THttpRequest request = DownloadRequest(package_.SignatureUrl(), cancel_);
    bool tooLarge = false;
    request.OnBody = [&](std::string_view piece) {
        // For example, 16000 bytes held plus a 500-byte piece gives 16500, which is over 16384, so
        // the transfer stops.
        if (signature.size() + piece.size() > kMaxSignatureBytes) {
            tooLarge = true;
            return false;
        }
        signature.append(piece);
        return true;
    };
    int status = 0;
    try {
        status = HttpExecute(request).Status;
    } catch (const std::exception& e) {
        if (cancel_) return false;
        // tooLarge tells our own refusal apart from a failed connection.
        error = tooLarge ? std::string("Der Update-Server hat keine gültige Signatur zum Installer geliefert.")
                         : Unreachable(e.what());
        return false;
    }
    if (cancel_) return false;
    if (status != 200) {
        error = fmt::format("Der Update-Server hat keine Signatur zum Installer geliefert (HTTP {}).", status);
        return false;
    }
    if (signature.empty()) {
        error = "Der Update-Server hat keine gültige Signatur zum Installer geliefert.";
        return false;
    }
    return true;
}

bool TPatchDownload::StartInstaller(const fs::path& fileName, std::string& error) {
    error.clear();
    std::string reason;
    std::string signature;
    try {
        signature = ReadFileBytes(SignatureFile(fileName));
    } catch (const std::exception& e) {
        reason = e.what();
    }
    // A non-empty reason means reading the signature failed, so the verification is skipped.
    if (!reason.empty() || !VerifyFileSignature(fileName, signature, publicKeyPem_, reason)) {
        error = "Der Installer ist nicht gültig signiert und wird nicht gestartet: " + reason;
        // What failed the check must not be started by a later attempt either.
        ::unlink(fileName.c_str());
        ::unlink(SignatureFile(fileName).c_str());
        return false;
    }
    const std::string parameters = package_.StartParameters();
    Log("Starte Patch-Installer: " + fileName.string() + " " + parameters);
    // Starting is left to the package, and its error reaches the caller.
    return package_.Start(fileName, parameters, error);
}

}  // namespace quarvel
