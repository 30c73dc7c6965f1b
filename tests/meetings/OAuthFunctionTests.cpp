// The pure pieces of the browser sign-in and the meeting clients, as tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "meetings/LocalDateTime.h"
#include "meetings/MeetingTimeZone.h"
#include "meetings/OAuthDesktop.h"
#include "meetings/TeamsMeetingClient.h"
#include "meetings/ZoomMeetingClient.h"
#include "common/TextFile.h"
#include "common/Utf8.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;

// The percent-encoding keeps only letters, digits and "-._~" as they are; every other byte,
// multi-byte UTF-8 included, becomes an uppercase %XX escape per byte.
TEST(OAuthFunctions, Encodings) {
    EXPECT_EQ(UrlEncode("a b&\xC3\xBC"), "a%20b%26%C3%BC");
    EXPECT_EQ(UrlEncode("AZaz09-._~/+="), "AZaz09-._~%2F%2B%3D");
    // Tracing the two bytes FB FF as six-bit groups gives 62, 63 and 60 (the last padded with zero
    // bits), which print as "-", "_" and "8": the URL-safe alphabet, with no "=" padding.
    EXPECT_EQ(Base64UrlEncode("\xFB\xFF"), "-_8");
    EXPECT_EQ(Base64UrlDecode("-_8"), "\xFB\xFF");
    EXPECT_EQ(Base64UrlEncode(""), "");
    // Sixteen bytes leave one byte over after five full groups of three, so this round trip checks
    // that decoding accepts an unpadded tail.
    EXPECT_EQ(Base64UrlDecode(Base64UrlEncode("any carnal pleas")), "any carnal pleas");
    // An existing entity is escaped again ("&amp;" becomes "&amp;amp;"), so the input is always
    // treated as plain text.
    EXPECT_EQ(HtmlEscape("<a href=\"x\">&amp;</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;");
}

TEST(OAuthFunctions, PkceValues) {
    // RFC 7636, appendix B.
    EXPECT_EQ(CodeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const auto urlSafe = [](const std::string& s) {
        return s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
    };
    const std::string a = NewCodeVerifier(), b = NewCodeVerifier();
    EXPECT_EQ(a.size(), 43u);
    // Two verifiers from the default random source must differ; an accidental match is negligibly
    // unlikely.
    EXPECT_NE(a, b);
    EXPECT_TRUE(urlSafe(a)) << a;
    EXPECT_EQ(CodeChallengeS256(a).size(), 43u);
    EXPECT_TRUE(urlSafe(CodeChallengeS256(a)));
}

TEST(OAuthFunctions, AFailingGeneratorStopsTheSignInInsteadOfFallingBack) {
    SetRandomSource([](unsigned char*, std::size_t) { return false; });
    EXPECT_THROW(NewCodeVerifier(), EOAuthDesktop);
    EXPECT_THROW(RandomBytes(16), EOAuthDesktop);
    SetRandomSource(nullptr);
    EXPECT_EQ(RandomBytes(16).size(), 16u);
}

TEST(OAuthFunctions, IsoDateParsing) {
    struct Case {
        const char* text;
        bool ok;
        TLocalDateTime value;
    } cases[] = {
        {"2026-03-04", true, {2026, 3, 4, 0, 0, 0}},
        {"2026-03-04T09:15", true, {2026, 3, 4, 9, 15, 0}},
        {"2026-03-04T09:15:30", true, {2026, 3, 4, 9, 15, 30}},
        {" 2026-03-04T09:15:30.000 ", true, {2026, 3, 4, 9, 15, 30}},
        {"2026/03/04", true, {2026, 3, 4, 0, 0, 0}},  // separators are not checked
        {"2024-02-29", true, {2024, 2, 29, 0, 0, 0}},
        {"1899-12-31", false, {}},
        {"2026-13-01", false, {}},
        {"2026-02-30", false, {}},
        {"2026-03-04T24:00", false, {}},
        {"2026-03-0x", false, {}},
        {"2026-03", false, {}},
        {"", false, {}},
        // A zone names an instant: the host's local time of it (Berlin here),
        // summer time included.
        {"2026-03-04T08:15:00Z", true, {2026, 3, 4, 9, 15, 0}},
        {"2026-03-04T08:15:00.250z", true, {2026, 3, 4, 9, 15, 0}},
        {"2026-03-04T09:15:00+01:00", true, {2026, 3, 4, 9, 15, 0}},
        {"2026-03-04T03:15:00-0500", true, {2026, 3, 4, 9, 15, 0}},
        {"2026-03-04T12:45+05:30", true, {2026, 3, 4, 8, 15, 0}},
        {"2026-03-04T09:15:00-05", true, {2026, 3, 4, 15, 15, 0}},
        {"2026-07-01T08:00:00Z", true, {2026, 7, 1, 10, 0, 0}},
        {"2026-03-29T00:59:59Z", true, {2026, 3, 29, 1, 59, 59}},  // the last second of winter time
        {"2026-03-29T01:00:00Z", true, {2026, 3, 29, 3, 0, 0}},
        {"2026-12-31T23:30:00Z", true, {2027, 1, 1, 0, 30, 0}},
        // What is no zone, or no time before it, is refused rather than guessed.
        {"2026-03-04T09:15:00+25:00", false, {}},
        {"2026-03-04T09:15:00+01:0x", false, {}},
        {"2026-03-04Z", false, {}},
        {"2026-03-04T09:15Z:00", false, {}},
        {"2026-03-04T09:15:00 Z+01:00", false, {}},
    };
    // Every zoned case below expects Berlin local time: one hour ahead of UTC in winter and two in
    // summer.
    const fakes::TScopedEnv berlin("TZ", "Europe/Berlin");
    for (const auto& c : cases) {
        TLocalDateTime v;
        // The value is compared only on success, because what a failed parse leaves in v is not
        // checked.
        EXPECT_EQ(TryParseIsoDateTime(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    TLocalDateTime v;
    std::string error;
    // The boolean picks the label of the message: true names the start ("Beginn"), false the end
    // ("Ende"), and the refused text is quoted in full.
    EXPECT_FALSE(ParseAppointmentTime("2026-03-04T09:15:00+99:00", true, v, error));
    EXPECT_EQ(error, "Ungültiger Beginn \"2026-03-04T09:15:00+99:00\".");
    EXPECT_FALSE(ParseAppointmentTime("morgen", false, v, error));
    EXPECT_EQ(error, "Ungültiges Ende \"morgen\".");
    // Single-digit minutes are zero-padded, and seconds are always written even when zero.
    EXPECT_EQ(FormatLocalIso({2026, 3, 4, 9, 5, 0}), "2026-03-04T09:05:00");
}

TEST(OAuthFunctions, TimeOutTextCountsWholeMinutes) {
    EXPECT_EQ(SignInTimeoutText("Zoom", 300), "Die Anmeldung bei Zoom wurde nicht innerhalb von 5 Minuten abgeschlossen.");
    // 90 seconds give 1, not 2: the seconds are divided down to whole minutes with the remainder
    // dropped, and the plural wording does not change.
    EXPECT_EQ(SignInTimeoutText("Microsoft", 90),
              "Die Anmeldung bei Microsoft wurde nicht innerhalb von 1 Minuten abgeschlossen.");
}

TEST(OAuthFunctions, ClientIdRules) {
    struct Case {
        const char* text;
        bool guid;
        bool zoom;
    } cases[] = {
        {"8c3b1f6e-2d4a-4c1b-9e7f-0a5d3c2b1e4f", true, true},
        {" 8C3B1F6E-2D4A-4C1B-9E7F-0A5D3C2B1E4F ", true, true},
        {"00000000-0000-0000-0000-000000000000", false, true},
        {"8c3b1f6e-2d4a-4c1b-9e7f-0a5d3c2b1e4g", false, true},   // 36 characters, no GUID
        {"8c3b1f6e2d4a-4c1b-9e7f-0a5d3c2b1e4f0", false, true},   // hyphen misplaced
        {"abcdefghij", false, true},                              // 10 characters
        {"abcdefghi", false, false},                              // 9
        {"a234567890123456789012345678901234567890123456789012345678901234", false, true},  // 64
        {"a2345678901234567890123456789012345678901234567890123456789012345", false, false},  // 65
        {"abc.defghij", false, false},
        {"abc defghij", false, false},
    };
    // As the table shows, a GUID id needs 36 hex characters with hyphens at positions 8-4-4-4-12,
    // in any letter case and trimmed of outer spaces. A Zoom id needs 10 to 64 characters, where
    // hyphens pass but dots and inner spaces do not.
    for (const auto& c : cases) {
        EXPECT_EQ(IsGuidClientId(c.text), c.guid) << c.text;
        EXPECT_EQ(IsZoomClientId(c.text), c.zoom) << c.text;
    }
}

TEST(OAuthFunctions, ProviderErrorTexts) {
    // A nested error message wins, and only its first line is kept, so the CR LF cuts off "Zeile
    // zwei".
    EXPECT_EQ(GraphErrorText(Json{{"error", Json{{"message", "Zeile eins\r\nZeile zwei"}}}}, 400), "Zeile eins");
    EXPECT_EQ(GraphErrorText(Json{{"error", "invalid_grant"}, {"error_description", "AADSTS70008: abgelaufen\nTrace"}}, 400),
              "AADSTS70008: abgelaufen");
    EXPECT_EQ(GraphErrorText(Json{{"error", "invalid_grant"}}, 400), "invalid_grant");
    // With no readable field the HTTP status is the whole text.
    EXPECT_EQ(GraphErrorText(Json::object(), 502), "HTTP 502");
    EXPECT_EQ(ZoomErrorText(Json{{"code", 300}, {"message", "X"}}, 400), "X (Code 300)");
    EXPECT_EQ(ZoomErrorText(Json{{"reason", "Invalid client_id"}, {"error", "invalid_client"}}, 401), "Invalid client_id");
    EXPECT_EQ(ZoomErrorText(Json{{"error", "invalid_grant"}}, 400), "invalid_grant");
    EXPECT_EQ(ZoomErrorText(Json{{"code", 124}}, 429), "HTTP 429");
}

TEST(OAuthFunctions, AccountFromIdTokenAndJsonTexts) {
    const std::string claims = Base64UrlEncode(R"({"upn":"u@x.example","email":"e@x.example"})");
    // Only the middle dot-separated segment is decoded, and "upn" is chosen over "email" when both
    // are present.
    EXPECT_EQ(AccountFromIdToken("h." + claims + ".s"), "u@x.example");
    EXPECT_EQ(AccountFromIdToken("kein-token"), "");
    EXPECT_EQ(AccountFromIdToken("h.!!!.s"), "");
    const Json answer = Json::parse(R"({"id":85012345678901234,"f":8.5012345678901e13,"n":null,"b":true,"s":"x"})");
    // 85012345678901234 exceeds 2^53, so reading it as a double would change its last digits;
    // integers must be printed from their exact integer value.
    EXPECT_EQ(JsonString(&answer, "id"), "85012345678901234");  // 64-bit ids stay integer text
    // A floating value that is whole prints as plain digits, without fraction or exponent.
    EXPECT_EQ(JsonString(&answer, "f"), "85012345678901");
    EXPECT_EQ(JsonString(&answer, "n"), "");
    EXPECT_EQ(JsonString(&answer, "b"), "true");
    EXPECT_EQ(JsonString(&answer, "fehlt"), "");
    EXPECT_EQ(JsonString(nullptr, "s"), "");
    // Anything that is not a JSON object, including arrays and blank text, yields an empty object
    // rather than an error.
    EXPECT_EQ(ParseJsonObject("[1]"), Json::object());
    EXPECT_EQ(ParseJsonObject("  "), Json::object());
}

TEST(OAuthFunctions, TopicCutsCountUtf16UnitsAndKeepCharactersWhole) {
    // The limit is inclusive: exactly 200 units stay uncut and get no ellipsis.
    EXPECT_EQ(CutWithEllipsis(std::string(200, 'a'), 200, "..."), std::string(200, 'a'));
    // The three-unit ellipsis counts against the limit, leaving 197 units of text.
    EXPECT_EQ(CutWithEllipsis(std::string(250, 'a'), 200, "..."), std::string(197, 'a') + "...");
    // "😀" is two UTF-16 units: a cut that would halve it leaves it out whole.
    std::string emoji;
    for (int i = 0; i < 120; ++i) emoji += "\xF0\x9F\x98\x80";
    const std::string cut = CutWithEllipsis(emoji, 200, "...");
    // 120 emoji are 240 units. The first 98 fill 196 units, and the 99th would need units 197 and
    // 198, so it is dropped, leaving 98 emoji of 4 bytes each.
    EXPECT_EQ(cut, emoji.substr(0, 98 * 4) + "...");
    std::string umlauts;
    for (int i = 0; i < 201; ++i) umlauts += "\xC3\xBC";
    // Each of these characters is one UTF-16 unit but two bytes, so 197 characters are kept, which
    // is 394 bytes.
    EXPECT_EQ(CutWithEllipsis(umlauts, 200, "..."), umlauts.substr(0, 197 * 2) + "...");
}

namespace {

// The host zone for one test, with or without ICU.
struct TZoneScope {
    fakes::TScopedEnv Tz;
    // tzset makes the C library read the new TZ value before any zone lookup in the test runs.
    explicit TZoneScope(const std::string& zone, bool icu) : Tz("TZ", zone) {
        tzset();
        SetZoneIcuEnabled(icu);
    }
    // ICU is switched back on so that later tests do not inherit the table-only mode.
    ~TZoneScope() {
        SetZoneIcuEnabled(true);
        tzset();
    }
};

}  // namespace

TEST(OAuthFunctions, WindowsAndIanaZones) {
    struct Case {
        const char* tz;
        bool icu;
        const char* windows;
        const char* iana;
    } cases[] = {
        {"Europe/Berlin", true, "W. Europe Standard Time", "Europe/Berlin"},
        {"Europe/Berlin", false, "W. Europe Standard Time", "Europe/Berlin"},
        {":Europe/Paris", false, "Romance Standard Time", "Europe/Paris"},
        {"Europe/London", true, "GMT Standard Time", "Europe/London"},
        {"Asia/Tokyo", true, "Tokyo Standard Time", "Asia/Tokyo"},
        {"Asia/Tokyo", false, "", ""},  // not in the table: no zone without ICU
        {"UTC", false, "UTC", "UTC"},
    };
    // Without ICU, only zones in a built-in table can be named, so Tokyo yields empty strings. A
    // TZ value with a leading colon is accepted.
    for (const auto& c : cases) {
        TZoneScope zone(c.tz, c.icu);
        EXPECT_EQ(WindowsTimeZoneKey(), c.windows) << c.tz << (c.icu ? " ICU" : " ohne ICU");
        EXPECT_EQ(CurrentIanaTimeZone(), c.iana) << c.tz << (c.icu ? " ICU" : " ohne ICU");
    }
    // The Windows-to-IANA lookup ignores letter case and must give the same answers with and
    // without ICU; unknown and empty names yield an empty string.
    for (const bool icu : {true, false}) {
        TZoneScope zone("Europe/Berlin", icu);
        EXPECT_EQ(WindowsToIanaZone("w. europe standard time"), "Europe/Berlin");
        EXPECT_EQ(WindowsToIanaZone("E. Europe Standard Time"), "Europe/Chisinau");
        EXPECT_EQ(WindowsToIanaZone("Mars Standard Time"), "");
        EXPECT_EQ(WindowsToIanaZone(""), "");
    }
}

TEST(OAuthFunctions, ProtectedTokenFiles) {
    fakes::TTempFolder home;
    fakes::TScopedEnv appData("APPDATA", (home.Path() / "roaming").string());
    fakes::TScopedEnv localAppData("LOCALAPPDATA", (home.Path() / "local").string());
    const auto file = TokenFilePath("Zoom", "zoom|QvX3zoomApp01");
    EXPECT_EQ(file.parent_path(), home.Path() / "local" / "VEXOObjects" / "Zoom");
    // The file name has a fixed length whatever key is passed, so it is compared only by size
    // against a pattern.
    EXPECT_EQ(file.filename().string().size(), std::string("anmeldung-0123456789abcdef.dat").size());
    SaveProtectedJson(file, Json{{"refresh_token", "rt-geheim-\xC3\xBC"}, {"account", "a@b"}});
    const std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(bytes.find("rt-geheim"), std::string::npos);  // never in clear
    // Only the owner may read and write the file; the masking with perms::all drops any file-type
    // bits.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto loaded = LoadProtectedJson(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(JsonString(&*loaded, "refresh_token"), "rt-geheim-\xC3\xBC");
    // Damaged, clear or missing files count as no stored sign-in.
    WriteFileAtomic(file, bytes.substr(0, bytes.size() - 4) + "AAAA", TFileAccess::Private);
    EXPECT_FALSE(LoadProtectedJson(file));
    // Readable JSON that was never protected is refused as well.
    WriteFileAtomic(file, R"({"refresh_token":"x"})", TFileAccess::Private);
    EXPECT_FALSE(LoadProtectedJson(file));
    EXPECT_FALSE(LoadProtectedJson(home.Path() / "fehlt.dat"));
}
