#include "host/network/VEPTun.h"

#include "Framework/Core/Components/ComponentMessages.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

std::string VEPTun::sysClassNet = "/sys/class/net";

VEPTun::VEPTun(scx::SimulationContext* context, BackendOwner& bridge, const std::string& interfaceName,
               VirtualEthernet& port, uint32_t offload)
    : VEPBackend(context, bridge, port, offload), interfaceName(interfaceName)
{
}

VEPTun::~VEPTun()
{
    stopWorker();
    kq::net::closeSocket(device);
}

void VEPTun::scanAdapters()
{
    DIR* directory = ::opendir(sysClassNet.c_str());
    if (!directory)
        return;
    while (dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::ifstream flagsFile(sysClassNet + "/" + name + "/tun_flags");
        std::string text;
        if (!(flagsFile >> text))
            continue;
        unsigned long flags = std::strtoul(text.c_str(), nullptr, 0);
        if (flags & IFF_TAP)
            adapters.push_back({name, name, "", "TAP"});
    }
    ::closedir(directory);
}

std::string VEPTun::findInstanceId() const
{
    for (const TapAdapterRecord& adapter : adapters) {
        if (adapter.connectionName == interfaceName)
            return adapter.instanceId;
    }
    return std::string();
}

bool VEPTun::open()
{
    scanAdapters();
    const std::string instanceId = findInstanceId();
    if (instanceId.empty())
        return false;
    const std::string path = "/dev/net/tun:" + instanceId;
    device = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ifreq request{};
    request.ifr_flags = IFF_TAP | IFF_NO_PI;
    std::strncpy(request.ifr_name, instanceId.c_str(), IFNAMSIZ - 1);
    if (device < 0 || ::ioctl(device, TUNSETIFF, &request) != 0) {
        int error = errno;
        kq::net::closeSocket(device);
        writeMessagePrefix(bridge.messageStream(kq::MessageError))
            << "Failed to open TAP at " << path << ", Error=" << error << std::endl;
        return false;
    }
    offload = 0;
    return true;
}

bool VEPTun::sendFrame(const uint8_t* frame, uint32_t length)
{
    // The outcome is not awaited: a frame the interface refuses is lost.
    (void)!::write(device, frame, length);
    return true;
}

void VEPTun::pollHost()
{
    pollfd entries[2] = {{device, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    if (::poll(entries, 2, -1) <= 0)
        return;
    if (entries[1].revents)
        wake.reset();
    if (entries[0].revents & POLLIN) {
        uint8_t buffer[kLargestFrame];
        ssize_t length = ::read(device, buffer, sizeof buffer);
        if (length > 0)
            queueToGuest(buffer, uint32_t(length));
        if (length >= 0 || errno == EAGAIN)
            return;
    } else if (!(entries[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
        return;
    }
    // A failing interface (one that was deleted reports nothing else) is
    // polled again a little later, not in a spin.
    ::usleep(1000);
}

bool VEPTun::setOffload(uint32_t value)
{
    offload = value;
    writeMessagePrefix(bridge.messageStream(kq::MessageInfo)) << "Reconfigure TAP '" << interfaceName << "'"
                                                              << std::endl;
    offload = 0;
    return true;
}
