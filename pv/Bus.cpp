#include "pv/Bus.h"

namespace pv {

Bus::Bus()
{
    setProtocolId("ZORV::pv.PVBus");
    addBehaviour("read", &read);
    addBehaviour("write", &write);
    addBehaviour("debugRead", &debugRead);
    addBehaviour("debugWrite", &debugWrite);
    addBehaviour("busMapChanged", &busMapChanged);
    addBehaviour("discoverDownstreamChildDVMNodes", &discoverDownstreamChildDVMNodes);
    addBehaviour("discoverUpstreamParentDVMNodes", &discoverUpstreamParentDVMNodes);
    addBehaviour("aceSnoopRequest", &aceSnoopRequest);
    addBehaviour("debugACESnoopRequest", &debugACESnoopRequest);
    addBehaviour("doReadAccess", &doReadAccess);
    addBehaviour("doWriteAccess", &doWriteAccess);
}

bool Bus::connectBehaviours(Bus& target, uint32_t mask)
{
    static const uint32_t bits[] = {Read, Write, DebugRead, DebugWrite, BusMapChanged,
                                    DiscoverDownstreamChildDVMNodes, DiscoverUpstreamParentDVMNodes,
                                    AceSnoopRequest, DebugACESnoopRequest, DoReadAccess, DoWriteAccess};
    kq::ConnectorBase* sources[] = {&read, &write, &debugRead, &debugWrite, &busMapChanged,
                                    &discoverDownstreamChildDVMNodes, &discoverUpstreamParentDVMNodes,
                                    &aceSnoopRequest, &debugACESnoopRequest, &doReadAccess, &doWriteAccess};
    kq::ConnectorBase* targets[] = {&target.read, &target.write, &target.debugRead, &target.debugWrite,
                                    &target.busMapChanged, &target.discoverDownstreamChildDVMNodes,
                                    &target.discoverUpstreamParentDVMNodes, &target.aceSnoopRequest,
                                    &target.debugACESnoopRequest, &target.doReadAccess, &target.doWriteAccess};
    bool connected = true;
    for (size_t i = 0; i < sizeof bits / sizeof bits[0]; ++i) {
        if (mask & bits[i])
            connected = sources[i]->connect(*targets[i]) && connected;
    }
    return connected;
}

Device::Device()
{
    setProtocolId("ZORV::pv.PVDevice");
    addBehaviour("read", &read);
    addBehaviour("write", &write);
    addBehaviour("debugRead", &debugRead);
    addBehaviour("debugWrite", &debugWrite);
    addBehaviour("revokePrefetch", &revokePrefetch);
}

} // namespace pv
