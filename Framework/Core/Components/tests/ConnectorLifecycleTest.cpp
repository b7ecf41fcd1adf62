#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/PeerConnector.h"
#include "Framework/Core/Components/tests/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using namespace kq;
using kq::testing::Counting;
using kq::testing::Recorder;

namespace {

using Log = std::vector<std::string>;

template <class Connector>
class FreshConnector : public ::testing::Test
{
};

using ConnectorKinds = ::testing::Types<MasterConnector<void()>, SlaveConnector<int(int)>, PeerConnector<void(int)>,
                                        DirectedConnectorN<bool, const std::string&>>;

template <class Connector>
std::unique_ptr<Connector> makeFresh()
{
    if constexpr (std::is_constructible_v<Connector>)
        return std::make_unique<Connector>();
    else
        return std::make_unique<Connector>(DirectedConnectorBase::Slave);
}

TYPED_TEST_SUITE(FreshConnector, ConnectorKinds);

TYPED_TEST(FreshConnector, IsUnnamedUnboundAndUnlinked)
{
    auto connector = makeFresh<TypeParam>();
    EXPECT_EQ(connector->getName(), "(unused connector)");
    EXPECT_EQ(connector->getParent(), nullptr);
    EXPECT_TRUE(connector->isUnbound());
    EXPECT_EQ(connector->asPort(), nullptr);
}

TYPED_TEST(FreshConnector, CloneHasTheSameClassAndNothingElse)
{
    auto connector = makeFresh<TypeParam>();
    auto partner = makeFresh<TypeParam>();
    connector->setName("named");
    ASSERT_TRUE(connector->connect(*partner));
    connector->addDefaultBinding(ConnectorBase::Binding{nullptr, nullptr});

    std::unique_ptr<ConnectorBase> copy(connector->clone());
    EXPECT_EQ(typeid(*copy), typeid(*connector));
    EXPECT_EQ(copy->getName(), "(unused connector)");
    EXPECT_TRUE(copy->isUnbound());
    EXPECT_TRUE(copy->canConnectTo(*partner));
    EXPECT_EQ(connector->getDefaultBindings().size(), 1u);
}

TEST(ConnectorClone, SignatureClassesStartNotLocalArityClassesKeepTheFlag)
{
    SlaveConnector<int(int)> slave;
    MasterConnector<int(int)> master;
    DirectedConnectorN<int, int> arity(DirectedConnectorBase::Master);
    slave.setLocal(true);
    master.setLocal(true);
    arity.setLocal(true);
    std::unique_ptr<DirectedConnectorBase> slaveCopy(slave.clone()), masterCopy(master.clone()),
        arityCopy(arity.clone());
    EXPECT_FALSE(slaveCopy->isLocal());
    EXPECT_FALSE(masterCopy->isLocal());
    EXPECT_TRUE(arityCopy->isLocal());
    EXPECT_EQ(arityCopy->getRole(), DirectedConnectorBase::Master);
}

TEST(ConnectorClone, BoundConnectedSlaveIsClonedWithoutBindingsOrLinks)
{
    Log log;
    Recorder own{&log, "own", 1};
    SlaveConnector<int(int)> slave, target;
    slave.bind<&Recorder::handle>(&own);
    slave.connect(target);
    std::unique_ptr<SlaveConnector<int(int)>> copy(slave.clone());
    EXPECT_TRUE(copy->getLocalBindings().normalBindings.empty());
    EXPECT_TRUE(copy->getTargets().empty());
    EXPECT_EQ(slave.getLocalBindings().normalBindings.size(), 1u);
    EXPECT_EQ(slave.getTargets().size(), 1u);
}

TEST(CallIdForwarder, UnbindWithoutBindStillInvalidates)
{
    Counting<SlaveConnector<int(int)>> connector;
    connector.isUnbound();
    int fetches = connector.fetches;
    connector.unbindCallIdForwarder();
    EXPECT_TRUE(connector.isUnbound());
    EXPECT_EQ(connector.fetches, fetches + 1);
}

TEST(CallIdForwarder, TwoBindsAndOneUnbindLeaveOne)
{
    PeerConnector<void()> connector;
    connector.bindCallIdForwarder();
    connector.bindCallIdForwarder();
    connector.unbindCallIdForwarder();
    EXPECT_EQ(connector.getLocalBindings().callIdBindings.size(), 1u);
}

TEST(ConnectorDestruction, DirectedEndLeavesTheOtherEndWithItsBindings)
{
    Log log;
    Recorder own{&log, "own", 1}, remote{&log, "remote", 2};
    SlaveConnector<int(int)> source;
    source.bind<&Recorder::handle>(&own);
    {
        SlaveConnector<int(int)> target;
        target.bind<&Recorder::handle>(&remote);
        source.connect(target);
        EXPECT_EQ(source(1), 2);
    }
    EXPECT_TRUE(source.getTargets().empty());
    EXPECT_EQ(source(2), 1);

    MasterConnector<int(int)> target;
    {
        MasterConnector<int(int)> master;
        master.bind<&Recorder::handle>(&remote);
        master.connect(target);
        EXPECT_FALSE(target.isUnbound());
    }
    EXPECT_TRUE(target.getSources().empty());
    EXPECT_TRUE(target.isUnbound());
    EXPECT_EQ(log, (Log{"own:1", "remote:1", "own:2"}));
}

TEST(ConnectorDestruction, DeletingThroughTheBaseFreesTheWholeConnector)
{
    SlaveConnector<int(int)> partner;
    ConnectorBase* connector = new SlaveConnector<int(int)>;
    connector->connect(partner);
    delete connector;
    EXPECT_TRUE(partner.getSources().empty());
}

// Once the process keeps its links for its exit, a connector that goes away
// leaves the links of the others as they are, and the others, disconnected
// or going after it, never reach back into it. The switch holds for the rest
// of the process, so the test runs in a child process of its own.
TEST(ConnectorDestruction, LinksKeptUntilExitStayAsTheyAre)
{
    auto linksStay = [] {
        auto source = std::make_unique<SlaveConnector<int(int)>>();
        auto target = std::make_unique<SlaveConnector<int(int)>>();
        auto peer = std::make_unique<PeerConnector<void()>>();
        auto otherPeer = std::make_unique<PeerConnector<void()>>();
        if (!source->connect(*target) || !peer->connect(*otherPeer))
            return false;
        keepLinksUntilExit();
        target.reset();
        otherPeer.reset();
        const bool keptAfterDeletion = source->getTargets().size() == 1 && peer->getPeers().size() == 1;
        source->disconnectAll();
        peer->disconnectAll();
        return keptAfterDeletion && source->getTargets().size() == 1 && peer->getPeers().size() == 1;
    };
    EXPECT_EXIT(std::exit(linksStay() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

} // namespace
