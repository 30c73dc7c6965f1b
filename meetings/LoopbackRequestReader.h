#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quarvel {

// The head of one HTTP request as the sign-in receiver accepts it: the request
// line and its header lines, fed in whatever pieces the socket delivers. A
// browser's redirect is a short GET without a body, so everything else is
// refused as soon as it shows, before more of it is read: another method at the
// request line, a body announced in a header, a head longer than kMaxHeadBytes
// or with more than kMaxHeaderLines lines. Each byte is looked at once and at
// most kMaxHeadBytes are kept, whatever the sender does.
class TLoopbackRequestReader {
public:
    static constexpr std::size_t kMaxHeadBytes = 8192;
    static constexpr int kMaxHeaderLines = 64;

    enum class TState { NeedMore, Complete, Refused };

    // Takes the next bytes; returns the state reached. Once the head is
    // complete or refused, further bytes are ignored.
    TState Feed(std::string_view bytes);
    TState State() const { return FState; }

    // Valid when Complete: the method (always "GET") and the raw request target.
    const std::string& Method() const { return FMethod; }
    const std::string& Target() const { return FTarget; }
    // Valid when Refused: 400, 405, 413, 414 or 431.
    int RefusalStatus() const { return FRefusal; }
    // What the reader keeps at most of the sender's bytes (the current line).
    std::size_t KeptBytes() const { return FLine.size() + FMethod.size() + FTarget.size(); }

private:
    TState Refuse(int status);
    TState TakeLine(std::string_view line);
    TState TakeRequestLine(std::string_view line);
    TState TakeHeaderLine(std::string_view line);

    TState FState = TState::NeedMore;
    int FRefusal = 0;
    std::size_t FHeadBytes = 0;
    int FHeaderLines = 0;
    bool FHaveRequestLine = false;
    std::string FLine;  // the line being read, without its line end
    std::string FMethod;
    std::string FTarget;
};

}  // namespace quarvel
