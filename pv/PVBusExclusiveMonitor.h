// The global exclusive monitor placed on a bus path in front of a memory: a
// bus mapper with one output whose controller lets the exclusive-monitor
// engine watch every access in its shareability domain. Its factory is the
// only way to make one.
#pragma once

namespace kq {
class ComponentFactory;
}

namespace pv {

kq::ComponentFactory* PVBusExclusiveMonitor_GetFactory();

} // namespace pv
