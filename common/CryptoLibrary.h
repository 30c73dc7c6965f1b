#pragma once
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace quarvel {

// libcrypto's entry points that the program uses, loaded with the library on
// the first hash, random value, secret or signature instead of at the start:
// its some 21,000 relocations and the pages they write were the largest part
// of what the program's own libraries added to the start. Members carry
// OpenSSL's names. Raises std::runtime_error (a German sentence) when libcrypto
// cannot be loaded.
struct TCryptoLibrary {
    decltype(&::SHA256) SHA256;
    decltype(&::RAND_bytes) RAND_bytes;
    decltype(&::ERR_clear_error) ERR_clear_error;
    decltype(&::EVP_aes_256_gcm) EVP_aes_256_gcm;
    decltype(&::EVP_sha256) EVP_sha256;
    decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new;
    decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free;
    decltype(&::EVP_CIPHER_CTX_ctrl) EVP_CIPHER_CTX_ctrl;
    decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex;
    decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate;
    decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex;
    decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex;
    decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate;
    decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex;
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
    decltype(&::EVP_DigestVerifyInit) EVP_DigestVerifyInit;
    decltype(&::EVP_DigestVerifyUpdate) EVP_DigestVerifyUpdate;
    decltype(&::EVP_DigestVerifyFinal) EVP_DigestVerifyFinal;
    decltype(&::EVP_PKEY_free) EVP_PKEY_free;
    decltype(&::BIO_new_mem_buf) BIO_new_mem_buf;
    decltype(&::BIO_free) BIO_free;
    decltype(&::PEM_read_bio_PUBKEY) PEM_read_bio_PUBKEY;
};

const TCryptoLibrary& CryptoLibrary();

}  // namespace quarvel
