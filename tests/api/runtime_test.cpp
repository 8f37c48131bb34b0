// The server binary under hostile and slow clients: stalled bodies, idle connections, trickled
// and oversized header sections must neither freeze other clients nor exhaust memory, and each
// deadline closes what it should while keeping what it should.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/running_server.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

// A plain client socket to 127.0.0.1, for clients that misbehave in bulk.
class RawConnection {
  public:
    // Does not report a failed connect by itself; connected() tells. A receiveBuffer of 0 keeps
    // the system's default size.
    explicit RawConnection(unsigned short port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set before connecting, because the TCP window is negotiated during the handshake.
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        // Without a limit, a server that stops reading would block send() and hang the test once
        // the socket buffers are full.
        timeval sendTimeout{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Lets connections live in a growing vector. The source is left with -1, so its destructor
    // does not close the descriptor that has moved on.
    RawConnection(RawConnection&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), connected_(other.connected_) {}
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // The result of the initial connect; it does not change when the server closes later.
    bool connected() const { return connected_; }
    // False once the server refused or closed the connection.
    bool send(std::string_view bytes) {
        // The kernel may accept only part of the bytes, so the rest is sent again until nothing is
        // left.
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns writing to a closed connection into an error; otherwise SIGPIPE
            // would end the test process. A send that times out also returns false.
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Everything that arrives within `wait`, and whether the server closed the connection.
    std::pair<std::string, bool> receive(std::chrono::milliseconds wait) {
        std::string data;
        // A fixed end for the whole call: arriving data does not extend it.
        const auto end = std::chrono::steady_clock::now() + wait;
        for (auto now = std::chrono::steady_clock::now(); now < end;
             now = std::chrono::steady_clock::now()) {
            pollfd p{fd_, POLLIN, 0};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
            // The cast rounds down, so one millisecond is added; otherwise the last fraction would
            // poll with 0 and spin. A timeout or an interrupted poll goes back to the loop's time
            // check.
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0)
                continue;
            char chunk[65536];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            // Zero is an orderly close and a negative value an error such as a reset; both count
            // as closed, and the data read so far is still returned.
            if (n <= 0)
                return {data, true};
            data.append(chunk, static_cast<std::size_t>(n));
        }
        return {data, false};
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

// Reads the resident size from Linux's /proc, where it is given in kB, hence the factor 1024.
// Returns 0 if the line is not found.
std::size_t residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

// Ends without the blank line that closes a header section, so each user adds Content-Length and
// the final line breaks.
const std::string kLoginHead =
    "POST /api/auth/login HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n";

TEST(Runtime, StalledBodiesIdleConnectionsAndTrickledHeadersLeaveOthersServed) {
    RunningServer server;
    ASSERT_TRUE(server.listening);
    std::vector<RawConnection> idle, stalledBodies, trickling;
    // These connect and never send a byte.
    for (int i = 0; i < 2000; ++i)
        idle.emplace_back(server.port);
    for (int i = 0; i < 200; ++i) {
        stalledBodies.emplace_back(server.port);
        // Announces 100 bytes and sends one, so the server keeps waiting for the other 99.
        stalledBodies.back().send(kLoginHead + "Content-Length: 100\r\n\r\n{");
    }
    for (int i = 0; i < 200; ++i) {
        trickling.emplace_back(server.port);
        trickling.back().send("G");
    }
    std::atomic<bool> done{false};
    // Sends one byte per second to each of the 200 clients. The text has 38 characters, so it
    // lasts longer than the 25 seconds allowed below, and without a closing blank line it never
    // becomes a full request.
    std::thread trickler([&] {
        const std::string rest = "ET /api/auth/setup HTTP/1.1\r\nHost: a\r\n";
        for (std::size_t i = 0; i < rest.size() && !done.load(); ++i) {
            for (auto& c : trickling)
                c.send(rest.substr(i, 1));
            std::this_thread::sleep_for(1s);
        }
    });

    // Frozen, these would wait for the stalled clients' 30-second deadlines.
    const auto start = std::chrono::steady_clock::now();
    // Twenty rounds of three requests: an open API route, a login and the index page.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(httpRequest(server.port, "GET", "/api/auth/setup").status, 200);
        // Refused, and after a few failures throttled: either way answered.
        const int login = httpRequest(server.port, "POST", "/api/auth/login",
                                      {{"Content-Type", "application/json"}},
                                      R"({"username":"nobody","password":"wrong-password"})")
                              .status;
        EXPECT_TRUE(login == 401 || login == 429) << login;
        EXPECT_EQ(httpRequest(server.port, "GET", "/").status, 200);
    }
    // Below the 30-second deadline, so merely waiting for the stalled clients to be dropped would
    // not pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);
    // Set before the join, so the thread stops after its current one-second pause instead of
    // finishing the text.
    done = true;
    trickler.join();
    int connected = 0;
    for (const auto& c : idle)
        connected += c.connected() ? 1 : 0;
    // Counts connects that succeeded, not sockets that are still open.
    EXPECT_EQ(connected, 2000);
}

TEST(Runtime, UnfinishedHeaderSectionsStayWithinAMemoryBound) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build's resident size says nothing about the server's";
#endif
    RunningServer server;
    ASSERT_TRUE(server.listening);
    // A header line of 900 KiB with no line break after it, so the server can never regard the
    // section as finished.
    const std::string unfinished =
        "GET /api/auth/setup HTTP/1.1\r\nHost: a\r\nX-Pad: " + std::string(900 * 1024, 'p');
    // Keeps the sockets open until the test ends, so the size is measured while the server still
    // has them to deal with.
    std::vector<RawConnection> clients;
    for (int i = 0; i < 1000; ++i) {
        clients.emplace_back(server.port);
        clients.back().send(unfinished);  // refused ones fail part-way, as they should
    }
    // Gives the server time to read what is still waiting in the socket buffers before its size is
    // taken.
    std::this_thread::sleep_for(500ms);
    // Unbounded, this is about 1 GB.
    EXPECT_LT(residentBytes(server.process->pid()), std::size_t{300} << 20);
    // The bound must not be met at the price of refusing ordinary clients.
    EXPECT_EQ(httpRequest(server.port, "GET", "/api/auth/setup").status, 200);
}

// With every deadline divided by 100: header 300 ms, body progress 300 ms, idle 3 s, write 300 ms.
TEST(Runtime, DeadlinesCloseWhatTheyShouldAndKeepTheRest) {
    RunningServer server(Env{{"KELVRA_TEST_DEADLINE_DIVISOR", "100"}});
    ASSERT_TRUE(server.listening);

    {
        SCOPED_TRACE("a header section trickled past its deadline is dropped");
        RawConnection c(server.port);
        c.send("GET /api/auth/setup HTTP/1.1\r\n");
        bool open = true;
        // Thirty rounds of at least 100 ms make about 3 seconds, ten times the header deadline.
        // Sending is not proof enough, since a write can still succeed just after the server
        // closes, so each round also looks for the close.
        for (int i = 0; i < 30 && open; ++i) {
            open = c.send("X");
            std::this_thread::sleep_for(100ms);
            open = open && !c.receive(1ms).second;
        }
        EXPECT_FALSE(open);
    }
    {
        SCOPED_TRACE("a stalled body ends the request and the connection");
        RawConnection c(server.port);
        c.send(kLoginHead + "Content-Length: 100\r\n\r\n{");
        // Three seconds is ten times the body deadline. Only the close is checked, not whether an
        // answer came first.
        EXPECT_TRUE(c.receive(3s).second);
    }
    {
        SCOPED_TRACE("a body that keeps coming is read however long it takes");
        // Forty bytes at 50 ms each take at least 2 seconds, more than six times the 300 ms
        // allowed between pieces.
        const std::string body = R"({"username":"nobody","password":"wrong"})";
        RawConnection c(server.port);
        c.send(kLoginHead + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
        // Far more often than the deadline, so a loaded machine's late wake-ups cannot look like
        // a stall; in all, several times the deadline.
        for (char byte : body) {
            std::this_thread::sleep_for(50ms);
            ASSERT_TRUE(c.send(std::string(1, byte)));
        }
        auto [answer, closed] = c.receive(2s);
        // A 401 shows that the body was read to its end and the login was judged, not cut off.
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 401 ")) << answer.substr(0, 60);
    }
    {
        SCOPED_TRACE("an idle keep-alive connection stays for its deadline, then goes");
        HttpClient client(server.port);
        EXPECT_EQ(client.request("GET", "/api/auth/setup").status, 200);
        // Longer than the 300 ms header deadline but within the 3-second idle one, so waiting
        // between requests must not count as a slow header.
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(client.request("GET", "/api/auth/setup").status, 200);
        EXPECT_TRUE(client.closedByServer(8s));
    }
    if (KELVRA_CLIENT_EMBEDDED) {  // the client's script is large enough to fill the socket
        SCOPED_TRACE("answers to a client that stops reading are abandoned");
        // Kept in a named string because the match below holds iterators into it.
        const std::string index = httpRequest(server.port, "GET", "/").body;
        std::smatch script;
        ASSERT_TRUE(std::regex_search(index, script, std::regex(R"(/assets/[^"]+\.js)")));
        const std::string request = "GET " + script.str() + " HTTP/1.1\r\nHost: a\r\n\r\n";
        std::string pipelined;
        // All 50 requests go out together, without waiting for any answer.
        for (int i = 0; i < 50; ++i)
            pipelined += request;
        // A small receive buffer makes the server's writes back up soon once this client stops
        // reading.
        RawConnection c(server.port, 4096);
        c.send(pipelined);
        // Reads nothing for well over the 300 ms write deadline.
        std::this_thread::sleep_for(2s);
        // Collects what was already on its way, then expects the close.
        auto [answers, closed] = c.receive(3s);
        EXPECT_TRUE(closed);
        std::size_t count = 0;
        for (auto at = answers.find("HTTP/1.1 200"); at != std::string::npos;
             at = answers.find("HTTP/1.1 200", at + 1))
            ++count;
        // The close alone could also come from the idle deadline after a full set of answers;
        // fewer than 50 shows that some were dropped.
        EXPECT_LT(count, 50u);
    }
}

}  // namespace
}  // namespace kelvra::test
