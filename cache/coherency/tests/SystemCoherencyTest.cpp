#include "cache/coherency/SystemCoherency.h"

#include "Framework/Core/Services/DeferredActions.h"
#include "pv/tests/TraceFieldLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace SystemCoherency;

// The interconnect as the slave ports see it: it records the enables asked
// for and answers with the effects it is told to.
class Slave : public sci_slave_if
{
public:
    void print_origin_name(std::ostream& os) override { os << "board.wqi"; }
    bool describe_origin(std::ostream& os) override { return false; }
    void set_coherency_enables(uint32_t port, bool enabled, sci_effect::effect_t& onSnoops,
                               sci_effect::effect_t& onDvm) override
    {
        enables.push_back({port, enabled});
        onSnoops = snoopEffect;
        onDvm = dvmEffect;
        if (completeWithin)
            completeWithin->try_complete_all_transitions();
    }
    kq_deferred_actions::deferred_actions_t& get_deferred_actions() override { return deferred; }
    std::ostream& get_report_stream() override { return reports; }

    std::vector<std::pair<uint32_t, bool>> enables;
    sci_effect::effect_t snoopEffect = sci_effect::routed;
    sci_effect::effect_t dvmEffect = sci_effect::routed;
    // The owner that completes transitions while it applies the enables.
    system_coherency_slave_ports_t* completeWithin = nullptr;
    kq_deferred_actions::deferred_actions_t deferred;
    std::ostringstream reports;
};

class Origin : public origin_info_if
{
public:
    explicit Origin(std::string description) : description(std::move(description)) {}
    void print_origin_name(std::ostream& os) override { os << "board.cpu"; }
    bool describe_origin(std::ostream& os) override
    {
        os << description;
        return !description.empty();
    }
    std::string description;
};

// A master that records the upstream actions it receives.
class Master
{
public:
    explicit Master(pv::SystemCoherencyInterfacePort& slavePort)
    {
        port.doUpstreamAction.bind<&Master::receive>(this);
        port.connectTo(slavePort);
    }
    bool send(downstream_action_t action, origin_info_if* origin = nullptr)
    {
        return port.doDownstreamAction(DownstreamAction(origin, action));
    }
    bool receive(const UpstreamAction& action)
    {
        received.push_back(action.action);
        return true;
    }

    pv::SystemCoherencyInterfacePort port;
    std::vector<upstream_action_t> received;
};

class SciTest : public testing::Test
{
public:
    SciTest() : ports(&slave, 3), master(ports.port(1)) {}

    Slave slave;
    system_coherency_slave_ports_t ports;
    Master master;
};

TEST_F(SciTest, EnterCompletesAtOnceWhenNeitherChannelFollowsTheLink)
{
    slave.snoopEffect = slave.dvmEffect = sci_effect::ignored_as_not_managed_by_sci;
    pv::testing::FieldLog states(&ports.sci_link_state_trace, "new_link_state");
    EXPECT_TRUE(master.send(enter_coherency_domain));
    EXPECT_EQ(coherency_enabled, ports.link_state(1));
    EXPECT_EQ((std::vector<uint64_t>{coherency_connect, coherency_enabled}), states.values);
    EXPECT_EQ((std::vector<upstream_action_t>{entered_coherency_domain}), master.received);
    EXPECT_EQ((std::vector<std::pair<uint32_t, bool>>{{1, true}}), slave.enables);
}

TEST_F(SciTest, RoutedEnterWaitsForTheOwnersCompletion)
{
    master.send(enter_coherency_domain);
    EXPECT_EQ(coherency_connect, ports.link_state(1));
    EXPECT_TRUE(master.received.empty());
    ports.try_complete_all_transitions();
    EXPECT_EQ(coherency_enabled, ports.link_state(1));
    EXPECT_TRUE(master.received.empty()) << "the upstream action waits in the owner's queue";
    slave.deferred.run_all();
    EXPECT_EQ((std::vector<upstream_action_t>{entered_coherency_domain}), master.received);

    master.send(leave_coherency_domain);
    EXPECT_EQ(coherency_disconnect, ports.link_state(1));
    EXPECT_EQ(false, slave.enables.back().second);
    ports.try_complete_all_transitions();
    slave.deferred.run_all();
    EXPECT_EQ(coherency_disabled, ports.link_state(1));
    EXPECT_EQ(left_coherency_domain, master.received.back());
}

TEST_F(SciTest, IllegalTransitionIsReportedAndChangesNothing)
{
    slave.snoopEffect = slave.dvmEffect = sci_effect::ignored_as_not_managed_by_sci;
    master.send(enter_coherency_domain);
    size_t enables = slave.enables.size();
    Origin origin("running");
    master.send(enter_coherency_domain, &origin);
    EXPECT_EQ(coherency_enabled, ports.link_state(1));
    EXPECT_EQ(enables, slave.enables.size());
    EXPECT_EQ("board.wqi: System Coherency Interface protocol violation\n"
              "Master 'board.cpu' on upstream port 1 describes itself as:-\n"
              "running\n"
              "     slave_in_reset  : 0\n"
              "     master_in_reset : 0\n"
              "     link state      : coherency_enabled\n"
              "Asked to change state the link state to coherency_disabled because:-\n"
              "    master_requests_enter_coherency_domain\n"
              "but such a transition is illegal at this time.\n",
              slave.reports.str());
}

TEST_F(SciTest, MasterInResetMayNotEnterOrLeave)
{
    master.send(master_signal_reset_rising_edge);
    Origin origin("");
    EXPECT_TRUE(master.send(leave_coherency_domain, &origin));
    EXPECT_NE(std::string::npos, slave.reports.str().find("Master 'board.cpu' on upstream port 1\n"));
    EXPECT_NE(std::string::npos,
              slave.reports.str().find("Violation is that the master was in reset and sent a message to leave the \n"));
    EXPECT_EQ(coherency_disabled, ports.link_state(1));
}

TEST_F(SciTest, MasterResetFromTheDomainIsReportedOnceAtTheNextTransaction)
{
    slave.snoopEffect = slave.dvmEffect = sci_effect::ignored_as_not_managed_by_sci;
    master.send(enter_coherency_domain);
    Origin origin("reset by its watchdog\n");
    master.send(master_signal_reset_rising_edge, &origin);
    EXPECT_EQ(coherency_disconnect, ports.link_state(1));
    pv::testing::FieldLog problems(&ports.reset_problem_trace, "why");
    ports.report_reset_problems_if_any();
    ports.report_reset_problems_if_any();
    ASSERT_EQ(1u, problems.values.size());

    // Completion waits until the master has left reset.
    ports.try_complete_all_transitions();
    EXPECT_EQ(coherency_disconnect, ports.link_state(1));
    master.send(master_signal_reset_falling_edge);
    ports.try_complete_all_transitions();
    EXPECT_EQ(coherency_disabled, ports.link_state(1));
}

TEST_F(SciTest, SlaveResetForgetsProblemsAndMovesLinksOut)
{
    Master other(ports.port(2));
    master.send(enter_coherency_domain);
    ports.try_complete_all_transitions();
    other.send(enter_coherency_domain);
    ports.try_complete_all_transitions();
    master.send(master_signal_reset_rising_edge);
    other.send(leave_coherency_domain);
    slave.deferred.run_all();

    pv::testing::FieldLog problems(&ports.reset_problem_trace, "why");
    ports.set_slave_reset(true);
    EXPECT_EQ(coherency_disabled, ports.link_state(1)) << "disconnecting links leave the domain";
    EXPECT_EQ(coherency_disabled, ports.link_state(2));
    ports.report_reset_problems_if_any();
    EXPECT_TRUE(problems.values.empty());
    slave.deferred.run_all();
    EXPECT_EQ(slave_signal_reset_rising_edge, other.received.back());

    // Out of reset, a connecting link completes once the enables are in effect.
    other.send(enter_coherency_domain);
    ports.set_slave_reset(false);
    EXPECT_EQ(coherency_connect, ports.link_state(2));
    ports.try_complete_all_transitions();
    slave.deferred.run_all();
    EXPECT_EQ(coherency_enabled, ports.link_state(2));
}

TEST_F(SciTest, SlaveResetOfIdlePortsAsksForEnablesOffOnce)
{
    ports.set_slave_reset(false);
    EXPECT_TRUE(slave.enables.empty());
    pv::testing::FieldLog resets(&ports.sci_reset_signal_trace, "why");
    ports.set_slave_reset(true);
    EXPECT_EQ((std::vector<uint64_t>{1, 1, 1}), resets.values);
    EXPECT_EQ((std::vector<std::pair<uint32_t, bool>>{{0, false}, {1, false}, {2, false}}), slave.enables);
    EXPECT_TRUE(master.received.empty());
    slave.deferred.run_all();
    EXPECT_EQ((std::vector<upstream_action_t>{slave_signal_reset_rising_edge}), master.received);
}

TEST_F(SciTest, UnknownActionsAreRefusedAndUnboundMastersGetNothing)
{
    EXPECT_FALSE(master.send(static_cast<downstream_action_t>(9)));
    EXPECT_TRUE(master.send(no_downstream_action));
    pv::SystemCoherencyInterfacePort silent;
    silent.connectTo(ports.port(0));
    slave.snoopEffect = slave.dvmEffect = sci_effect::ignored_as_not_managed_by_sci;
    EXPECT_TRUE(silent.doDownstreamAction(DownstreamAction(nullptr, enter_coherency_domain)));
    EXPECT_EQ(coherency_enabled, ports.link_state(0));
    slave.deferred.run_all();
}

TEST(SciSlavePorts, CompletionsAskedForDuringATransitionRunAfterItLastFirst)
{
    Slave many;
    system_coherency_slave_ports_t wide(&many, 40);
    std::vector<std::unique_ptr<Master>> masters;
    for (uint32_t i = 0; i < 40; ++i) {
        masters.emplace_back(new Master(wide.port(i)));
        masters.back()->send(enter_coherency_domain);
    }
    many.completeWithin = &wide;
    wide.set_slave_reset(true);
    pv::testing::FieldLog completed(&wide.sci_upstream_action_trace, "upstream_port_index");
    wide.set_slave_reset(false);
    ASSERT_EQ(40u, completed.values.size());
    for (uint32_t i = 0; i < 40; ++i) {
        EXPECT_EQ(39u - i, completed.values[i]);
        EXPECT_EQ(coherency_enabled, wide.link_state(i));
    }
    many.deferred.run_all();
}

TEST_F(SciTest, DumpWritesTheSelectedPorts)
{
    master.send(master_signal_reset_rising_edge);
    std::ostringstream os;
    ports.dump(os, 0x6);
    EXPECT_EQ("    port  1 :   coherency_disabled (master in reset)    port  2 :   coherency_disabled", os.str());
}

TEST(SciMasterPort, FollowsItsWishAndTheSlavesAnswers)
{
    Slave slave;
    system_coherency_slave_ports_t ports(&slave, 1);
    system_coherency_master_port_t endpoint;
    endpoint.port.connectTo(ports.port(0));
    pv::testing::FieldLog actions(&ports.sci_downstream_action_trace, "action");

    endpoint.request_enter_coherency_domain();
    endpoint.request_enter_coherency_domain();
    endpoint.request_leave_coherency_domain();
    EXPECT_EQ(coherency_connect, endpoint.link_state);
    ports.try_complete_all_transitions();
    slave.deferred.run_all();
    // Entered, and the wish to leave sends leave at once.
    EXPECT_EQ(coherency_disconnect, endpoint.link_state);
    EXPECT_EQ((std::vector<uint64_t>{enter_coherency_domain, leave_coherency_domain}), actions.values);

    ports.try_complete_all_transitions();
    slave.deferred.run_all();
    EXPECT_EQ(coherency_disabled, endpoint.link_state);

    endpoint.request_enter_coherency_domain();
    ports.try_complete_all_transitions();
    slave.deferred.run_all();
    EXPECT_EQ(coherency_enabled, endpoint.link_state);
    endpoint.master_reset_rising();
    EXPECT_EQ(coherency_disconnect, endpoint.link_state);
    endpoint.master_reset_falling();
    EXPECT_EQ(master_signal_reset_falling_edge, actions.values.back());
    EXPECT_FALSE(endpoint.do_upstream_action(UpstreamAction(nullptr, static_cast<upstream_action_t>(7))));

    system_coherency_master_port_t unbound;
    unbound.request_enter_coherency_domain();
    EXPECT_EQ(coherency_connect, unbound.link_state);
}

} // namespace
