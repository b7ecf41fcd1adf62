// The run's history: the engine keeps it when asked, offers the components
// the channels to the outside, tells it of every stop and run, and gives
// debuggers views of the targets that tell it what they change.
#include "Framework/Runtime/SimulationEngine.h"

#include "Framework/Runtime/history/HistoryTargetView.h"
#include "Framework/Runtime/history/RunHistory.h"

namespace scx {

void SimulationEngine::enableHistory(uint64_t interval, uint64_t memoryLimit)
{
    trace("enableHistory(interval=%llu, memoryLimit=%llu)", static_cast<unsigned long long>(interval),
          static_cast<unsigned long long>(memoryLimit));
    if (m_history || m_connected)
        return;
    RunHistory::Settings settings;
    settings.interval = interval;
    settings.memoryLimit = memoryLimit;
    m_history.reset(new RunHistory(*this, settings));
    m_simulationContext.m_interfaceRegistry.RegisterInterface(kq::OutsideWorld::IFNAME(), kq::OutsideWorld::IFREVISION(),
                                                              &m_history->outside());
}

kq::RunHistoryInterface* SimulationEngine::runHistory()
{
    return m_history.get();
}

eslapi::QEDI* SimulationEngine::historyView(uint32_t id, eslapi::QEDI* target)
{
    std::unique_ptr<eslapi::QEDI>& view = m_historyViews[id];
    if (!view)
        view.reset(new HistoryTargetView(target, *m_history));
    return view.get();
}

} // namespace scx
