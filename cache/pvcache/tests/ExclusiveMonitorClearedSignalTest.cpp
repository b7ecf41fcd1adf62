#include "cache/pvcache/ExclusiveMonitorClearedSignal.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Listener
{
    void onValue(uint32_t master) { masters.push_back(master); }
    kq::ValuePort port;
    std::vector<uint32_t> masters;
};

TEST(ExclusiveMonitorClearedSignal, DeliversAtOnceOrWithTheDeferredActionsOnlyWhenConnected)
{
    struct Case
    {
        const char* name;
        bool connected;
        bool immediate;
        std::vector<uint32_t> beforeRun;
        std::vector<uint32_t> afterRun;
        pv::exclusive_monitor_cleared_signal_t::mode_t mode;
    } cases[] = {
        {"passing through", true, true, {3, 4}, {3, 4}, pv::exclusive_monitor_cleared_signal_t::Immediate},
        {"modelling state", true, false, {}, {3, 4}, pv::exclusive_monitor_cleared_signal_t::Deferred},
        {"not tracked", false, false, {}, {}, pv::exclusive_monitor_cleared_signal_t::Off},
    };
    for (const Case& c : cases) {
        kq_deferred_actions::deferred_actions_t deferred;
        pv::exclusive_monitor_cleared_signal_t signal(deferred);
        Listener listener;
        listener.port.setValueConnector.bind<&Listener::onValue>(&listener);
        signal.port.connectTo(listener.port);
        signal.setConnected(c.connected);
        signal.setDeliveryMode(c.immediate);
        signal.raiseCleared(3);
        signal.raiseCleared(4);
        EXPECT_EQ(c.beforeRun, listener.masters) << c.name;
        deferred.run_all();
        EXPECT_EQ(c.afterRun, listener.masters) << c.name;
        EXPECT_EQ(c.mode, signal.deliveryMode()) << c.name << ": the first release tested the output";
    }
}

} // namespace
