#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/PeerConnector.h"
#include "Framework/Core/Components/tests/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kq;
using kq::testing::Counting;
using kq::testing::Recorder;

namespace {

using IntSlave = SlaveConnector<int(int)>;

struct Payload
{
    int value;
};

struct PayloadUser
{
    std::vector<int> seen;
    int consume(Payload payload)
    {
        seen.push_back(payload.value);
        payload.value = -1;
        return 7;
    }
};

struct IdRecorder
{
    std::vector<CallId> ids;
    std::vector<std::string>* log;
    int withId(const CallId* id, int)
    {
        ids.push_back(*id);
        log->push_back("id");
        return 100;
    }
};

template <class Connector>
void* typedPart(Connector& connector)
{
    return static_cast<typename Connector::ConcreteConnectorBaseN*>(&connector);
}

TEST(TypedConnector, UnboundCallReportsUndefinedBehaviourEachTimeWithoutResolvingAgain)
{
    Counting<IntSlave> connector;
    EXPECT_TRUE(connector.isUnbound());
    int fetchesBefore = connector.fetches;
    for (int round = 0; round < 2; ++round) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(connector(5), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "*** Call to undefined behaviour:\n");
        std::string dump = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(dump.rfind("SlaveConnector:  (unused connector)(", 0), 0u) << dump;
    }
    EXPECT_EQ(connector.fetches, fetchesBefore + 1);
}

TEST(TypedConnector, UndefinedBehaviourReturnsTheZeroResultOfEachSignature)
{
    SlaveConnector<std::string(const std::string&)> text;
    SlaveConnector<void*()> pointer;
    PeerConnector<bool()> flag;
    MasterConnector<double()> number;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(text("x"), "");
    EXPECT_EQ(pointer(), nullptr);
    EXPECT_FALSE(flag());
    EXPECT_EQ(number(), 0.0);
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
}

TEST(TypedConnector, SingleBindingBecomesTheFastPath)
{
    std::vector<std::string> log;
    Recorder recorder{&log, "r", 3};
    IntSlave connector;
    connector.bind<&Recorder::handle>(&recorder);
    EXPECT_EQ(connector(41), 3);
    ConnectorBase::Binding binding = makeBinding<&Recorder::handle>(&recorder);
    EXPECT_EQ(connector.fastObject, binding.object);
    EXPECT_EQ(reinterpret_cast<ConnectorBase::Binding::Function>(connector.fastFunction), binding.function);
    EXPECT_FALSE(connector.needsCallId);
    EXPECT_EQ(log, std::vector<std::string>{"r:41"});
}

TEST(TypedConnector, SeveralBindingsRunInOrderAndTheLastResultIsReturned)
{
    std::vector<std::string> log;
    Recorder first{&log, "first", 1}, second{&log, "second", 2};
    IntSlave connector;
    connector.bind<&Recorder::handle>(&first);
    connector.bind<&Recorder::handle>(&second);
    EXPECT_EQ(connector(9), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"first:9", "second:9"}));
    EXPECT_EQ(connector.fastObject, typedPart(connector));
}

TEST(TypedConnector, ByValueArgumentReachesEveryBindingUnchanged)
{
    PayloadUser first, second;
    SlaveConnector<int(Payload)> connector;
    connector.bind<&PayloadUser::consume>(&first);
    connector.bind<&PayloadUser::consume>(&second);
    EXPECT_EQ(connector(Payload{5}), 7);
    EXPECT_EQ(first.seen, std::vector<int>{5});
    EXPECT_EQ(second.seen, std::vector<int>{5});
}

TEST(TypedConnector, DefaultBindingsRunOnlyWhileTheActiveListIsEmpty)
{
    std::vector<std::string> log;
    Recorder fallback{&log, "default", 1}, fallback2{&log, "default2", 2}, real{&log, "real", 3};
    IntSlave connector;
    connector.addDefaultBinding(makeBinding<&Recorder::handle>(&fallback));
    EXPECT_FALSE(connector.isUnbound());
    EXPECT_EQ(connector(1), 1);
    EXPECT_EQ(connector.fastObject, &fallback);

    connector.addDefaultBinding(makeBinding<&Recorder::handle>(&fallback2));
    EXPECT_EQ(connector(2), 2);

    connector.bind<&Recorder::handle>(&real);
    EXPECT_EQ(connector(3), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"default:1", "default:2", "default2:2", "real:3"}));
}

TEST(TypedConnector, DefaultAddedToABoundConnectorKeepsItsFastPath)
{
    std::vector<std::string> log;
    Recorder real{&log, "real", 3}, fallback{&log, "default", 1};
    Counting<IntSlave> connector;
    connector.bind<&Recorder::handle>(&real);
    connector(1);
    int fetches = connector.fetches;
    connector.addDefaultBinding(makeBinding<&Recorder::handle>(&fallback));
    EXPECT_EQ(connector.fastObject, &real);
    connector(2);
    EXPECT_EQ(connector.fetches, fetches + 1); // only the refresh of addDefaultBinding
}

TEST(TypedConnector, CallIdBindingsRunFirstWithConsecutiveIdentifiers)
{
    std::vector<std::string> log;
    IdRecorder ids{{}, &log};
    Recorder normal{&log, "normal", 5};
    IntSlave connector;
    connector.addCallIdBinding(makeBinding<&IdRecorder::withId>(&ids));
    connector.bind<&Recorder::handle>(&normal);
    EXPECT_EQ(connector(1), 5);
    EXPECT_TRUE(connector.needsCallId);
    EXPECT_EQ(connector(2), 5);
    const void* self = static_cast<ConnectorBase*>(&connector);
    EXPECT_EQ(ids.ids, (std::vector<CallId>{{self, 1}, {self, 2}}));
    EXPECT_EQ(log, (std::vector<std::string>{"id", "normal:1", "id", "normal:2"}));
}

TEST(TypedConnector, ResolvingWithoutCallIdsAlignsTheCurrentIdentifier)
{
    std::vector<std::string> log;
    Recorder normal{&log, "normal", 5};
    IntSlave connector;
    connector.bind<&Recorder::handle>(&normal);
    connector(1);
    CallId next = connector.getNextCallId();
    EXPECT_EQ(connector.getCurrentCallId(), (CallId{next.origin, next.sequence - 1}));
}

TEST(TypedConnector, InvalidationLeadsToExactlyOneResolution)
{
    std::vector<std::string> log;
    Recorder first{&log, "first", 1}, second{&log, "second", 2};
    Counting<IntSlave> connector;
    connector.bind<&Recorder::handle>(&first);
    connector.bind<&Recorder::handle>(&second);
    int fetches = connector.fetches;
    connector(1);
    connector(2);
    EXPECT_EQ(connector.fetches, fetches + 1);
    connector.unbind<&Recorder::handle>(&second);
    connector(3);
    connector(4);
    EXPECT_EQ(connector.fetches, fetches + 2);
    EXPECT_EQ(log, (std::vector<std::string>{"first:1", "second:1", "first:2", "second:2", "first:3", "first:4"}));
}

} // namespace
