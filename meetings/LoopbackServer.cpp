/*
 * Runs one poll loop on its own thread that accepts loopback connections, reads each request head
 * through TLoopbackRequestReader, gets an answer from the handler, writes it back and closes the
 * connection. Listen opens the listening sockets before Start, Start launches Run, and Stop sets
 * the shared stop flags and writes the eventfd so a waiting poll returns, then joins the thread.
 * Each pass of the loop drops connections past their deadline, sets its wait from the earliest
 * deadline, polls the eventfd, the listeners and the connections, serves ready connections and
 * only then accepts new ones. Connection state lives only inside Run; the caller's thread shares
 * only FStopping, FGraceMs and the eventfd with it.
 */
#include "meetings/LoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "meetings/LoopbackRequestReader.h"

namespace quarvel {

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kBacklog = 64;
constexpr std::size_t kReadChunk = 4096;
// After accept() failed for lack of descriptors, the listeners rest this long
// instead of waking the loop at once again.
constexpr std::chrono::milliseconds kAcceptRest{100};

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 431: return "Request Header Fields Too Large";
        default: return "Internal Server Error";
    }
}

// Every answer carries Content-Length and Connection: close, and a 405 also carries Allow: GET.
// For example {404, "", ""} becomes "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection:
// close\r\n\r\n", with no Content-Type line.
std::string ResponseBytes(const TLoopbackAnswer& answer) {
    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", answer.Status, ReasonPhrase(answer.Status));
    if (answer.Status == 405) out += "Allow: GET\r\n";
    if (!answer.ContentType.empty()) out += "Content-Type: " + answer.ContentType + "\r\n";
    out += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", answer.Body.size());
    out += answer.Body;
    return out;
}

void CloseQuietly(int fd) {
    if (fd >= 0) ::close(fd);  // nothing useful can be done about a failed close of a socket
}

}  // namespace

// Owns its socket: the destructor closes Fd, so erasing a connection from Run's vector is what
// closes it.
struct TLoopbackServer::TConnection {
    int Fd = -1;
    TClock::time_point Accepted;
    TClock::time_point LastByte;
    TLoopbackRequestReader Reader;
    std::string Pending;  // the answer's bytes not sent yet
    std::size_t Sent = 0;
    bool Writing = false;

    ~TConnection() { CloseQuietly(Fd); }
    // While reading, the earlier of the whole-request deadline and the idle limit after the last
    // byte; once writing, only the whole-request deadline counts. Accepted at 0 s with the last
    // byte at 1 s gives min(5 s, 3 s) = 3 s.
    TClock::time_point Deadline() const {
        return Writing ? Accepted + kRequestDeadline : std::min(Accepted + kRequestDeadline, LastByte + kIdleLimit);
    }
};

TLoopbackServer::TLoopbackServer(THandler handler) : FHandler(std::move(handler)) {
    // Non-blocking, so the draining read in Run never blocks; Run also wakes at least once a
    // second and checks FStopping.
    FWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TLoopbackServer::~TLoopbackServer() {
    // The thread is joined inside Stop before the eventfd is closed, so the loop never polls a
    // closed descriptor.
    Stop(std::chrono::milliseconds(0));
    CloseQuietly(FWake);
}

bool TLoopbackServer::Listen(const std::string& address, int port, std::string& error) {
    // Any colon is taken as an IPv6 literal such as "::1".
    const bool v6 = address.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = fmt::format("{} Port {}: {}", address, port, std::strerror(errno));
        return false;
    }
    int rc = 0;
    if (v6) {
        // ::1 alone; 127.0.0.1 has its own socket.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        // inet_pton returns 1 only for a valid literal; otherwise bind is skipped and errno is set
        // to EINVAL so the error text names an invalid argument.
        rc = ::inet_pton(AF_INET6, address.c_str(), &a.sin6_addr) == 1 ? ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)
                                                                         : (errno = EINVAL, -1);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        rc = ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1 ? ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)
                                                                       : (errno = EINVAL, -1);
    }
    // No SO_REUSEADDR or SO_REUSEPORT: nobody else may share this port.
    if (rc != 0 || ::listen(fd, kBacklog) != 0) {
        error = fmt::format("{} Port {}: {}", address, port, std::strerror(errno));
        CloseQuietly(fd);
        return false;
    }
    // A listener is kept only once both bind and listen succeeded.
    FListeners.push_back(fd);
    return true;
}

void TLoopbackServer::CloseListeners() {
    for (const int fd : FListeners) CloseQuietly(fd);
    FListeners.clear();
}

void TLoopbackServer::Start() {
    // A second Start while the thread runs does nothing.
    if (FThread.joinable()) return;
    FThread = std::thread([this] { Run(); });
}

void TLoopbackServer::Stop(std::chrono::milliseconds grace) {
    if (FThread.joinable()) {
        // The grace is stored before the flag, so once Run sees FStopping it also reads this
        // grace.
        FGraceMs.store(grace.count());
        FStopping.store(true);
        const std::uint64_t one = 1;
        // An eventfd write only fails when the counter is full, which still wakes the loop.
        [[maybe_unused]] const auto written = ::write(FWake, &one, sizeof one);
        FThread.join();
    }
    // Runs after the join, so it also closes the listeners of a server that was never started.
    CloseListeners();
}

void TLoopbackServer::Run() {
    std::vector<std::unique_ptr<TConnection>> connections;
    bool stopping = false;
    TClock::time_point graceEnd{};
    TClock::time_point listenersRestUntil{};
    std::vector<pollfd> fds;
    char buffer[kReadChunk];

    // A refused head gets only its status with an empty body; anything the handler throws becomes
    // a 500.
    const auto answer = [this](TConnection& c) {
        TLoopbackAnswer a;
        if (c.Reader.State() == TLoopbackRequestReader::TState::Refused) {
            a.Status = c.Reader.RefusalStatus();
        } else {
            try {
                a = FHandler(c.Reader.Target());
            } catch (...) {
                // The redirect's page is all that fails here; the sign-in waits on.
                a = TLoopbackAnswer{500, {}, {}};
            }
        }
        // From here on the connection is polled for POLLOUT and its idle limit no longer applies.
        c.Pending = ResponseBytes(a);
        c.Sent = 0;
        c.Writing = true;
    };
    // Sends what the socket takes now; true when the connection is finished with.
    const auto send = [](TConnection& c) {
        // Sends until the socket would block (false: keep waiting) or until the peer is gone
        // (true); a zero-byte send also counts as gone.
        while (c.Sent < c.Pending.size()) {
            const ssize_t n =
                ::send(c.Fd, c.Pending.data() + c.Sent, c.Pending.size() - c.Sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                c.Sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
            return true;  // the peer is gone
        }
        ::shutdown(c.Fd, SHUT_WR);
        return true;
    };
    // Reads what is there; true when the connection is finished with.
    const auto receive = [&](TConnection& c) {
        for (;;) {
            // Reads until the socket would block; the head is answered and sending begins in the
            // same pass as soon as the reader leaves NeedMore, and bytes after that are not read.
            const ssize_t n = ::recv(c.Fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) return true;  // the peer closed before its request was whole
            if (n < 0) {
                if (errno == EINTR) continue;
                // Would-block keeps the connection; any other error ends it.
                return !(errno == EAGAIN || errno == EWOULDBLOCK);
            }
            c.LastByte = TClock::now();
            if (c.Reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n))) !=
                TLoopbackRequestReader::TState::NeedMore) {
                answer(c);
                return send(c);
            }
        }
    };
    // Accepts until the listener would block. Lack of descriptors or memory rests the listeners
    // for kAcceptRest, because a still-pending connection would otherwise make poll return at once
    // on every pass.
    const auto acceptAll = [&](int listener) {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    listenersRestUntil = TClock::now() + kAcceptRest;
                return;
            }
            // If every connection is already writing, the new socket is closed and accepting goes
            // on, so the backlog still drains.
            if (connections.size() >= kMaxConnections) {
                // A full table makes room by dropping the oldest client still being
                // read: whoever holds connections open cannot lock the redirect out.
                auto oldest = connections.end();
                for (auto it = connections.begin(); it != connections.end(); ++it)
                    if (!(*it)->Writing && (oldest == connections.end() || (*it)->Accepted < (*oldest)->Accepted))
                        oldest = it;
                if (oldest == connections.end()) {
                    CloseQuietly(fd);
                    continue;
                }
                connections.erase(oldest);
            }
            auto c = std::make_unique<TConnection>();
            c->Fd = fd;
            c->Accepted = c->LastByte = TClock::now();
            connections.push_back(std::move(c));
        }
    };

    for (;;) {
        auto now = TClock::now();
        // The stop request is taken once: the grace end is fixed, listeners close and every
        // connection still being read is dropped.
        if (!stopping && FStopping.load()) {
            stopping = true;
            graceEnd = now + std::chrono::milliseconds(FGraceMs.load());
            CloseListeners();
            std::erase_if(connections, [](const auto& c) { return !c->Writing; });
        }
        // With zero grace the loop leaves in the same pass it notices the stop.
        if (stopping && (connections.empty() || now >= graceEnd)) break;
        // Expired connections go before the fds are built, so no closed socket is polled.
        std::erase_if(connections, [now](const auto& c) { return now >= c->Deadline(); });

        // The wait is never longer than one second, even with no connections.
        TClock::time_point wakeAt = now + std::chrono::seconds(1);
        for (const auto& c : connections) wakeAt = std::min(wakeAt, c->Deadline());
        if (stopping) wakeAt = std::min(wakeAt, graceEnd);
        const bool listenersRest = now < listenersRestUntil;
        if (listenersRest) wakeAt = std::min(wakeAt, listenersRestUntil);

        fds.clear();
        fds.push_back({FWake, POLLIN, 0});
        const std::size_t firstListener = fds.size();
        if (!stopping && !listenersRest)
            for (const int fd : FListeners) fds.push_back({fd, POLLIN, 0});
        const std::size_t firstConnection = fds.size();
        // Position i in connections matches fds[firstConnection + i]; the order must not change
        // before the ready connections are served below.
        for (const auto& c : connections) fds.push_back({c->Fd, static_cast<short>(c->Writing ? POLLOUT : POLLIN), 0});

        // Rounding up keeps poll from returning just before a deadline and spinning; the floor at
        // zero keeps the timeout from going negative, which poll takes as wait forever.
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(std::max(wakeAt - now, TClock::duration::zero()));
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(waitMs.count()));
        if (ready < 0 && errno != EINTR) break;  // cannot happen with valid descriptors; leave rather than spin
        // A timeout or EINTR goes back to the top, where deadlines and the stop flag are checked
        // again.
        if (ready <= 0) continue;

        // The counter is read back to zero so the eventfd does not stay readable.
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(FWake, &count, sizeof count);
        }
        // Connections first (their positions match fds), then new ones.
        std::size_t kept = 0;
        // Any revents, including POLLHUP or POLLERR, lets send or receive find the error. Kept
        // connections are swapped forward in order and the finished tail is cut off, which closes
        // those sockets.
        for (std::size_t i = 0; i < connections.size(); ++i) {
            const short revents = fds[firstConnection + i].revents;
            TConnection& c = *connections[i];
            const bool finished = revents != 0 && (c.Writing ? send(c) : receive(c));
            if (!finished) std::swap(connections[kept++], connections[i]);
        }
        connections.resize(kept);
        // Accepting comes after the compaction, so new connections are appended without shifting
        // the positions matched to fds.
        for (std::size_t i = firstListener; i < firstConnection; ++i)
            if (fds[i].revents & POLLIN) acceptAll(fds[i].fd);
    }
    // Closes every connection still open when the loop ends, including those cut off by the grace.
    connections.clear();
    CloseListeners();
}

}  // namespace quarvel
