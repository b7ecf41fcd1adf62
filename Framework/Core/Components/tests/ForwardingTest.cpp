#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/PeerConnector.h"
#include "Framework/Core/Components/tests/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace kq;
using kq::testing::Recorder;
using kq::testing::TestInterceptor;

namespace {

using Log = std::vector<std::string>;
using IntSlave = SlaveConnector<int(int)>;

struct IdRecorder
{
    std::vector<CallId> ids;
    int withId(const CallId* id, int) { ids.push_back(*id); return 0; }
};

const uintptr_t installerWord = 0x1230;

class Forwarding : public ::testing::Test
{
protected:
    Forwarding()
    {
        first.bind<&Recorder::handle>(&one);
        second.bind<&Recorder::handle>(&two);
        interceptor.targets = {&first, &second};
        source.installInterceptor(&interceptor, installerWord);
        source.bindCallIdForwarder();
    }

    Log log;
    Recorder one{&log, "first", 1}, two{&log, "second", 2};
    IntSlave first, second, source;
    TestInterceptor interceptor;
};

TEST_F(Forwarding, CallsEveryTargetAndReturnsTheLastResult)
{
    EXPECT_EQ(source(5), 2);
    EXPECT_EQ(source(6), 2);
    EXPECT_EQ(log, (Log{"first:5", "second:5", "first:6", "second:6"}));
    EXPECT_EQ(interceptor.listsMade, 1);
}

TEST_F(Forwarding, StaleCallListIsFetchedAgain)
{
    source(1);
    int tag = 0;
    source.getCallList(tag)->valid = false;
    source(2);
    EXPECT_EQ(interceptor.listsMade, 2);
    EXPECT_EQ(tag, 7);
}

TEST_F(Forwarding, SingleBindingTargetKeepsItsIdentifier)
{
    first(0);
    CallId before = first.getCurrentCallId();
    source(1);
    EXPECT_EQ(first.getCurrentCallId(), before);
}

TEST_F(Forwarding, TargetWithCallIdBindingsSeesTheForwardedIdentifier)
{
    IdRecorder ids;
    first.addCallIdBinding(makeBinding<&IdRecorder::withId>(&ids));
    uint64_t nextBefore = first.getNextCallId().sequence;
    source(1);
    first(2);
    const void* self = static_cast<ConnectorBase*>(&first);
    EXPECT_EQ(ids.ids, (std::vector<CallId>{{reinterpret_cast<const void*>(installerWord), CallId::Forwarded},
                                            {self, nextBefore}}));
}

TEST(PeerForwarding, ForwardedCallIsNotForwardedAgain)
{
    Log log;
    Recorder target{&log, "target", 1};
    PeerConnector<int(int)> peer, other;
    other.bind<&Recorder::handle>(&target);
    TestInterceptor interceptor;
    interceptor.targets = {&other};
    peer.installInterceptor(&interceptor, 0);
    peer.bindCallIdForwarder();
    ConnectorBase::Binding forwarder = peer.getLocalBindings().callIdBindings.at(0);
    auto call = reinterpret_cast<int (*)(void*, const CallId*, int)>(forwarder.function);

    CallId forwarded{nullptr, CallId::Forwarded};
    EXPECT_EQ(call(forwarder.object, &forwarded, 3), 0);
    EXPECT_TRUE(log.empty());
    CallId direct{&peer, 1};
    EXPECT_EQ(call(forwarder.object, &direct, 4), 1);
    EXPECT_EQ(log, Log{"target:4"});
}

TEST(CallIdOutput, ForwardedIdentifiersPrintAsSpecial)
{
    std::ostringstream direct, forwarded;
    int origin = 0;
    direct << CallId{&origin, 42};
    forwarded << CallId{&origin, CallId::Forwarded};
    std::ostringstream address;
    address << static_cast<const void*>(&origin);
    EXPECT_EQ(direct.str(), address.str() + ":42");
    EXPECT_EQ(forwarded.str(), address.str() + ":SPECIAL");
}

} // namespace
