#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/tests/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace kq;
using kq::testing::Recorder;

namespace {

using IntSlave = SlaveConnector<int(int)>;
using IntMaster = MasterConnector<int(int)>;

using Log = std::vector<std::string>;

TEST(DirectedConnector, SlaveRunsItsOwnBindingsThenTheTargets)
{
    Log log;
    Recorder own{&log, "source", 1}, target1{&log, "target", 2}, target2{&log, "target2", 3};
    IntSlave source, target;
    source.bind<&Recorder::handle>(&own);
    target.bind<&Recorder::handle>(&target1);
    ASSERT_TRUE(source.connect(target));
    EXPECT_EQ(source(1), 2);

    // A binding added at the target reaches the source's next call.
    target.bind<&Recorder::handle>(&target2);
    EXPECT_EQ(source(2), 3);
    EXPECT_EQ(log, (Log{"source:1", "target:1", "source:2", "target:2", "target2:2"}));
}

TEST(DirectedConnector, MasterTargetRunsTheSourceBindings)
{
    Log log;
    Recorder implementation{&log, "source", 4}, later{&log, "later", 5};
    IntMaster source, target;
    ASSERT_TRUE(source.connect(target));
    EXPECT_TRUE(target.isUnbound());
    source.bind<&Recorder::handle>(&implementation);
    EXPECT_FALSE(target.isUnbound());
    EXPECT_EQ(target(1), 4);
    source.bind<&Recorder::handle>(&later);
    EXPECT_EQ(target(2), 5);
    EXPECT_EQ(log, (Log{"source:1", "source:2", "later:2"}));
}

TEST(DirectedConnector, PullsTransitivelyThroughChains)
{
    Log log;
    Recorder end{&log, "end", 9};
    IntSlave first, middle, last;
    first.connect(middle);
    middle.connect(last);
    EXPECT_TRUE(first.isUnbound());
    last.bind<&Recorder::handle>(&end);
    EXPECT_EQ(first(1), 9);
    EXPECT_EQ(log, Log{"end:1"});
}

TEST(DirectedConnector, LocalConnectorKeepsOnlyItsOwnBindings)
{
    Log log;
    Recorder own{&log, "own", 1}, remote{&log, "remote", 2};
    IntSlave source, target;
    source.bind<&Recorder::handle>(&own);
    source.setLocal(true);
    target.bind<&Recorder::handle>(&remote);
    source.connect(target);
    EXPECT_EQ(source(1), 1);
    target.bind<&Recorder::handle>(&remote);
    EXPECT_EQ(source(2), 1);
    source.setLocal(false);
    EXPECT_EQ(source(3), 2);
    EXPECT_EQ(log, (Log{"own:1", "own:2", "own:3", "remote:3", "remote:3"}));
}

TEST(DirectedConnector, DoubleLinkRunsTwiceAndOneDisconnectRemovesBoth)
{
    Log log;
    Recorder remote{&log, "remote", 2};
    IntSlave source, target;
    target.bind<&Recorder::handle>(&remote);
    source.connect(target);
    source.connect(target);
    source(1);
    EXPECT_EQ(log, (Log{"remote:1", "remote:1"}));
    EXPECT_TRUE(source.disconnect(target));
    EXPECT_TRUE(source.getTargets().empty());
    EXPECT_TRUE(target.getSources().empty());
    EXPECT_TRUE(source.isUnbound());
}

TEST(DirectedConnector, RefusesPartnersOfAnotherRoleOrSignature)
{
    IntSlave slave;
    IntMaster master;
    SlaveConnector<int(unsigned)> otherSignature;
    SlaveConnector<int(int)> sameKind;
    EXPECT_FALSE(master.connect(slave));
    EXPECT_FALSE(master.canConnectTo(slave));
    EXPECT_FALSE(slave.connect(otherSignature));
    EXPECT_FALSE(slave.canConnectTo(otherSignature));
    EXPECT_TRUE(slave.canConnectTo(sameKind));
    EXPECT_TRUE(slave.getTargets().empty());
    EXPECT_TRUE(master.getTargets().empty());
}

TEST(DirectedConnector, DumpShowsLinksAndLists)
{
    IntSlave source, target, other;
    source.setName("src");
    target.setName("dst");
    other.setName("from");
    source.connect(target);
    other.connect(source);
    source.isUnbound();
    const ConnectorBase::BehaviourList* list = source.getActiveList();

    std::ostringstream expected;
    expected << "SlaveConnector:  src(" << static_cast<const void*>(static_cast<DirectedConnectorBase*>(&source))
             << "), not local, connected to 1 slaves: \n    dst\n"
             << "  connected from 1 masters: \n    from\n"
             << "Active behaviour list @" << static_cast<const void*>(list) << ": 0 normal behaviours\n"
             << "0 call id behaviours\n0 normal precall bindings\n";
    ::testing::internal::CaptureStdout();
    source.dump();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected.str());

    source.disconnectAll();
    ::testing::internal::CaptureStdout();
    source.dump();
    std::string after = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(after.find("connected to 0 slaves\n  connected from 0 masters\n"), std::string::npos) << after;
    EXPECT_NE(after.find("Active behaviour list @0: 0 behaviours\n"), std::string::npos) << after;
    EXPECT_TRUE(target.getSources().empty());
    EXPECT_TRUE(other.getTargets().empty());
}

} // namespace
