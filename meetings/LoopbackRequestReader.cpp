#include "meetings/LoopbackRequestReader.h"

#include <cstring>

namespace quarvel {

namespace {

bool IsTokenChar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!IsTokenChar(static_cast<unsigned char>(c))) return false;
    return true;
}

bool SameNameCaseless(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

TLoopbackRequestReader::TState TLoopbackRequestReader::Refuse(int status) {
    FRefusal = status;
    FLine.clear();
    FLine.shrink_to_fit();
    return FState = TState::Refused;
}

TLoopbackRequestReader::TState TLoopbackRequestReader::Feed(std::string_view bytes) {
    while (FState == TState::NeedMore && !bytes.empty()) {
        const void* found = std::memchr(bytes.data(), '\n', bytes.size());
        const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
                                      : bytes.size();
        // The line end counts as well: a head of empty lines is bounded too.
        const std::size_t taken = found ? end + 1 : end;
        if (FHeadBytes + taken > kMaxHeadBytes) {
            if (FHaveRequestLine) return Refuse(431);
            // Only a request line that is too long is 414; a head of nothing
            // but empty lines is no request at all.
            const bool requestLine = FLine.find_first_not_of('\r') != std::string::npos ||
                                     std::string_view(bytes.data(), end).find_first_not_of('\r') != std::string_view::npos;
            return Refuse(requestLine ? 414 : 400);
        }
        FHeadBytes += taken;
        FLine.append(bytes.data(), end);
        bytes.remove_prefix(taken);
        if (!found) break;
        std::string_view line = FLine;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        TakeLine(line);
        FLine.clear();
    }
    return FState;
}

TLoopbackRequestReader::TState TLoopbackRequestReader::TakeLine(std::string_view line) {
    // Control characters have no place in a head, bare carriage returns included;
    // a tab only inside header values.
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && !(u == '\t' && FHaveRequestLine)) || u == 0x7f) return Refuse(400);
    }
    if (!FHaveRequestLine) {
        // Empty lines before the request line are tolerated (and counted).
        return line.empty() ? FState : TakeRequestLine(line);
    }
    if (line.empty()) return FState = TState::Complete;
    return TakeHeaderLine(line);
}

TLoopbackRequestReader::TState TLoopbackRequestReader::TakeRequestLine(std::string_view line) {
    const auto first = line.find(' ');
    const auto last = line.rfind(' ');
    if (first == std::string_view::npos || first == last) return Refuse(400);
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, last - first - 1);
    const std::string_view version = line.substr(last + 1);
    if (!IsToken(method)) return Refuse(400);
    if (version.size() != 8 || !version.starts_with("HTTP/1.") || version[7] < '0' || version[7] > '9')
        return Refuse(400);
    // Only the browser's redirect is served: HEAD, POST and the rest are refused
    // before anything they carry is read.
    if (method != "GET") return Refuse(405);
    if (target.empty() || target.front() != '/') return Refuse(400);
    for (const char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return Refuse(400);
    FMethod.assign(method);
    FTarget.assign(target);
    FHaveRequestLine = true;
    return FState;
}

TLoopbackRequestReader::TState TLoopbackRequestReader::TakeHeaderLine(std::string_view line) {
    if (++FHeaderLines > kMaxHeaderLines) return Refuse(431);
    // A continuation line (obsolete line folding) is refused, as RFC 9112 allows.
    if (line.front() == ' ' || line.front() == '\t') return Refuse(400);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return Refuse(400);
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (SameNameCaseless(name, "transfer-encoding")) return Refuse(413);
    if (SameNameCaseless(name, "content-length")) {
        if (value.empty()) return Refuse(400);
        for (const char c : value) {
            if (c < '0' || c > '9') return Refuse(400);
            if (c != '0') return Refuse(413);  // a body: a redirect has none
        }
    }
    return FState;
}

}  // namespace quarvel
