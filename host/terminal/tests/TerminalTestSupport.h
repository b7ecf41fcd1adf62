// A loopback TCP client with time-limited reads, waiting for a condition
// that another thread makes true, and a terminal window under tmux.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace kq_test {

// True when the condition held within the time. The default bound is for a
// loaded machine; the wait ends as soon as the condition holds.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class LoopbackClient
{
public:
    // host: another loopback address than 127.0.0.1, as a text.
    explicit LoopbackClient(uint16_t port, const char* host = "127.0.0.1")
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, host, &address.sin_addr);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~LoopbackClient() { close(); }

    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    void send(const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // Up to count bytes, waiting at most the time for each piece; shorter
    // when the peer closed or the time ran out.
    std::string receive(size_t count, int milliseconds = 20000)
    {
        std::string result;
        while (result.size() < count) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, milliseconds) != 1)
                break;
            char buffer[4096];
            ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, count - result.size()), 0);
            if (got <= 0) {
                peerClosed = got == 0;
                break;
            }
            result.append(buffer, size_t(got));
        }
        return result;
    }

    // True when the peer closes within the time.
    bool waitForClose(int milliseconds = 20000)
    {
        while (!peerClosed && receive(1, milliseconds).size() == 1) {
        }
        return peerClosed;
    }

    int fd = -1;
    bool connected = false;
    bool peerClosed = false;
};

// A listener on a loopback port chosen by the host.
class LoopbackListener
{
public:
    LoopbackListener(uint16_t wanted = 0)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(wanted);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0;
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(fd); }

    int fd;
    uint16_t port;
    bool bound;
};

// A loopback port bound without a listener: connections to it are refused,
// and while it is held no other process can listen on it.
class RefusingPort
{
public:
    RefusingPort()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(fd); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int fd;
    // 0 when no port could be bound.
    uint16_t port = 0;
};

// A window on a tmux server of the caller's own: other tests' sessions
// coming and going cannot take the server down under it, and no user
// configuration changes what it shows.
class TmuxWindow
{
public:
    TmuxWindow(const std::string& name, const std::string& command)
        : server(std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/" + name +
                 std::to_string(getpid()) + ".tmux")
    {
        // The window stays when the command ends, so that its last screen
        // can still be read.
        started = tmux("new-session -d -s window -x 80 -y 24 '" + command +
                       "' \\; set-option -t window remain-on-exit on") == 0;
    }
    ~TmuxWindow()
    {
        tmux("kill-server 2>/dev/null");
        ::unlink(server.c_str());
    }

    int tmux(const std::string& arguments) const
    {
        return std::system(("tmux -f /dev/null -S " + server + " " + arguments).c_str());
    }
    std::string screen() const
    {
        FILE* pipe = ::popen(("tmux -f /dev/null -S " + server + " capture-pane -p -t window").c_str(), "r");
        std::string text;
        char buffer[256];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        if (pipe)
            ::pclose(pipe);
        return text;
    }
    // True as soon as the window shows the text.
    bool waitForScreen(const std::string& text) const
    {
        return waitFor([&] { return screen().find(text) != std::string::npos; }, 90000);
    }
    // The keys as they stand, without Enter.
    bool typeKeys(const std::string& keys) const { return tmux("send-keys -t window -l '" + keys + "'") == 0; }
    bool typeLine(const std::string& line) const { return typeKeys(line) && tmux("send-keys -t window Enter") == 0; }

    bool started = false;

private:
    // The server's socket.
    std::string server;
};

} // namespace kq_test
