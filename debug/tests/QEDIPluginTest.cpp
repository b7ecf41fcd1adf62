// The remote-connection plug-in: the console input its host reads for a
// target, the ports it listens on, and a release that leaves the targets,
// which outlive it, holding none of its callback objects.
#include "Framework/Core/Os/HostSockets.h"
#include "Framework/Core/testing/AddressTheHostLacks.h"
#include "debug/qedi/client/QEDIClient.h"
#include "debug/qedi/plugin/QEDIIPCRemoteConnection.h"
#include "debug/tests/QEDITestTarget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace qedi_test {
namespace {

// Standard input reads the text until the object goes.
class ConsoleInput
{
public:
    explicit ConsoleInput(const std::string& text) : saved(::dup(0))
    {
        int ends[2];
        EXPECT_EQ(0, ::pipe(ends));
        EXPECT_EQ(ssize_t(text.size()), ::write(ends[1], text.data(), text.size()));
        ::close(ends[1]);
        ::dup2(ends[0], 0);
        ::close(ends[0]);
        std::clearerr(stdin);
    }
    ~ConsoleInput()
    {
        while (std::getc(stdin) != EOF) {
        }
        ::dup2(saved, 0);
        ::close(saved);
        std::clearerr(stdin);
    }

private:
    int saved;
};

TEST(QEDIPluginHost, ConsoleInputIsOneLineEndedByItsLineEnd)
{
    const struct
    {
        const char* what;
        std::string input;
        uint32_t count;
        uint32_t actual;
        std::string buffer;
    } cases[] = {
        {"a whole line", "abc\ndef\n", 10, 4, std::string("abc\n\0", 5)},
        {"a line longer than the buffer", "abcdef\n", 4, 3, std::string("ab\n\0", 4)},
        {"a line that starts with a NUL", std::string("\0bc\n", 4), 10, 4, std::string("\0bc\n\0", 5)},
        {"room for the terminator alone", "abc\n", 1, 0, std::string("\0", 1)},
        {"the end of the input", "", 10, 0, std::string("\0", 1)},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        ConsoleInput input(each.input);
        // The byte before the buffer shows a write in front of it.
        struct
        {
            char guard = 'G';
            char buffer[16];
        } memory;
        std::memset(memory.buffer, 'x', sizeof memory.buffer);
        TestTarget target;
        QEDIIPCRemoteConnection::QEDIWrapperHostInterface host(&target);
        uint32_t actual = 99;
        host.readConsoleInput(0, each.count, &actual, memory.buffer);
        EXPECT_EQ(each.actual, actual);
        EXPECT_EQ(each.buffer, std::string(memory.buffer, each.buffer.size()));
        EXPECT_EQ('G', memory.guard);
    }
}

// A socket that holds a loopback port; 0 takes one the host chooses.
class HeldPort
{
public:
    explicit HeldPort(uint16_t wanted)
        : fd(kq::net::openStreamSocket()),
          port(uint16_t(kq::net::bindFirstFreePort(fd, htonl(INADDR_LOOPBACK), wanted, wanted)))
    {
    }
    ~HeldPort() { release(); }
    void release() { kq::net::closeSocket(fd); }

    int fd;
    uint16_t port;
};

XTV::v0::PluginInstance* instantiate(std::vector<QEDIParameterValue_t> values)
{
    auto* factory = static_cast<XTV::v1::PluginFactory*>(qediRemoteConnectionPluginFactory());
    return static_cast<XTV::v0::PluginInstance*>(
        factory->Instantiate("QEDIServer", uint32_t(values.size()), values.data()));
}

std::vector<QEDIParameterValue_t> remote(int64_t port, int64_t range, const char* address = "127.0.0.1")
{
    return {QEDIParameterValue_t(0, QEDI_PARAM_BOOL, 1, ""), QEDIParameterValue_t(1, QEDI_PARAM_STRING, 0, address),
            QEDIParameterValue_t(2, QEDI_PARAM_INT, port, ""), QEDIParameterValue_t(3, QEDI_PARAM_INT, range, "")};
}

// The host lets a server bind a broadcast or a multicast address, where no
// debugger reaches it; an address the host lacks fails alike on every port of
// the range, not because the ports are in use.
TEST(QEDIPlugin, AnAddressNoClientCanReachIsNamedWithItsFault)
{
    const std::vector<kq_testing::UnreachableAddress> cases = kq_testing::addressesNoClientCanReach();
    ASSERT_FALSE(cases.back().address.empty()) << "every documentation address is this host's";
    for (const auto& each : cases) {
        SCOPED_TRACE(each.address);
        TestTarget target;
        TestSimulation simulation({&target});
        XTV::v0::PluginInstance* plugin = instantiate(remote(31627, 1000, each.address.c_str()));
        testing::internal::CaptureStderr();
        EXPECT_EQ(QEDI_STATUS_GeneralError, plugin->RegisterSimulation(simulation.registry()));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(0u, errors.find("server:QEDIComm: Cannot listen on " + each.address + ": " + each.fault + ","))
            << errors;
        EXPECT_NE(std::string::npos, errors.find("Error: QEDIServer: failed to bind to specified port (31627)\n"))
            << errors;
        plugin->Release();
    }
}

TEST(QEDIPlugin, PortsOutsideTheirRangeAreRefused)
{
    // The same test in another suite run may hold the port a moment.
    std::unique_ptr<HeldPort> last(new HeldPort(65535));
    for (int tries = 0; last->port != 65535 && tries < 600; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        last.reset(new HeldPort(65535));
    }
    ASSERT_EQ(65535, last->port);
    const struct
    {
        const char* what;
        int64_t port;
        int64_t range;
    } cases[] = {
        {"the last port taken, the range past it", 65535, 1},
        {"port 0", 0, 0},
        {"a port past the last", 65535 + 80, 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        TestTarget target;
        TestSimulation simulation({&target});
        XTV::v0::PluginInstance* plugin = instantiate(remote(each.port, each.range));
        testing::internal::CaptureStderr();
        EXPECT_EQ(QEDI_STATUS_GeneralError, plugin->RegisterSimulation(simulation.registry()));
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos,
                  errors.find("Error: QEDIServer: failed to bind to specified port (" + std::to_string(each.port) +
                              ")"))
            << errors;
        plugin->Release();
    }

    // A free port is taken as given. Another process may take it between
    // the choice and the bind, which the server reports; the case then runs
    // again on another port.
    for (int attempt = 1;; ++attempt) {
        HeldPort free(0);
        free.release();
        TestTarget target;
        TestSimulation simulation({&target});
        XTV::v0::PluginInstance* plugin = instantiate(remote(free.port, 0));
        testing::internal::CaptureStderr();
        const auto status = plugin->RegisterSimulation(simulation.registry());
        const std::string errors = testing::internal::GetCapturedStderr();
        if (status != QEDI_STATUS_OK && errors.find("failed to bind to specified port") != std::string::npos &&
            attempt < 5) {
            plugin->Release();
            continue;
        }
        ASSERT_EQ(QEDI_STATUS_OK, status) << errors;
        QEDIClient client;
        EXPECT_TRUE(client.connect("127.0.0.1", free.port));
        EXPECT_TRUE(client.heartbeat());
        client.close();
        plugin->Release();
        break;
    }
}

TEST(QEDIPlugin, ReleaseLeavesTheTargetsNoCallbackObjectToCall)
{
    TestTarget target;
    TestSimulation simulation({&target});
    XTV::v0::PluginInstance* plugin = instantiate({});
    ASSERT_EQ(QEDI_STATUS_OK, plugin->RegisterSimulation(simulation.registry()));
    EXPECT_EQ(2u, target.callbacks.size()) << "the plug-in's callback object and the target's server";

    // A debugger that takes the target's callbacks is told the end.
    QEDIClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", int(DefaultVXRRegistry::get()->listeningPort())));
    ASSERT_TRUE(client.bind("board.target0"));
    ASSERT_EQ(QEDI_STATUS_OK, client.announceVersion(QEDI_VERSION_7_0));
    char enable[QEDI_CB_Count] = {};
    enable[QEDI_CB_ModeChange] = enable[QEDI_CB_KillInterface] = 1;
    ASSERT_EQ(QEDI_STATUS_OK, client.addCallback(enable));
    plugin->Release();

    EXPECT_TRUE(target.callbacks.empty());
    // The target goes on raising callbacks with whatever it still holds.
    for (QEDICallbackObj* callback : target.callbacks) {
        callback->modeChange(QEDI_EXECMODE_Stop, 0);
        uint32_t actual = 0;
        callback->appliOutput(1, 2, &actual, "hi");
    }
}

} // namespace
} // namespace qedi_test
