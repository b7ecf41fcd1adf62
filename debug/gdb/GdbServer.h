// The GDB server's connections: it listens for gdb on one port and serves
// one gdb at a time on a thread of its own. A second gdb is told that one is
// attached already (in an error reply its user sees) and closed; a gdb that
// goes away without detaching leaves the target standing for the next one,
// and one that connects as another leaves is served once it has gone.
// What a peer sends cannot stall the simulation: the server never waits on
// the peer with the target in hand. A gdb that connects before the target is
// ready waits in the listener's queue, its requests unread, until it is.
#pragma once

#include "Framework/Core/Os/HostSockets.h"
#include "debug/gdb/GdbWire.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace gdb {

class Target;

class Server
{
public:
    explicit Server(Target& target);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on the address (network order) at the first free port from
    // first to last and starts serving; the port, or the negated error.
    int start(in_addr_t address, uint32_t firstPort, uint32_t lastPort);
    // Serves what is owed (a waiting gdb hears that the target exited) and
    // ends every connection.
    void stop();

    // The message a second gdb shows its user.
    static const char* const kBusy;

private:
    // A gdb that came while another was attached: refused once it has
    // spoken (or kept silent a while) and the other is still there.
    struct Waiting
    {
        Waiting(int socket);

        // Whether it sent a packet's worth: the rest waits in the socket,
        // which is not watched then, for its bytes would wake the server
        // at once, again and again.
        bool full() const;

        int socket;
        std::chrono::steady_clock::time_point since;
        // What it sent, for the session it may yet get.
        std::string received;
        PacketReader reader;
        bool spoke = false;
    };
    struct Connection;

    void serve();
    void accept();
    void attach(int socket, const std::string& received);
    // Handles what the session's peer sent; false when it has gone.
    bool receive();
    bool handle(const char* bytes, size_t count);
    // Answers a session whose program exited until its peer goes quiet.
    void linger();
    // True once the peer has been told and can go.
    bool refuse(Waiting& peer);
    void endSession(bool peerLeft);

    Target& target_;
    int listener_ = kq::net::kNoSocket;
    kq::net::WakeEvent stopped_;
    kq::net::WakeEvent ending_;
    kq::net::WakeEvent ready_;
    std::thread thread_;
    std::unique_ptr<Connection> session_;
    std::vector<Waiting> waiting_;
};

} // namespace gdb
