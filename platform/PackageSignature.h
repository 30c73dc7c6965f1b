#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace quarvel {

// Checks a detached signature over a file's bytes: SHA-256 with the public key
// in PEM form (EC or RSA), the signature in the form "openssl dgst -sha256
// -sign" writes. The file is read in pieces, so a large package is never held
// in memory. False with a German reason.
bool VerifyFileSignature(const std::filesystem::path& file, std::string_view signature,
                         std::string_view publicKeyPem, std::string& reason);

}  // namespace quarvel
