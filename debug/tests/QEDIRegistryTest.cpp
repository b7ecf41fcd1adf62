// The server registry: one target server per target in instance-name order,
// text for every debugger or for one target's host, every server detached
// from its target, and the shutdown semaphore.
#include "debug/qedi/plugin/QEDIIPCRemoteConnection.h"
#include "debug/qedi/server/QEDIServer.h"
#include "debug/tests/QEDITestTarget.h"

#include <gtest/gtest.h>

namespace qedi_test {
namespace {

// A target's host that keeps its server and the messages it is shown.
class RecordingHost : public QEDIIPCRemoteConnection::QEDIWrapperHostInterface
{
public:
    using QEDIIPCRemoteConnection::QEDIWrapperHostInterface::QEDIWrapperHostInterface;

    void attachServer(QEDIServer* attached) override { server = attached; }
    void showMessage(const char* text) override { messages.push_back(text); }

    QEDIServer* server = nullptr;
    std::vector<std::string> messages;
};

// Three targets registered as b, a and c, and the server started.
class QEDIRegistry : public testing::Test
{
protected:
    QEDIRegistry() : hosts{RecordingHost(&targets[0]), RecordingHost(&targets[1]), RecordingHost(&targets[2])}
    {
        registry->setHostInterface(&hostInterface);
        for (const char* name : {"b", "a", "c"})
            registry->registerTarget(name, &hosts[*name - 'a'], "TestCore");
    }
    ~QEDIRegistry() override { DefaultVXRRegistry::destroy(); }

    void start() { ASSERT_NE(0xFFFFFFFFu, registry->start("127.0.0.1", 0, 0)); }

    TestTarget targets[3];
    RecordingHost hosts[3];
    QEDIIPCRemoteConnection::HostInterface hostInterface;
    DefaultVXRRegistry* registry = DefaultVXRRegistry::get();
};

TEST_F(QEDIRegistry, TextGoesToEveryDebuggerOrToOneTargetsHost)
{
    start();
    const std::vector<QEDIWrapperHostInterface*>& order = registry->getWrapperHosts();
    ASSERT_EQ(3u, order.size());
    EXPECT_EQ((std::vector<QEDIWrapperHostInterface*>{&hosts[0], &hosts[1], &hosts[2]}), order)
        << "servers in instance-name order";

    registry->sendText("to b", hosts[1].server);
    EXPECT_EQ((std::vector<std::string>{"to b"}), hosts[1].messages);
    EXPECT_TRUE(hosts[0].messages.empty());

    // A server that is not the registry's: the first host stands in.
    QEDICallMarshaller marshaller;
    QEDICallSender sender(0, &marshaller);
    QEDICallReceiver receiver;
    QEDIServer stranger(&receiver, &sender);
    testing::internal::CaptureStdout();
    registry->sendText("lost", &stranger);
    EXPECT_EQ("QEDIServer: wrapper not found\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ((std::vector<std::string>{"lost"}), hosts[0].messages);

    // To every debugger as application output; with none attached it is printed.
    testing::internal::CaptureStdout();
    registry->sendText("all ", nullptr);
    EXPECT_EQ("all all all ", testing::internal::GetCapturedStdout());
}

TEST_F(QEDIRegistry, DetachAllLeavesNoTargetHoldingAServer)
{
    start();
    for (TestTarget& target : targets)
        EXPECT_EQ(1u, target.callbacks.size());
    EXPECT_EQ(3u, registry->detachAll());
    for (TestTarget& target : targets)
        EXPECT_TRUE(target.callbacks.empty());
}

TEST(QEDIShutdownSemaphore, ATimedWaitTellsARelease)
{
    ShutdownSemaphore semaphore;
    EXPECT_FALSE(semaphore.wait(10)) << "nothing released";
    for (int i = 0; i < 11; ++i)
        semaphore.release();
    // The eleventh release finds the maximum of 10 reached.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(semaphore.wait(0)) << i;
    EXPECT_FALSE(semaphore.wait(10));
}

} // namespace
} // namespace qedi_test
