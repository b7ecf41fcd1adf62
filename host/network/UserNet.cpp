#include "host/network/UserNet.h"

#include "Framework/Core/Components/ComponentMessages.h"
#include "host/network/UserNetStack.h"
#include "host/network/UserNetWorld.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace UserNetProxy;

std::string UserNet::resolverConfiguration = "/etc/resolv.conf";

namespace {

std::string trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool parseAddress(const std::string& text, uint32_t& address)
{
    in_addr parsed;
    if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

// Leading digits with an optional sign; 0 for anything else.
long decimal(const std::string& text)
{
    return std::strtol(text.c_str(), nullptr, 10);
}

} // namespace

UserNet::UserNet(scx::SimulationContext* context, BackendOwner& bridge, const std::string& subnet,
                 const std::string& ports, const std::string& optionText, VirtualEthernet& port, uint32_t offload)
    : VEPBackend(context, bridge, port, offload & ~0x10u), subnetText(subnet), portsText(ports), options{optionText}
{
}

UserNet::~UserNet()
{
    stopWorker();
    stack.reset();
    world.reset();
}

std::ostream& UserNet::warningStream()
{
    return bridge.messageStream(kq::MessageWarning);
}

bool UserNet::open()
{
    const std::string text = options.front();
    options.clear();
    std::stringstream pieces(text);
    std::string piece;
    while (std::getline(pieces, piece, ',')) {
        piece = trim(piece);
        if (piece.empty())
            continue;
        for (char& c : piece)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        size_t split = piece.find_first_of("=:");
        options.push_back(piece.substr(0, split));
        options.push_back(split == std::string::npos ? std::string() : piece.substr(split + 1));
    }
    if (!wake.valid()) {
        writeMessagePrefix(bridge.messageStream(kq::MessageError))
            << "Unable to establish inter-thread communication" << std::endl;
        return false;
    }
    return true;
}

bool UserNet::sendFrame(const uint8_t* frame, uint32_t length)
{
    // An empty record would read as a skip record.
    if (length > kLargestFrame || length == 0)
        return false;
    uint8_t* payload = toHost.reserve(length);
    if (!payload)
        return false;
    std::memcpy(payload, frame, length);
    toHost.commit(length);
    wakeWorker();
    return true;
}

void UserNet::pollHost()
{
    world->run_once(wake);
    const uint8_t* frame;
    uint32_t length;
    while (toHost.peek(frame, length)) {
        stack->ethernet.input(PacketCursor(frame, int32_t(length)));
        toHost.consume();
    }
}

bool UserNet::parseSubnet(const std::string& subnet, uint32_t& network, uint32_t& prefixLength)
{
    int a = 0, b = 0, c = 0, d = 0, prefix = 0;
    const char* text = subnet.c_str();
    bool parsed = std::sscanf(text, "%d.%d.%d.%d/%d", &a, &b, &c, &d, &prefix) == 5;
    if (!parsed) {
        d = 0;
        parsed = std::sscanf(text, "%d.%d.%d/%d", &a, &b, &c, &prefix) == 4;
    }
    if (!parsed) {
        c = d = 0;
        parsed = std::sscanf(text, "%d.%d/%d", &a, &b, &prefix) == 3;
    }
    if (!parsed) {
        b = c = d = 0;
        parsed = std::sscanf(text, "%d/%d", &a, &prefix) == 2;
    }
    if (!parsed) {
        a = 172;
        b = 20;
        c = 51;
        d = 0;
        prefix = 24;
    }
    if (prefix < 1)
        prefix = 24;
    if (prefix > 29)
        prefix = 29;
    prefixLength = uint32_t(prefix);
    const uint32_t address = uint32_t(a & 0xFF) << 24 | uint32_t(b & 0xFF) << 16 | uint32_t(c & 0xFF) << 8 |
                             uint32_t(d & 0xFF);
    network = address & ~(0xFFFFFFFFu >> prefixLength);
    return parsed;
}

void UserNet::readHostResolver()
{
    std::ifstream file(resolverConfiguration);
    std::string line;
    std::vector<std::string> search;
    std::string domain;
    bool haveSearch = false;
    while (std::getline(file, line)) {
        std::stringstream words(line);
        std::string keyword;
        words >> keyword;
        std::string rest;
        std::getline(words, rest);
        rest = trim(rest);
        if (keyword == "nameserver") {
            uint32_t address;
            if (parseAddress(rest, address))
                stack->ip.add_dns_server(address);
        } else if (keyword == "search" && !rest.empty()) {
            // Every blank or comma ends a name.
            haveSearch = true;
            search.clear();
            std::string name;
            for (char c : rest) {
                if (c == ' ' || c == '\t' || c == ',') {
                    search.push_back(name);
                    name.clear();
                } else {
                    name += c;
                }
            }
            search.push_back(name);
        } else if (keyword == "domain" && !rest.empty()) {
            domain = rest;
        }
    }
    if (haveSearch)
        stack->searchList = search;
    else if (!domain.empty())
        stack->searchList = {domain};
}

void UserNet::forwardPorts()
{
    // An address that does not parse is reported and the item skipped.
    auto endpoint = [this](const std::string& part, uint32_t defaultAddress, uint32_t& address, long& port) {
        size_t colon = part.rfind(':');
        if (colon == std::string::npos) {
            address = defaultAddress;
            port = decimal(part);
            return true;
        }
        if (!parseAddress(part.substr(0, colon), address)) {
            writeMessagePrefix(warningStream()) << "Unable to parse IP & Port specification '" << part << "'"
                                                << std::endl;
            return false;
        }
        port = decimal(part.substr(colon + 1));
        return true;
    };
    std::stringstream items(portsText);
    std::string item;
    std::vector<std::string> all;
    while (std::getline(items, item, ','))
        all.push_back(item);
    if (!portsText.empty() && portsText.back() == ',')
        all.push_back(std::string());
    for (const std::string& entry : all) {
        size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            writeMessagePrefix(warningStream()) << "Unable to find '=' in port specification '" << entry << "'"
                                                << std::endl;
            continue;
        }
        const std::string hostPart = entry.substr(0, equals);
        const std::string guestPart = entry.substr(equals + 1);
        uint32_t hostAddress, guestAddress;
        long hostPort, guestPort;
        if (!endpoint(hostPart, INADDR_ANY, hostAddress, hostPort) ||
            !endpoint(guestPart, stack->ip.getNetwork() + 1, guestAddress, guestPort))
            continue;
        // Without an address a forwarded port listens on loopback only.
        const bool loopbackOnly = hostPart.find(':') == std::string::npos;
        uint16_t bound = world->create_listener(hostAddress, uint16_t(hostPort), guestAddress, uint16_t(guestPort),
                                                loopbackOnly);
        if (bound != 0 && bound != uint16_t(hostPort))
            writeMessagePrefix(bridge.messageStream(kq::MessageInfo))
                << "...binding to port " << bound << " instead" << std::endl;
        if (bound != 0)
            actualPorts += std::to_string(bound) + "=" + guestPart + ",";
    }
    if (!actualPorts.empty() && actualPorts.back() == ',')
        actualPorts.pop_back();
}

void UserNet::prepareStart()
{
    stack.reset();
    world.reset();
    actualPorts.clear();
    world.reset(new UserNetWorld(*this));
    stack.reset(new Stack(*world, options, offload));
    world->setStack(stack.get());
    uint32_t network, prefixLength;
    if (!parseSubnet(subnetText, network, prefixLength))
        writeMessagePrefix(warningStream()) << "Unable to parse subnet specifier '" << subnetText
                                            << "', using default '172.20.51.0/24'." << std::endl;
    stack->ip.set_subnet(network, prefixLength);
    stack->ethernet.ownAddress = {0x02, 0x6b, 0x3e, 0xef, 0xff, 0xff};
    readHostResolver();
    forwardPorts();
    toHost.reset();
}
