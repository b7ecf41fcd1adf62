#include "Framework/Core/Components/BuiltinProtocols.h"
#include "Framework/Core/Components/ClockProtocols.h"
#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/PeripheralProtocols.h"
#include "Framework/Core/Components/QEDIProtocol.h"
#include "Framework/Core/Components/SignalProtocols.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace QXT_TKB2_Gardix_GX9_HJV_DUZ;

std::vector<std::string> behaviourNames(const kq::Port& port)
{
    std::vector<std::string> names;
    for (const auto& entry : port.getBehaviours())
        names.push_back(entry.first);
    return names;
}

struct PortCase
{
    const char* name;
    std::function<kq::Port*()> make;
    const char* protocolId;
    std::vector<std::string> behaviours;
};

class FreshPort : public testing::TestWithParam<PortCase>
{
};

TEST_P(FreshPort, HasItsBehavioursAndProtocolIdAndNothingBound)
{
    std::unique_ptr<kq::Port> port(GetParam().make());
    std::vector<std::string> expected = GetParam().behaviours;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, behaviourNames(*port));
    EXPECT_EQ(GetParam().protocolId, port->getProtocolId());
    EXPECT_EQ("(unpublished port)", port->getName());
    for (const auto& entry : port->getBehaviours())
    {
        EXPECT_EQ(entry.first, entry.second->getName());
        EXPECT_EQ(port.get(), entry.second->getParent());
    }
}

std::string portCaseName(const testing::TestParamInfo<PortCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, FreshPort,
    testing::Values(
        PortCase{"Control", [] { return new Builtin__ControlProtocol_89; }, "ZORV::Builtin.ControlProtocol",
                 {"configure", "init", "interconnect", "reset", "loadApplicationFile", "serializeState", "disconnect",
                  "terminate", "populateQEDIMap", "step", "getProperty", "bypass", "callSimEngine", "run", "stop",
                  "idle", "quit", "setSimulationEngine", "message"}},
        PortCase{"KQControl", [] { return new kq::KQControlProtocol; }, "ZORV::Builtin.ControlProtocol",
                 {"configure", "init", "interconnect", "reset", "loadApplicationFile", "serializeState", "disconnect",
                  "terminate", "populateQEDIMap", "step", "getProperty", "bypass", "callSimEngine", "run", "stop",
                  "idle", "quit", "setSimulationEngine", "message", "setParameterAttribute"}},
        PortCase{"Addressable", [] { return new Builtin__AddressablePortProtocol_89; },
                 "ZORV::Builtin.AddressablePortProtocol", {"mapRange", "mapDefault", "unmapRange"}},
        PortCase{"TimerControl", [] { return new TimerControl_89; }, "", {"cancel", "set", "isSet", "remaining"}},
        PortCase{"StateSignal", [] { return new StateSignal_89; }, "ZORV::kq.StateSignal", {"setValue", "getValue"}},
        PortCase{"SerialData", [] { return new SerialData_89; }, "",
                 {"dataTransmit", "dataReceive", "signalsSet", "signalsGet"}},
        PortCase{"QEDI", [] { return new kq::QEDIProtocol; }, "",
                 {"GetParameters", "GetParameterInfo", "GetParameterValues", "SetParameters", "GetInstructionCount",
                  "GetCycleCount", "LoadApplicationFile", "GetProperty", "GetApplicationsAndCommandLineParams",
                  "simShutdown", "qediRefresh"}}),
    portCaseName);

TEST(ProtocolPorts, UnboundBehavioursAreReportedExceptWhereADefaultExists)
{
    Value_89 value;
    Signal_89 signal;
    testing::internal::CaptureStderr();
    value.protocol.setValue(5);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    signal.protocol.setValue(kq::Signal::Asserted);
    EXPECT_EQ("*** Call to undefined behaviour:\n", testing::internal::GetCapturedStderr());
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("setValue"));
}

TEST(ProtocolPorts, UnboundResultsAreZero)
{
    Builtin__ControlProtocol_89 control;
    TimerControl_89 timer;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ("", control.protocol.getProperty("name"));
    EXPECT_FALSE(timer.protocol.isSet());
    EXPECT_EQ(0u, timer.protocol.remaining());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

TEST(ProtocolPorts, DumpShowsTheProtocolIdOnlyWhenThereIsOne)
{
    TimerControl_89 timer;
    Signal_89 signal;
    testing::internal::CaptureStdout();
    timer.dump();
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::Not(testing::HasSubstr("ProtocolID : ")));
    testing::internal::CaptureStdout();
    signal.dump();
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("ProtocolID : Protocol[ZORV::kq.Signal]"));
}

struct Listener
{
    std::vector<int> seen;
    void onValue(kq::Signal::State state) { seen.push_back(state); }
    unsigned int onRemaining() { return 42; }
};

TEST(ProtocolPorts, GeneratedSignalConnectsToTheHandWrittenOne)
{
    kq::Signal driver;
    Signal_89 input;
    Listener listener;
    input.setValue.bind<&Listener::onValue>(&listener);
    ASSERT_TRUE(driver.connectTo(input));
    driver.setValueConnector(kq::Signal::Deasserted);
    EXPECT_EQ((std::vector<int>{kq::Signal::Deasserted}), listener.seen);
}

TEST(ProtocolPorts, ProtocolObjectCallsThroughTheConnectedPeer)
{
    TimerControl_89 caller;
    TimerControl_89 timer;
    Listener listener;
    timer.remaining.bind<&Listener::onRemaining>(&listener);
    caller.connectTo(timer);
    protocol_TimerControl& protocol = caller.protocol;
    EXPECT_EQ(42u, protocol.remaining());
}

TEST(ProtocolPorts, DestroyingOneEndLeavesTheOtherIntactAndUnlinked)
{
    Signal_89 input;
    Listener listener;
    input.setValue.bind<&Listener::onValue>(&listener);
    {
        Signal_89 output;
        output.connectTo(input);
        output.setValue(kq::Signal::Asserted);
    }
    input.setValue(kq::Signal::Deasserted);
    EXPECT_EQ((std::vector<int>{kq::Signal::Asserted, kq::Signal::Deasserted}), listener.seen);
    EXPECT_EQ(1u, input.getBehaviours().size());
}

TEST(ProtocolPorts, FrameworkControlPortLeavesOnlySetParameterAttributeUnlinked)
{
    kq::KQControlProtocol framework;
    Builtin__ControlProtocol_89 generated;
    framework.connectTo(generated);
    std::vector<std::string> unlinked;
    for (const auto& entry : framework.getBehaviours())
    {
        kq::ConnectorBase* connector = entry.second;
        bool linked = connector->asDirectedConnector() ? !connector->asDirectedConnector()->getTargets().empty()
                                                       : !connector->asPeerConnector()->getPeers().empty();
        if (!linked)
            unlinked.push_back(entry.first);
    }
    EXPECT_EQ((std::vector<std::string>{"setParameterAttribute"}), unlinked);
}

} // namespace
