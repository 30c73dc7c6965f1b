/*
 * Checks how secrets are stored, in three groups. First, strict Base64 coding. Second,
 * TSecretProtector, which protects values with a key file kept in a given folder and refuses that
 * file, with German messages in ESecretProtector, when its mode, owner or kind is wrong or it
 * cannot be examined. Third, WriteSecret and ReadSecret, which put values into a TIniFile through
 * a TSecretCodec. The protector tests work on a real key file in a TTempFolder and change it
 * between calls to the same protector. The codec tests put TMarkingCodec in the protector's place,
 * so WriteSecret's choices can be checked without any key file.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "common/TextFile.h"
#include "common/Exception.h"
#include "platform/Base64.h"
#include "platform/IniFile.h"
#include "platform/SecretCodec.h"
#include "platform/SecretProtector.h"
#include "tests/fakes/TempFolder.h"
#include "tests/host/KeyFileStatFault.h"

using namespace quarvel;

// Each pair is checked both ways: encoding must give the exact padded text and strict decoding
// must give the bytes back. The lengths 1 to 4 cover two, one and no padding characters ("f" gives
// Zg==, "fo" gives Zm8=, "foo" gives Zm9v), and the last pair reaches the '+' and '/' characters.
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
    // Space, CR LF and tab around and between groups are skipped; only the Base64 characters and
    // their padding are judged.
    EXPECT_TRUE(Base64DecodeStrict(" Zm9v\r\nYg==\t", out));
    EXPECT_EQ(out, "foob");
    // Each input breaks one rule: a length that is not a multiple of four, a character outside the
    // alphabet ('!' or '-'), data after padding, too much padding, or a group after a padded one.
    // Because out still holds "foob" from the step before, the emptiness check shows that a failed
    // decode clears the output.
    for (const std::string bad : {"Zm9", "Zm9v!", "Zg=a", "Z===", "====", "Zg==Zg==", "Zm-v", "Zm9vYg=", "Zg==="}) {
        EXPECT_FALSE(Base64DecodeStrict(bad, out)) << bad;
        EXPECT_TRUE(out.empty());
    }
    // 60 bytes encode to 80 characters, so the first line break must come right after 76 of them.
    // "abc" gives only 4 characters, which is less than one line, so no break is added at all.
    EXPECT_EQ(Base64EncodeLines(std::string(60, 'a'), 76, "\r\n").find("\r\n"), 76u);
    EXPECT_EQ(Base64EncodeLines("abc", 76, "\r\n"), "YWJj");
}

TEST(SecretProtector, RoundTripWithAPrivateKeyFile) {
    fakes::TTempFolder temp;
    const auto folder = temp.Path() / "Quarvel3";
    const TSecretProtector protector = TSecretProtector::InFolder(folder);
    // The clear text includes a non-ASCII character, so multi-byte UTF-8 must survive the round
    // trip.
    const std::string stored = protector.Protect("sk-geheim-ä");
    EXPECT_TRUE(TSecretProtector::IsProtected(stored));
    EXPECT_EQ(stored.find("geheim"), std::string::npos);
    EXPECT_NE(protector.Protect("sk-geheim-ä"), stored);  // a fresh nonce every time
    EXPECT_EQ(protector.Unprotect(stored), "sk-geheim-ä");
    // An empty secret stays empty instead of becoming a protected value.
    EXPECT_EQ(protector.Protect(""), "");

    // The key file must be open to its owner only (0600), and the Quarvel3 folder, which did not
    // exist before the first Protect, must have been created as 0700.
    struct stat st{};
    ASSERT_EQ(::stat(protector.KeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second protector on the same folder reads with the same key.
    EXPECT_EQ(TSecretProtector::InFolder(folder).Unprotect(stored), "sk-geheim-ä");
}

// A value without the protection prefix is returned as stored, and no key file is needed to read
// it.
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
    // Changes one character three places from the end. Whether that breaks the Base64 or the
    // protected content, Unprotect must throw rather than return some other text.
    stored[stored.size() - 3] = stored[stored.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_THROW(protector.Unprotect(stored), ESecretProtector);
    // The prefix followed by text that is not Base64 is refused, not passed through as clear text.
    EXPECT_THROW(protector.Unprotect(std::string(TSecretProtector::kPrefix) + "!!"), ESecretProtector);
    // A key file that other users can read is refused.
    ::chmod(protector.KeyFile().c_str(), 0644);
    EXPECT_THROW(protector.Protect("wert"), ESecretProtector);
    try {
        protector.Protect("wert");
    } catch (const EQuarvel& e) {
        // ClassName reports the concrete exception type even when it is caught as the base
        // EQuarvel.
        EXPECT_STREQ(e.ClassName(), "ESecretProtector");
    }
}

namespace {

// Returns the message of the ESecretProtector that Protect throws, or an empty string when Protect
// succeeds, so whole messages can be compared.
std::string ProtectError(const TSecretProtector& protector) {
    try {
        protector.Protect("wert");
    } catch (const ESecretProtector& e) {
        return e.what();
    }
    return {};
}

}  // namespace

TEST(SecretProtector, ARefusedKeyFileNamesItsFaultAndItsMend) {
    fakes::TTempFolder temp;
    const TSecretProtector protector = TSecretProtector::InFolder(temp.Path());
    protector.Protect("x");
    const std::string file = protector.KeyFile().string();
    ::chmod(file.c_str(), 0644);
    // The message names the file, the mode as found in octal, and the chmod command that makes it
    // usable again. The 640 check below shows that the mode is reported as found, not as a fixed
    // text.
    EXPECT_EQ(ProtectError(protector), "Schlüsseldatei " + file +
                                           " ist für andere Benutzer zugänglich (Rechte 644) und wird nicht verwendet. "
                                           "Abhilfe: „chmod 600 " + file + "“ ausführen und Quarvel3 neu starten.");
    ::chmod(file.c_str(), 0640);
    EXPECT_NE(ProtectError(protector).find("(Rechte 640)"), std::string::npos);

    // Another owner (only root can hand the file over, so only then is it tried).
    if (::geteuid() == 0) {
        ::chmod(file.c_str(), 0600);
        // Any owner other than the running root user will do here; passing -1 as the group leaves
        // the group unchanged.
        ASSERT_EQ(::chown(file.c_str(), 4711, static_cast<gid_t>(-1)), 0);
        const std::string owner = ProtectError(protector);
        EXPECT_NE(owner.find("gehört nicht diesem Benutzer"), std::string::npos) << owner;
        // The remedy names root because root runs the test and is the user the file should belong
        // to.
        EXPECT_NE(owner.find("„chown root " + file + "“"), std::string::npos) << owner;
        // Hands the file back to root so that the link, directory and FIFO steps start from a
        // usable key file.
        ASSERT_EQ(::chown(file.c_str(), 0, static_cast<gid_t>(-1)), 0);
    }

    // A link in its place is not followed, whatever it points at.
    ::chmod(file.c_str(), 0600);
    // The real key is moved aside and a symbolic link to it takes its place. The link is refused
    // even though its target is a good key file.
    std::filesystem::rename(file, temp.Path() / "echt.bin");
    std::filesystem::create_symlink(temp.Path() / "echt.bin", file);
    EXPECT_NE(ProtectError(protector).find("ist ein symbolischer Verweis"), std::string::npos) << ProtectError(protector);
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_NE(ProtectError(protector).find("ist keine gewöhnliche Datei"), std::string::npos) << ProtectError(protector);
    // A named pipe that nobody writes is refused at once, not waited on.
    std::filesystem::remove(file);
    // ASSERT, because the FIFO checks below mean nothing if the FIFO could not be created.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_NE(ProtectError(protector).find("ist keine gewöhnliche Datei"), std::string::npos) << ProtectError(protector);
}

TEST(SecretProtector, AKeyFileThatCannotBeExaminedIsNeitherBlamedNorGivenUp) {
    fakes::TTempFolder temp;
    const TSecretProtector protector = TSecretProtector::InFolder(temp.Path());
    const std::string stored = protector.Protect("sk-bleibt");
    const std::string file = protector.KeyFile().string();
    std::string readError;
    {
        // A passing fault of the disk: the file is fine, only asking about it failed.
        fakes::TFstatFault fault(std::string(TSecretProtector::kKeyFileName), EIO);
        try {
            protector.Unprotect(stored);
        } catch (const ESecretProtector& e) {
            readError = e.what();
        }
        // Protect and Unprotect examine the key file the same way, so one failure gives one
        // identical message.
        EXPECT_EQ(ProtectError(protector), readError);
    }
    EXPECT_NE(readError.find("Schlüsseldatei " + file + " konnte nicht geprüft werden: "), std::string::npos) << readError;
    EXPECT_NE(readError.find("Die gespeicherten Schlüssel bleiben erhalten"), std::string::npos) << readError;
    // No advice that would throw the keys away.
    for (const char* ruin : {"entfernen", "neu einzugeben", "keine gewöhnliche Datei", "chmod", "chown"})
        EXPECT_EQ(readError.find(ruin), std::string::npos) << ruin << ": " << readError;
    // Once the fault is gone, the file still exists and still unprotects the value, so the failed
    // examination changed nothing on disk.
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(protector.Unprotect(stored), "sk-bleibt");
}

namespace {

// Stands in for the protector: marks values, refuses "ENC:kaputt" and, when
// asked to, every new value.
struct TMarkingCodec {
    // When set, the protecting function throws, which stands for a key file that cannot protect
    // new values.
    bool RefuseNew = false;
    // The lambdas capture this, so RefuseNew is read at each call and the codec must not outlive
    // its TMarkingCodec.
    TSecretCodec Codec() {
        return TSecretCodec{[this](std::string_view clear) {
                                if (RefuseNew) throw EQuarvel("Schlüsseldatei unbrauchbar");
                                return "ENC:" + std::string(clear);
                            },
                            [](std::string_view stored) {
                                if (stored == "ENC:kaputt") throw EQuarvel("passt nicht");
                                return stored.starts_with("ENC:") ? std::string(stored.substr(4)) : std::string(stored);
                            }};
    }
};

}  // namespace

TEST(SecretCodec, AStoredSecretStaysUntilANewOneIsStored) {
    struct TCase {
        const char* What;
        const char* Stored;        // nullptr: no such key
        const char* Clear;
        // True when the stored value could not be read at load time, so an empty Clear may only
        // mean the field was never filled.
        bool UnreadableWhenLoaded;
        bool RefuseNew;
        TEmptySecret Empty;
        const char* After;         // nullptr: no such key
        bool Problem;
    };
    // Example row "unreadable now, nobody typed": ENC:kaputt cannot be decoded and Clear is empty,
    // so the stored text is kept even under Remove. Only a non-empty Clear replaces an unreadable
    // value.
    const TCase cases[] = {
        {"a new value is protected", "ENC:alt", "neu", false, false, TEmptySecret::Write, "ENC:neu", false},
        {"a new value over an unreadable one", "ENC:kaputt", "neu", true, false, TEmptySecret::Write, "ENC:neu", false},
        {"emptied readable value", "ENC:alt", "", false, false, TEmptySecret::Write, "", false},
        {"emptied readable value, removed", "ENC:alt", "", false, false, TEmptySecret::Remove, nullptr, false},
        {"first empty value", nullptr, "", false, false, TEmptySecret::Write, "", false},
        {"unreadable now, nobody typed", "ENC:kaputt", "", false, false, TEmptySecret::Write, "ENC:kaputt", false},
        {"unreadable now, would be removed", "ENC:kaputt", "", false, false, TEmptySecret::Remove, "ENC:kaputt", false},
        // The key file was mended meanwhile: the field is still empty only because it could not be read.
        {"unreadable when loaded", "ENC:alt", "", true, false, TEmptySecret::Write, "ENC:alt", false},
        {"cannot be protected", "ENC:alt", "neu", false, true, TEmptySecret::Write, "ENC:alt", true},
        {"cannot be protected, nothing stored", nullptr, "neu", false, true, TEmptySecret::Write, nullptr, true},
    };
    for (const TCase& c : cases) {
        TIniFile ini;
        // A second key in the same section must survive every write, so WriteSecret may touch only
        // ApiKey.
        ini.WriteString("Claude", "Modell", "m");
        if (c.Stored) ini.WriteString("Claude", "ApiKey", c.Stored);
        TMarkingCodec codec{c.RefuseNew};
        const std::string problem =
            WriteSecret(ini, "Claude", "ApiKey", c.Clear, c.UnreadableWhenLoaded, codec.Codec(), c.Empty);
        EXPECT_EQ(ini.ValueExists("Claude", "ApiKey"), c.After != nullptr) << c.What;
        if (c.After) {
            EXPECT_EQ(ini.ReadString("Claude", "ApiKey"), c.After) << c.What;
        }
        // A refused Protect is reported through the returned text, not thrown, and the stored
        // value (or its absence) is left as it was.
        EXPECT_EQ(problem.empty(), !c.Problem) << c.What << ": " << problem;
        EXPECT_EQ(ini.ReadString("Claude", "Modell"), "m") << c.What;
    }

    // ReadSecret turns a decode failure into an empty Value plus a Problem, passes a clear value
    // through, and treats a missing key as no problem.
    TIniFile ini = TIniFile::Parse("[Worker]\nApiKey=ENC:kaputt\nKlar=alt\nGut=ENC:wk\n");
    TMarkingCodec codec;
    const TSecretRead broken = ReadSecret(ini, "Worker", "ApiKey", codec.Codec());
    EXPECT_EQ(broken.Value, "");
    EXPECT_EQ(broken.Problem, "passt nicht");
    EXPECT_EQ(ReadSecret(ini, "Worker", "Klar", codec.Codec()).Value, "alt");
    EXPECT_EQ(ReadSecret(ini, "Worker", "Gut", codec.Codec()).Value, "wk");
    EXPECT_TRUE(ReadSecret(ini, "Worker", "Fehlt", codec.Codec()).Problem.empty());
}
