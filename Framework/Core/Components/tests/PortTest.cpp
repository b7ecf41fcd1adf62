#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/NullPort.h"
#include "Framework/Core/Components/Port.h"
#include "Framework/Core/Support/SingletonRegistry.h"
#include "Framework/Core/Components/tests/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace kq;
using kq::testing::Recorder;
using kq::testing::TestInterceptor;

namespace {

using Log = std::vector<std::string>;

struct PortAB : Port
{
    PortAB()
    {
        addBehaviour("a", &a);
        addBehaviour("b", &b);
    }
    SlaveConnector<int(int)> a;
    SlaveConnector<int(int)> b;
};

struct PortBC : Port
{
    PortBC()
    {
        addBehaviour("b", &b);
        addBehaviour("c", &c);
    }
    SlaveConnector<int(int)> b;
    SlaveConnector<int(int)> c;
};

// A slave behaviour and a peer behaviour, as a protocol port has them.
struct MixedPort : Port
{
    MixedPort()
    {
        addBehaviour("read", &read);
        addBehaviour("update", &update);
    }
    SlaveConnector<int(int)> read;
    PeerConnector<int(int)> update;
};

TEST(Port, ConnectsOnlyTheCommonBehavioursSilently)
{
    PortAB source;
    PortBC target;
    source.setName("src");
    target.setName("dst");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(source.connectTo(target));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(source.a.getTargets().empty());
    ASSERT_EQ(source.b.getTargets().size(), 1u);
    EXPECT_EQ(source.b.getTargets()[0]->getHierarchicalName(), "dst.b");
    EXPECT_TRUE(target.c.getSources().empty());
    EXPECT_FALSE(source.canConnectTo(target));
}

TEST(Port, NamesAndAdoptsItsConnectors)
{
    PortAB port;
    EXPECT_EQ(port.getName(), "(unpublished port)");
    EXPECT_EQ(port.a.getName(), "a");
    EXPECT_EQ(port.a.getParent(), &port);
    EXPECT_EQ(port.getConnectionChanging().getHierarchicalName(), "(unpublished port).portConnectionChanging");
    EXPECT_EQ(port.findBehaviour("b"), &port.b);
    EXPECT_EQ(port.findBehaviour("z"), nullptr);
    SlaveConnector<int(int)> duplicate;
    port.addBehaviour("a", &duplicate);
    EXPECT_EQ(port.findBehaviour("a"), &port.a);
}

struct PortBA : Port
{
    PortBA()
    {
        addBehaviour("b", &b);
        addBehaviour(std::string("a"), &a);
    }
    SlaveConnector<int(int)> a;
    SlaveConnector<int(int)> b;
};

TEST(Port, ConnectsEachBehaviourToItsNamesakeWhateverOrderTheyWereAddedIn)
{
    PortAB first, second;
    PortBA reversed;
    EXPECT_TRUE(first.connectTo(second));
    EXPECT_TRUE(second.connectTo(reversed));
    ASSERT_EQ(first.a.getTargets().size(), 1u);
    EXPECT_EQ(first.a.getTargets()[0], &second.a);
    ASSERT_EQ(first.b.getTargets().size(), 1u);
    EXPECT_EQ(first.b.getTargets()[0], &second.b);
    ASSERT_EQ(second.a.getTargets().size(), 1u);
    EXPECT_EQ(second.a.getTargets()[0], &reversed.a);
    ASSERT_EQ(second.b.getTargets().size(), 1u);
    EXPECT_EQ(second.b.getTargets()[0], &reversed.b);
    EXPECT_EQ(reversed.findBehaviour("a"), &reversed.a);
    EXPECT_EQ(reversed.a.getName(), "a");

    std::vector<std::string> names;
    for (const auto& entry : reversed.getBehaviours())
        names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

// Records what the notification handlers see of the connection.
struct ConnectionWatcher
{
    PortAB* source;
    std::vector<size_t> linksSeen;
    void changing() { linksSeen.push_back(100 + source->b.getTargets().size()); }
    void changed() { linksSeen.push_back(200 + source->b.getTargets().size()); }
};

TEST(Port, TargetHearsChangingBeforeAndChangedAfterTheBehaviours)
{
    PortAB source;
    PortAB target;
    ConnectionWatcher watcher{&source, {}};
    target.getConnectionChanging().bind<&ConnectionWatcher::changing>(&watcher);
    target.getConnectionChanged().bind<&ConnectionWatcher::changed>(&watcher);
    source.connectTo(target);
    EXPECT_EQ(watcher.linksSeen, (std::vector<size_t>{100, 201}));

    source.disconnectPorts(target);
    EXPECT_EQ(watcher.linksSeen, (std::vector<size_t>{100, 201, 101, 200}));
    EXPECT_TRUE(source.getConnectionChanging().getPeers().empty());
}

TEST(Port, ConnectingTwiceDoublesDirectedButNotPeerBehaviours)
{
    Log log;
    Recorder reader{&log, "read", 1}, updater{&log, "update", 2};
    MixedPort source, target;
    ConnectionWatcher watcher{nullptr, {}};
    target.read.bind<&Recorder::handle>(&reader);
    target.update.bind<&Recorder::handle>(&updater);
    Recorder changes{&log, "changed", 0};
    target.getConnectionChanged().bind<&Recorder::notify>(&changes);
    source.connectTo(target);
    source.connectTo(target);
    EXPECT_EQ(log, (Log{"changed", "changed"}));
    log.clear();
    source.read(1);
    source.update(2);
    EXPECT_EQ(log, (Log{"read:1", "read:1", "update:2"}));
}

TEST(Port, DisconnectAllUnlinksEveryBehaviourAndTheNotifications)
{
    MixedPort source, target;
    source.connectTo(target);
    source.disconnectAll();
    EXPECT_TRUE(source.read.getTargets().empty());
    EXPECT_TRUE(target.read.getSources().empty());
    EXPECT_TRUE(target.update.getPeers().empty());
    EXPECT_TRUE(target.getConnectionChanged().getPeers().empty());
}

TEST(Port, DestroyedPortLeavesItsPeerUnlinkedWithoutNotifications)
{
    Log log;
    MixedPort target;
    Recorder changes{&log, "changed", 0};
    target.getConnectionChanged().bind<&Recorder::notify>(&changes);
    {
        MixedPort source;
        source.connectTo(target);
    }
    EXPECT_EQ(log, Log{"changed"});
    EXPECT_TRUE(target.read.getSources().empty());
    EXPECT_TRUE(target.update.getPeers().empty());
    EXPECT_TRUE(target.getConnectionChanging().getPeers().empty());
}

TEST(Port, InterceptorDecidesWhatAConnectionLinks)
{
    struct Case
    {
        int decision;
        bool result;
        bool behavioursLinked;
        bool notificationsLinked;
    };
    const Case cases[] = {
        {Interceptor::GoOn, true, true, true},
        {Interceptor::Decline, true, true, false},
        {Interceptor::AcceptWithoutLinking, true, false, false},
        {Interceptor::Refuse, false, false, false},
    };
    for (const Case& c : cases) {
        TestInterceptor interceptor;
        interceptor.portDecision = c.decision;
        MixedPort source, target;
        target.installInterceptor(&interceptor, 0);
        EXPECT_EQ(source.connectTo(target), c.result) << c.decision;
        EXPECT_EQ(!source.read.getTargets().empty(), c.behavioursLinked) << c.decision;
        EXPECT_EQ(!source.getConnectionChanged().getPeers().empty(), c.notificationsLinked) << c.decision;
    }
}

struct MasterPort : Port
{
    MasterPort() { addBehaviour("x", &x); }
    MasterConnector<void()> x;
};

struct SlavePort : Port
{
    SlavePort() { addBehaviour("x", &x); }
    SlaveConnector<void()> x;
};

TEST(PortDeathTest, IncompatibleBehaviourEndsTheProcess)
{
    const char* report =
        "^Connecting 'x' from src\\.x to dst\\.x : FAILED\n"
        "\n"
        "\\*\\*\\* ERROR: incompatible 'x' behavior in port protocols\\.\n"
        "  Cannot connect the following two behaviors:\n"
        "    Source: \"src\\.x\" \\(kq::MasterConnector<void \\(\\)>\\)\n"
        "    Target: \"dst\\.x\" \\(kq::SlaveConnector<void \\(\\)>\\)\n"
        "\n"
        "----- detailed dumps of failing connectors -----\n"
        "MasterConnector: src\\.x\\([^)]*\\), not local, connected to 0 slaves\n"
        ".*"
        "SlaveConnector:  dst\\.x\\([^)]*\\), not local, connected to 0 slaves\n"
        ".*"
        "----- end detailed dumps of failing connectors -----\n"
        "\n$";
    EXPECT_EXIT(
        {
            // The report goes to standard output; the death test reads standard error.
            std::cout.rdbuf(std::cerr.rdbuf());
            MasterPort source;
            SlavePort target;
            source.setName("src");
            target.setName("dst");
            source.connectTo(target);
        },
        ::testing::ExitedWithCode(1), report);
}

TEST(Port, DumpListsBehavioursAndTheProtocolIdWhenSet)
{
    PortAB port;
    port.setName("p");
    ::testing::internal::CaptureStdout();
    port.dump();
    std::string plain = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(plain.rfind("<<< Port: p\nSlaveConnector:  p.a(", 0), 0u) << plain;
    EXPECT_NE(plain.find("PeerConnector: p.portConnectionChanged("), std::string::npos);
    EXPECT_EQ(plain.find("ProtocolID : "), std::string::npos);

    port.setProtocolId("ZORV::pv.PVBus");
    ::testing::internal::CaptureStdout();
    port.dump();
    std::string withId = ::testing::internal::GetCapturedStdout();
    const std::string tail = "ProtocolID : Protocol[ZORV::pv.PVBus]\n>>> Port: p\n";
    ASSERT_GE(withId.size(), tail.size());
    EXPECT_EQ(withId.substr(withId.size() - tail.size()), tail);
}

TEST(Port, KeepsOnlyValidProtocolIds)
{
    struct Case
    {
        const char* id;
        bool valid;
    };
    const Case cases[] = {
        {"ZORV::Builtin.ControlProtocol", true}, {"ZORV::pv.PVBus", true}, {"a.b", true},
        {"ZORV::Builtin", false},                {"", false},              {"ZORV::", false},
        {"ZORV::.x", false},                     {"ZORV::a.b.c", false},   {"ZORV::1a.b", false},
    };
    for (const Case& c : cases) {
        Port port;
        port.setProtocolId("ZORV::kq.Signal");
        EXPECT_EQ(port.setProtocolId(c.id), c.valid) << c.id;
        EXPECT_EQ(port.getProtocolId(), c.valid ? c.id : "ZORV::kq.Signal") << c.id;
    }
}

TEST(Port, CloneHasTheBehavioursButNoBindingsOrLinks)
{
    Log log;
    Recorder reader{&log, "read", 1};
    MixedPort original, partner;
    original.setProtocolId("ZORV::pv.PVDevice");
    original.read.bind<&Recorder::handle>(&reader);
    original.connectTo(partner);

    std::unique_ptr<Port> copy(original.clone());
    EXPECT_EQ(copy->getName(), "(unpublished port)");
    EXPECT_EQ(copy->getProtocolId(), "ZORV::pv.PVDevice");
    ASSERT_EQ(copy->getBehaviours().size(), 2u);
    for (auto& entry : copy->getBehaviours()) {
        EXPECT_EQ(entry.second->getParent(), copy.get());
        EXPECT_TRUE(entry.second->isUnbound()) << entry.first;
        EXPECT_EQ(typeid(*entry.second), typeid(*original.findBehaviour(entry.first)));
    }
    EXPECT_TRUE(copy->getConnectionChanged().getPeers().empty());
    EXPECT_TRUE(copy->canConnectTo(partner));
}

TEST(NullPort, IsOneObjectThatRefusesEveryConnection)
{
    NullPort* null = Singleton<NullPort>::get();
    EXPECT_EQ(null, Singleton<NullPort>::get());
    Port other;
    EXPECT_FALSE(null->connect(other));
    EXPECT_FALSE(null->canConnectTo(other));
    EXPECT_TRUE(null->getBehaviours().empty());
}

// Failed look-ups all return the one null port: two ports connected to it
// stay strangers, and a later connection of one is news to it alone.
TEST(NullPort, PortsConnectedToItHearNothingOfEachOther)
{
    Log log;
    NullPort* null = Singleton<NullPort>::get();
    MixedPort first, second, partner;
    Recorder secondChanges{&log, "second changed", 0};
    second.getConnectionChanged().bind<&Recorder::notify>(&secondChanges);
    EXPECT_FALSE(first.connectTo(*null));
    EXPECT_FALSE(null->connectTo(second));
    EXPECT_TRUE(null->getConnectionChanged().getPeers().empty());
    EXPECT_TRUE(log.empty());
    first.connectTo(partner);
    EXPECT_TRUE(log.empty());
}

TEST(Port, RefusesPeersThatAreNotPorts)
{
    Port port;
    SlaveConnector<int(int)> connector;
    EXPECT_FALSE(port.connect(connector));
    EXPECT_FALSE(port.canConnectTo(connector));
    EXPECT_FALSE(port.disconnect(connector));
    EXPECT_FALSE(connector.connect(port));
    EXPECT_EQ(connector.asPort(), nullptr);
    EXPECT_EQ(port.asDirectedConnector(), nullptr);
    EXPECT_EQ(port.asPeerConnector(), nullptr);
}

} // namespace

// Names of equal text share it, however the text reaches them; a buffer that
// held one name and now holds another gives the other.
TEST(SharedName, EqualTextsShareOneTextWhereverTheyLie)
{
    char buffer[16] = "first";
    const SharedName first(buffer);
    std::strcpy(buffer, "second");
    const SharedName second(buffer);
    EXPECT_EQ("first", first.str());
    EXPECT_EQ("second", second.str());
    EXPECT_TRUE(first.sameAs(SharedName(std::string("first"))));
    EXPECT_TRUE(second.sameAs(SharedName("second")));
    EXPECT_FALSE(first.sameAs(second));
}
