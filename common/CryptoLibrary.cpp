/*
 * Opens libcrypto at run time and fills a TCryptoLibrary with its entry points through
 * OpenSharedLibrary and ResolveSymbol, one call per member under OpenSSL's own name. CryptoLibrary
 * hands out the table built by LoadedOnce with Load, so callers use the pointers in it instead of
 * linking to the symbols.
 */
#include "common/CryptoLibrary.h"

#include "common/SharedLibrary.h"

namespace quarvel {

namespace {

// Ties the headers that give the pointer types to the soname opened at run time: a build against
// another major version stops here instead of calling entry points whose signatures may differ.
static_assert(OPENSSL_VERSION_MAJOR == 3, "built against OpenSSL 3, whose libcrypto is libcrypto.so.3");
constexpr const char* kSoname = "libcrypto.so.3";

TCryptoLibrary Load() {
    void* library = OpenSharedLibrary(kSoname);
    // Starts every pointer as null; a member added to TCryptoLibrary needs its own ResolveSymbol
    // line below, or it stays null.
    TCryptoLibrary api{};
    ResolveSymbol(library, kSoname, "SHA256", api.SHA256);
    ResolveSymbol(library, kSoname, "RAND_bytes", api.RAND_bytes);
    ResolveSymbol(library, kSoname, "ERR_clear_error", api.ERR_clear_error);
    ResolveSymbol(library, kSoname, "EVP_aes_256_gcm", api.EVP_aes_256_gcm);
    ResolveSymbol(library, kSoname, "EVP_sha256", api.EVP_sha256);
    ResolveSymbol(library, kSoname, "EVP_CIPHER_CTX_new", api.EVP_CIPHER_CTX_new);
    ResolveSymbol(library, kSoname, "EVP_CIPHER_CTX_free", api.EVP_CIPHER_CTX_free);
    ResolveSymbol(library, kSoname, "EVP_CIPHER_CTX_ctrl", api.EVP_CIPHER_CTX_ctrl);
    ResolveSymbol(library, kSoname, "EVP_EncryptInit_ex", api.EVP_EncryptInit_ex);
    ResolveSymbol(library, kSoname, "EVP_EncryptUpdate", api.EVP_EncryptUpdate);
    ResolveSymbol(library, kSoname, "EVP_EncryptFinal_ex", api.EVP_EncryptFinal_ex);
    ResolveSymbol(library, kSoname, "EVP_DecryptInit_ex", api.EVP_DecryptInit_ex);
    ResolveSymbol(library, kSoname, "EVP_DecryptUpdate", api.EVP_DecryptUpdate);
    ResolveSymbol(library, kSoname, "EVP_DecryptFinal_ex", api.EVP_DecryptFinal_ex);
    ResolveSymbol(library, kSoname, "EVP_MD_CTX_new", api.EVP_MD_CTX_new);
    ResolveSymbol(library, kSoname, "EVP_MD_CTX_free", api.EVP_MD_CTX_free);
    ResolveSymbol(library, kSoname, "EVP_DigestVerifyInit", api.EVP_DigestVerifyInit);
    ResolveSymbol(library, kSoname, "EVP_DigestVerifyUpdate", api.EVP_DigestVerifyUpdate);
    ResolveSymbol(library, kSoname, "EVP_DigestVerifyFinal", api.EVP_DigestVerifyFinal);
    ResolveSymbol(library, kSoname, "EVP_PKEY_free", api.EVP_PKEY_free);
    ResolveSymbol(library, kSoname, "BIO_new_mem_buf", api.BIO_new_mem_buf);
    ResolveSymbol(library, kSoname, "BIO_free", api.BIO_free);
    ResolveSymbol(library, kSoname, "PEM_read_bio_PUBKEY", api.PEM_read_bio_PUBKEY);
    return api;
}

}  // namespace

const TCryptoLibrary& CryptoLibrary() { return LoadedOnce<TCryptoLibrary, Load>(); }

}  // namespace quarvel
