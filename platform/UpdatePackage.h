#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quarvel {

// What differs between platforms in obtaining and starting a newer version:
// the package's file name and address, what a valid package looks like, and
// how it is started. Everything else of the update offer is the same on all.
class IUpdatePackage {
public:
    virtual ~IUpdatePackage() = default;
    // The package's name in the download folder.
    virtual std::string FileName() const = 0;
    // The https address of the package; empty when this platform has none.
    virtual std::string Url() const = 0;
    // The detached signature over the package's bytes.
    virtual std::string SignatureUrl() const { return Url() + ".sig"; }
    // Why there is no package (shown instead of downloading when Url() is empty).
    virtual std::string Unavailable() const { return {}; }
    // The downloaded bytes look like a package of this kind (the signature is
    // checked separately, before starting).
    virtual bool IsValidPackage(const std::filesystem::path& file, std::int64_t size) const = 0;
    // The command-line parameters the package is started with.
    virtual std::string StartParameters() const { return {}; }
    // Starts the verified package; false with a German reason.
    virtual bool Start(const std::filesystem::path& file, const std::string& parameters, std::string& error) = 0;
};

// Linux: a newer version comes from the software distribution or the
// administrator, so there is nothing to download.
class TNoUpdatePackage : public IUpdatePackage {
public:
    std::string FileName() const override { return {}; }
    std::string Url() const override { return {}; }
    std::string Unavailable() const override;
    bool IsValidPackage(const std::filesystem::path&, std::int64_t) const override { return false; }
    bool Start(const std::filesystem::path&, const std::string&, std::string& error) override;
};

// Starts a program file with parameters in a working folder; false with a
// German reason. The installer policy's way to the desktop's program start.
using TInstallerLauncher = std::function<bool(const std::filesystem::path& file, const std::string& parameters,
                                              const std::filesystem::path& workingFolder, std::string& error)>;

// The Windows patch installer "Quarvel3_64.exe" from the maker's download
// server, started with "-d" and the program's folder.
class TWindowsInstallerPackage : public IUpdatePackage {
public:
    static constexpr const char* kPath = "/download/software/vexoobjects/patches/Quarvel3_64.exe";
    // An empty url means the maker's server; tests pass a loopback address.
    explicit TWindowsInstallerPackage(std::string url = {}, TInstallerLauncher launcher = {});
    std::string FileName() const override { return "Quarvel3_64.exe"; }
    std::string Url() const override { return url_; }
    // At least 1024 bytes that begin with "MZ", the mark of a Windows executable.
    bool IsValidPackage(const std::filesystem::path& file, std::int64_t size) const override;
    std::string StartParameters() const override;
    bool Start(const std::filesystem::path& file, const std::string& parameters, std::string& error) override;

private:
    std::string url_;
    TInstallerLauncher launcher_;
};

// The file's first two bytes are "MZ"; any error gives false.
bool IsExeFile(const std::filesystem::path& file);

// The policy of the platform the program runs on.
std::unique_ptr<IUpdatePackage> DefaultUpdatePackage();

}  // namespace quarvel
