// Gives every debug target and every trace component of the simulation that
// has no Vessa instance yet an instance "component." plus its name, filled by
// an adapter from its debug view and trace sources.
#pragma once

#include <memory>
#include <vector>

namespace scx {
class SimulationContext;
}

namespace vessa {
namespace r0master {
class VessaInstance;
}
} // namespace vessa

namespace kq {

class QEDIVessaAdapter;
class TraceSourceSubscription;

struct QEDIVessaAdapterEntry {
    std::unique_ptr<vessa::r0master::VessaInstance> instance;
    std::unique_ptr<QEDIVessaAdapter> adapter;
    // Publishes the trace sources that the component lists after the set-up.
    std::unique_ptr<TraceSourceSubscription> lateSources;

    QEDIVessaAdapterEntry();
    QEDIVessaAdapterEntry(QEDIVessaAdapterEntry&&) noexcept;
    // The subscription ends first, then the instance: it unregisters before
    // its adapter's delegates go.
    ~QEDIVessaAdapterEntry();
};

class QEDIVessaAdapterManager
{
public:
    static std::vector<QEDIVessaAdapterEntry> createAdapters(scx::SimulationContext* context);
    // Ends the entries with one hand-off to the registry for all of them.
    static void deleteAdapters(std::vector<QEDIVessaAdapterEntry>& entries);
};

} // namespace kq
