#include "Framework/Core/Components/PeerConnector.h"
#include "Framework/Core/Components/tests/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace kq;
using kq::testing::Recorder;

namespace {

using Log = std::vector<std::string>;
using IntPeer = PeerConnector<int(int)>;

// Three peers linked A-B and B-C, each with its own binding.
class PeerChain : public ::testing::Test
{
protected:
    PeerChain()
    {
        a.bind<&Recorder::handle>(&ra);
        b.bind<&Recorder::handle>(&rb);
        c.bind<&Recorder::handle>(&rc);
        a.connect(b);
        b.connect(c);
    }

    Log log;
    Recorder ra{&log, "A", 1}, rb{&log, "B", 2}, rc{&log, "C", 3};
    IntPeer a, b, c;
};

TEST_F(PeerChain, MemberOrderFollowsTheConnectorAskedFirst)
{
    EXPECT_EQ(c(0), 1);
    EXPECT_EQ(log, (Log{"C:0", "B:0", "A:0"}));
    log.clear();
    a(1);
    EXPECT_EQ(log, (Log{"C:1", "B:1", "A:1"}));
}

TEST_F(PeerChain, OrderIsKeptForEveryMemberUntilTheNextChange)
{
    a(0);
    b(1);
    c(2);
    EXPECT_EQ(log, (Log{"A:0", "B:0", "C:0", "A:1", "B:1", "C:1", "A:2", "B:2", "C:2"}));
}

TEST_F(PeerChain, NewBindingIsSeenThroughEveryMember)
{
    a(0);
    Recorder extra{&log, "X", 9};
    b.bind<&Recorder::handle>(&extra);
    log.clear();
    EXPECT_EQ(c(1), 1);
    EXPECT_EQ(log, (Log{"C:1", "B:1", "X:1", "A:1"}));
}

TEST_F(PeerChain, DisconnectingLeavesTheRestConnected)
{
    a(0);
    EXPECT_TRUE(a.disconnect(b));
    log.clear();
    a(1);
    EXPECT_EQ(log, Log{"A:1"});
    log.clear();
    b(2);
    EXPECT_EQ(log, (Log{"B:2", "C:2"}));
    EXPECT_TRUE(a.getPeers().empty());
}

TEST_F(PeerChain, DestroyedMemberLeavesItsPeers)
{
    {
        IntPeer d;
        Recorder rd{&log, "D", 4};
        d.bind<&Recorder::handle>(&rd);
        c.connect(d);
        a(0);
        EXPECT_EQ(log, (Log{"A:0", "B:0", "C:0", "D:0"}));
    }
    log.clear();
    a(1);
    EXPECT_EQ(log, (Log{"A:1", "B:1", "C:1"}));
    EXPECT_EQ(c.getPeers().size(), 1u);
}

TEST(PeerConnector, LoneConnectorRunsItsBindingOrItsDefault)
{
    Log log;
    Recorder own{&log, "own", 1}, fallback{&log, "default", 2};
    IntPeer bound, defaulted;
    bound.bind<&Recorder::handle>(&own);
    defaulted.addDefaultBinding(makeBinding<&Recorder::handle>(&fallback));
    EXPECT_EQ(bound(1), 1);
    EXPECT_EQ(defaulted(2), 2);
    EXPECT_EQ(log, (Log{"own:1", "default:2"}));
}

TEST(PeerConnector, DoubleLinkIsRemovedByOneDisconnect)
{
    Log log;
    Recorder ra{&log, "A", 1};
    IntPeer a, b;
    a.bind<&Recorder::handle>(&ra);
    a.connect(b);
    a.connect(b);
    b(0);
    EXPECT_EQ(log, Log{"A:0"}); // a group holds each member once
    a.disconnect(b);
    EXPECT_TRUE(a.getPeers().empty());
    EXPECT_TRUE(b.getPeers().empty());
    EXPECT_TRUE(b.isUnbound());
}

// Linking two chains a-b and c-d at b-c, after the chains were asked for
// their lists, or not; the binding sits on d, before or after the link.
struct LinkCase
{
    const char* name;
    bool nearAsked;
    bool farAsked;
    bool bindBeforeLink;
};

class PeerLink : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(PeerLink, FarBindingRunsThroughTheNearEndAndTheGroupIsOne)
{
    const LinkCase& c = GetParam();
    Log log;
    Recorder rd{&log, "D", 4};
    IntPeer a, b, cc, d;
    a.connect(b);
    cc.connect(d);
    if (c.bindBeforeLink)
        d.bind<&Recorder::handle>(&rd);
    if (c.nearAsked) {
        EXPECT_TRUE(a.isUnbound());
    }
    if (c.farAsked) {
        EXPECT_EQ(d.isUnbound(), !c.bindBeforeLink);
    }
    b.connect(cc);
    if (!c.bindBeforeLink) {
        EXPECT_TRUE(a.isUnbound());
        EXPECT_TRUE(d.isUnbound());
        ASSERT_NE(a.getGroup(), nullptr);
        EXPECT_EQ(a.getGroup(), d.getGroup());
        EXPECT_EQ(a.getGroup()->members.size(), 4u);
        d.bind<&Recorder::handle>(&rd);
    }
    EXPECT_EQ(a(7), 4);
    EXPECT_EQ(b(8), 4);
    EXPECT_EQ(log, (Log{"D:7", "D:8"}));
    EXPECT_EQ(d.getGroup()->members.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    PeerConnector, PeerLink,
    ::testing::Values(LinkCase{"BothAskedBoundBefore", true, true, true},
                      LinkCase{"BothAskedBoundAfter", true, true, false},
                      LinkCase{"NearAskedBoundBefore", true, false, true},
                      LinkCase{"NearAskedBoundAfter", true, false, false},
                      LinkCase{"FarAskedBoundBefore", false, true, true},
                      LinkCase{"NeitherAskedBoundAfter", false, false, false}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(PeerConnector, RefusesAnotherSignature)
{
    IntPeer a;
    PeerConnector<void(int)> other;
    EXPECT_FALSE(a.connect(other));
    EXPECT_FALSE(a.canConnectTo(other));
    EXPECT_TRUE(a.getPeers().empty());
}

TEST(PeerConnector, DumpShowsPeersGroupAndCounts)
{
    IntPeer a, b;
    a.setName("a");
    b.setName("b");
    a.connect(b);
    a.isUnbound();
    std::ostringstream expected;
    expected << "PeerConnector: a(" << static_cast<const void*>(static_cast<PeerConnectorBase*>(&a))
             << "), connected to 1 peers: \n    b\n"
             << "  Peer Group @" << static_cast<const void*>(a.getGroup()) << "\n    a\n    b\n"
             << "  Active behaviour list: " << static_cast<const void*>(a.getActiveList())
             << " (0 normal behaviours and 0 call id behaviours)\n"
             << "  0 normal local bindings\n  0 call id local bindings\n  0 default bindings\n";
    ::testing::internal::CaptureStdout();
    a.dump();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected.str());
}

std::string dumpOf(ConnectorBase& connector)
{
    ::testing::internal::CaptureStdout();
    connector.dump();
    return ::testing::internal::GetCapturedStdout();
}

// A new link ends the group: until a member is asked again none has a group
// or an active list, and the group then made starts with the member asked.
TEST(PeerConnector, DumpAfterALinkShowsTheGroupOfTheMemberAskedNext)
{
    IntPeer a, b, c;
    a.setName("a");
    b.setName("b");
    c.setName("c");
    a.connect(b);
    a.isUnbound();
    b.connect(c);
    for (IntPeer* member : {&a, &b, &c}) {
        std::string dump = dumpOf(*member);
        EXPECT_EQ(dump.find("Peer Group"), std::string::npos) << dump;
        EXPECT_NE(dump.find("  NULL active behaviour list\n"), std::string::npos) << dump;
    }
    c.isUnbound();
    std::string asked = dumpOf(c);
    EXPECT_NE(asked.find("\n    c\n    b\n    a\n  Active behaviour list: "), std::string::npos) << asked;
    std::string other = dumpOf(a);
    EXPECT_NE(other.find("\n    c\n    b\n    a\n  NULL active behaviour list\n"), std::string::npos) << other;
}

} // namespace
