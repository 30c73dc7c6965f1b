#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quarvel::fakes {

// Names as a hostile file can hold them: 16 bytes each, all with one value of
// libstdc++'s std::hash<std::string> (std::_Hash_bytes with its fixed seed).
// That hash is MurmurHash2-64A-like and each step of it can be undone, so the
// first 8 bytes of a name are chosen freely and the last 8 are solved backwards
// from the wanted value. A name whose solved bytes are not all `allowed` is
// skipped; `allowed` also picks the first 8 bytes. It is asked with the byte's
// place in the name (0 to 15), as some readers trim blanks at the ends.
using TByteFilter = bool (*)(unsigned char b, std::size_t at);
std::vector<std::string> StdHashCollidingNames(std::size_t count, TByteFilter allowed);
// Names of the same first halves and of the same bytes, the second half drawn
// at random: what a file of as many ordinary names costs.
std::vector<std::string> StdHashOrdinaryNames(std::size_t count, TByteFilter allowed);

// The bytes of names as each reader takes them. Where a reader looks names up
// ignoring case, it hashes the lower-cased name: those names hold no A to Z,
// so that it is the name itself.
// ZIP entry names: any byte but controls, "/" and "\\".
bool ZipNameByte(unsigned char b, std::size_t at);
// An XML attribute value that stays valid UTF-8 (looked up as written): ASCII
// but NUL, CR, LF, quote, "<", ">", "&".
bool XmlValueByte(unsigned char b, std::size_t at);
// INI section names and keys: no blank, control, "[", "]", "=", ";" or "#"; bytes from 0x80 on pass.
bool IniNameByte(unsigned char b, std::size_t at);
// Names in a JSON answer: ASCII but NUL, no blank or control at either end.
bool AsciiNameByte(unsigned char b, std::size_t at);

// The steps of work that `work` does on this thread, as the keyed containers
// and ordered maps of outside names count them (common/WorkCounter.h): the
// same on any machine at any load, so tests compare costs by them.
std::uint64_t WorkSteps(const std::function<void()>& work);

// The fastest of `runs` runs of `work`, in seconds: the cost of the same work
// on two inputs is compared as a ratio, which a busy machine shifts far less
// than a time.
double BestSeconds(const std::function<void()>& work, int runs = 3);

}  // namespace quarvel::fakes
