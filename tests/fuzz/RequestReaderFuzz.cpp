// The sign-in receiver's request reader against any bytes, fed in pieces of
// any size: it must decide within its bound, keep no more than it, and accept
// only a plain GET.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "meetings/LoopbackRequestReader.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

QUARVEL_FUZZ_TARGET(RequestReader) {
    using quarvel::TLoopbackRequestReader;
    if (size == 0) return 0;
    // The first byte chooses the piece size, as a socket would cut the stream.
    const std::size_t piece = 1 + data[0] % 97;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    TLoopbackRequestReader reader;
    std::size_t fed = 0;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::string_view part = bytes.substr(at, piece);
        const auto state = reader.Feed(part);
        fed += part.size();
        Check(reader.KeptBytes() <= 2 * TLoopbackRequestReader::kMaxHeadBytes);
        if (fed > TLoopbackRequestReader::kMaxHeadBytes) Check(state != TLoopbackRequestReader::TState::NeedMore);
        if (state != TLoopbackRequestReader::TState::NeedMore) break;
    }
    switch (reader.State()) {
        case TLoopbackRequestReader::TState::Complete:
            Check(reader.Method() == "GET");
            Check(!reader.Target().empty() && reader.Target().front() == '/');
            for (const char c : reader.Target()) Check(c > 0x20 && c < 0x7f);
            break;
        case TLoopbackRequestReader::TState::Refused: {
            const int s = reader.RefusalStatus();
            Check(s == 400 || s == 405 || s == 413 || s == 414 || s == 431);
            break;
        }
        case TLoopbackRequestReader::TState::NeedMore: break;
    }
    return 0;
}
