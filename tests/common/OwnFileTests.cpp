// Our own files (settings.ini, services.ini, protokoll.log) meet whatever lies
// in their place: a named pipe, a link, a folder, a file of 100 MB. None may
// stop the program, be followed, or cost more than the reader's bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/Exception.h"
#include "common/OwnFile.h"
#include "common/TextFile.h"
#include "tests/fakes/BytesRead.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

void MakeSparse(const fs::path& file, std::uint64_t size) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

}  // namespace

TEST(OwnFile, OnlyAPlainFileIsReadAndNothingInItsPlaceBlocks) {
    fakes::TTempFolder tmp;
    const fs::path plain = tmp.Path() / "plain.ini";
    WriteFileAtomic(plain, "[A]\r\nB=1\r\n");
    const fs::path pipe = tmp.Path() / "pipe.ini";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);  // nobody writes: a blocking open would never return
    const fs::path link = tmp.Path() / "link.ini";
    fs::create_symlink(plain, link);
    const fs::path folder = tmp.Path() / "folder.ini";
    fs::create_directory(folder);
    struct TCase {
        fs::path File;
        TOwnFileState State;
        std::string Bytes;
    };
    for (const TCase& c : {TCase{plain, TOwnFileState::Read, "[A]\r\nB=1\r\n"},
                           TCase{tmp.Path() / "fehlt.ini", TOwnFileState::Missing, ""},
                           TCase{pipe, TOwnFileState::NotRegular, ""},
                           TCase{link, TOwnFileState::NotRegular, ""},  // never followed, also to a good file
                           TCase{folder, TOwnFileState::NotRegular, ""}}) {
        const TOwnFileRead read = ReadOwnFile(c.File, 1024);
        EXPECT_EQ(read.State, c.State) << c.File;
        EXPECT_EQ(read.Bytes, c.Bytes) << c.File;
    }
}

// The bound is kept by what is read: a file of 100 MB (sparse, so the test
// writes nothing) costs nothing beyond its size check; a file at the bound is
// read, one byte over it is not.
TEST(OwnFile, AFileOverTheBoundIsNotReadAtAll) {
    fakes::TTempFolder tmp;
    const fs::path huge = tmp.Path() / "huge.ini";
    MakeSparse(huge, 100ull * 1024 * 1024);
    const std::uint64_t before = fakes::BytesReadSoFar();
    const TOwnFileRead read = ReadOwnFile(huge, 1024 * 1024);
    const std::uint64_t cost = fakes::BytesReadSoFar() - before;
    EXPECT_EQ(read.State, TOwnFileState::TooLarge);
    EXPECT_EQ(read.Size, 100ull * 1024 * 1024);
    EXPECT_TRUE(read.Bytes.empty());
    EXPECT_LT(cost, 4096u) << cost << " Bytes gelesen";

    const fs::path atBound = tmp.Path() / "at.ini";
    WriteFileAtomic(atBound, std::string(1000, 'x'));
    EXPECT_EQ(ReadOwnFile(atBound, 1000).State, TOwnFileState::Read);
    EXPECT_EQ(ReadOwnFile(atBound, 1000).Bytes.size(), 1000u);
    EXPECT_EQ(ReadOwnFile(atBound, 999).State, TOwnFileState::TooLarge);
}

// Only "not there" reads as absent: a file that cannot be opened for any other
// reason (here a path through a plain file: ENOTDIR) is an error, never a
// missing file whose defaults would then be saved over it.
TEST(OwnFile, AFileThatCannotBeOpenedIsAnErrorNotAbsent) {
    fakes::TTempFolder tmp;
    const fs::path notAFolder = tmp.Path() / "Quarvel3";
    WriteFileAtomic(notAFolder, "kein Ordner");
    EXPECT_THROW(ReadOwnFile(notAFolder / "settings.ini", 1024), EFileError);
}

// The log is appended to only when it is a plain file: a pipe in its place,
// read by someone or not, neither blocks the program nor gets its lines.
TEST(OwnFile, TheLogIsNotAppendedToAPipe) {
    fakes::TTempFolder tmp;
    const fs::path log = tmp.Path() / "protokoll.log";
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    EXPECT_THROW(AppendToFile(log, "ohne Leser\r\n"), EFileError);
    const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_THROW(AppendToFile(log, "mit Leser\r\n"), EFileError);
    char buf[64];
    EXPECT_LE(::read(reader, buf, sizeof buf), 0);  // nothing arrived
    ::close(reader);

    const fs::path plain = tmp.Path() / "echt.log";
    AppendToFile(plain, "a\r\n");
    AppendToFile(plain, "b\r\n");
    EXPECT_EQ(ReadFileBytes(plain), "a\r\nb\r\n");
}
