#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/TextFile.h"
#include "platform/Base64.h"
#include "platform/SecretProtector.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;

TEST(Base64, EncodesAndDecodesStrictly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFB\xFF", "+/8="}};
    for (const auto& [clear, encoded] : cases) {
        EXPECT_EQ(Base64Encode(clear), encoded);
        std::string back;
        EXPECT_TRUE(Base64DecodeStrict(encoded, back)) << encoded;
        EXPECT_EQ(back, clear);
    }
    std::string out;
    EXPECT_TRUE(Base64DecodeStrict(" Zm9v\r\nYg==\t", out));
    EXPECT_EQ(out, "foob");
    for (const std::string bad : {"Zm9", "Zm9v!", "Zg=a", "Z===", "====", "Zg==Zg==", "Zm-v", "Zm9vYg=", "Zg==="}) {
        EXPECT_FALSE(Base64DecodeStrict(bad, out)) << bad;
        EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(Base64EncodeLines(std::string(60, 'a'), 76, "\r\n").find("\r\n"), 76u);
    EXPECT_EQ(Base64EncodeLines("abc", 76, "\r\n"), "YWJj");
}

TEST(SecretProtector, RoundTripWithAPrivateKeyFile) {
    fakes::TTempFolder temp;
    const auto folder = temp.Path() / "Quarvel3";
    const TSecretProtector protector = TSecretProtector::InFolder(folder);
    const std::string stored = protector.Protect("sk-geheim-ä");
    EXPECT_TRUE(TSecretProtector::IsProtected(stored));
    EXPECT_EQ(stored.find("geheim"), std::string::npos);
    EXPECT_NE(protector.Protect("sk-geheim-ä"), stored);  // a fresh nonce every time
    EXPECT_EQ(protector.Unprotect(stored), "sk-geheim-ä");
    EXPECT_EQ(protector.Protect(""), "");

    struct stat st{};
    ASSERT_EQ(::stat(protector.KeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second protector on the same folder reads with the same key.
    EXPECT_EQ(TSecretProtector::InFolder(folder).Unprotect(stored), "sk-geheim-ä");
}

TEST(SecretProtector, ClearValuesFromOlderFilesAreReadAsTheyAre) {
    fakes::TTempFolder temp;
    const TSecretProtector protector = TSecretProtector::InFolder(temp.Path());
    EXPECT_EQ(protector.Unprotect("alter-klartext"), "alter-klartext");
    EXPECT_EQ(protector.Unprotect(""), "");
}

TEST(SecretProtector, TamperedValuesAndForeignKeysFail) {
    fakes::TTempFolder a, b;
    const TSecretProtector protector = TSecretProtector::InFolder(a.Path());
    std::string stored = protector.Protect("wert");
    EXPECT_THROW(TSecretProtector::InFolder(b.Path()).Unprotect(stored), ESecretProtector);  // no key there
    TSecretProtector::InFolder(b.Path()).Protect("x");                                        // another key
    EXPECT_THROW(TSecretProtector::InFolder(b.Path()).Unprotect(stored), ESecretProtector);
    stored[stored.size() - 3] = stored[stored.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_THROW(protector.Unprotect(stored), ESecretProtector);
    EXPECT_THROW(protector.Unprotect(std::string(TSecretProtector::kPrefix) + "!!"), ESecretProtector);
    // A key file that other users can read is refused.
    ::chmod(protector.KeyFile().c_str(), 0644);
    EXPECT_THROW(protector.Protect("wert"), ESecretProtector);
    try {
        protector.Protect("wert");
    } catch (const EQuarvel& e) {
        EXPECT_STREQ(e.ClassName(), "ESecretProtector");
    }
}
