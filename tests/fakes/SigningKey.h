#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include <openssl/evp.h>

namespace quarvel::fakes {

// A signing key pair made for one test: packages are signed with its private
// half, the program under test gets only the public half.
class TSigningKey {
public:
    TSigningKey();
    std::string PublicPem() const;
    std::string Sign(const std::string& bytes) const;  // SHA-256, DER signature

private:
    struct TFree {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    std::unique_ptr<EVP_PKEY, TFree> key_;
};

// A file that passes the Windows installer's shape check: "MZ" and size bytes.
std::string FakeInstaller(std::size_t size);

}  // namespace quarvel::fakes
