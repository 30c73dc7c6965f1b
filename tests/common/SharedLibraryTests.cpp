#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/SharedLibrary.h"

using namespace quarvel;

// A library loaded on first use that is missing, or lacks an entry point, is a
// German sentence naming both, not a crash at the program's start.
TEST(SharedLibrary, AMissingLibraryOrEntryPointIsASentenceNamingIt) {
    try {
        OpenSharedLibrary("libquarvel-gibt-es-nicht.so.9");
        FAIL() << "opened a library that does not exist";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("libquarvel-gibt-es-nicht.so.9 konnte nicht geladen werden: ", 0), 0u)
            << e.what();
    }
    void* zlib = OpenSharedLibrary("libz.so.1");
    ASSERT_NE(zlib, nullptr);
    const char* (*version)() = nullptr;
    ResolveSymbol(zlib, "libz.so.1", "zlibVersion", version);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
    try {
        SharedLibrarySymbol(zlib, "libz.so.1", "keine_solche_funktion");
        FAIL() << "found an entry point that does not exist";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "libz.so.1 ohne die Funktion keine_solche_funktion");
    }
}
