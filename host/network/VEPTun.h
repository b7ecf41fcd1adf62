// The host bridge backend that connects the guest's Ethernet to a TAP
// interface of the host: guest frames are written to the interface, and the
// frames the host sends to it are read by the worker thread and queued to
// the guest. The interface must exist already (for instance made with
// "ip tuntap add <name> mode tap"); it is found under /sys/class/net and
// attached through /dev/net/tun.
#pragma once

#include "Framework/Core/Os/HostSockets.h"
#include "host/network/VEPBackend.h"

#include <string>
#include <vector>

// One TAP interface found on the host.
struct TapAdapterRecord
{
    std::string connectionName;
    std::string instanceId;
    std::string pnpInstanceId;
    std::string driverDescription;
};

class VEPTun : public VEPBackend
{
public:
    static constexpr uint32_t kLargestFrame = 65568;

    VEPTun(scx::SimulationContext* context, BackendOwner& bridge, const std::string& interfaceName,
           VirtualEthernet& port, uint32_t offload);
    ~VEPTun() override;

    bool sendFrame(const uint8_t* frame, uint32_t length) override;
    void pollHost() override;
    void wakeWorker() override { wake.set(); }
    bool open() override;
    bool setOffload(uint32_t value) override;

    const std::vector<TapAdapterRecord>& getAdapters() const { return adapters; }

    // Where interfaces are looked for; tests point it at a tree of their own.
    static std::string sysClassNet;

private:
    void scanAdapters();
    std::string findInstanceId() const;

    std::string interfaceName;
    int device = kq::net::kNoSocket;
    std::vector<TapAdapterRecord> adapters;
    kq::net::WakeEvent wake;
};
