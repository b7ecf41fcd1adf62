#include "debug/qedi/ipc/PortMapDb.h"

#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/eslapi/QEDISimulation.h"
#include "debug/qedi/ipc/ConnServer.h"
#include "debug/qedi/server/VXRRegistry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace eslapi {

namespace {

QEDIConnServer* current = nullptr;

uint32_t decimal(const std::string& text)
{
    return uint32_t(std::strtoul(text.c_str(), nullptr, 10));
}

enum Request : uint32_t
{
    GetTargetsSimple = 1,
    GetTargetsExtended = 2,
    Heartbeat = 3,
    GetTargetsCount = 4,
    Shutdown = 5,
    GetTargetsOnServerPort = 6,
    GetTargetsLong = 8,
    GetFeatures = 9,
    GetFactories = 11
};

const char* debugName(uint32_t request)
{
    switch (request) {
    case Heartbeat:
        return "VXR_CONN_HEARTBEAT";
    case Shutdown:
        return "VXR_CONN_SHUTDOWN";
    case GetFeatures:
        return "VXR_CONN_GET_FEATURES";
    case GetFactories:
        return "VXR_CONN_GET_FACTORIES";
    default:
        return "VXR_CONN_GET_TARGETS";
    }
}

} // namespace

PortMapDb::PortMapDb(const std::string& fileName) : file(fileName)
{
    pid = std::to_string(::getpid());
    char host[101] = {};
    ::gethostname(host, sizeof host - 1);
    hostname = host;
    std::time_t now = std::time(nullptr);
    char when[32] = {};
    ctime_r(&now, when);
    starttime = std::string(when).substr(0, 24);
    char directory[4096] = {};
    if (::getcwd(directory, sizeof directory))
        workingdirectory = directory;
}

std::string PortMapDb::path() const
{
    // The directory and the name are joined with this host's separator.
    std::string directory;
    if (BKEnvironmentVariables::try_get_env("OXBENDPATH", directory))
        return directory + "/" + file;
    return file;
}

namespace {

// The file as white-space-separated tokens, and the values between them.
class PortMapReader
{
public:
    explicit PortMapReader(std::string text) : text(std::move(text)) {}

    // The next token; empty at the end.
    std::string token()
    {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        const size_t start = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        return text.substr(start, at - start);
    }
    // Everything up to the next "<", then its closing token; false when the
    // file ends first or the token does not close the element.
    bool value(const std::string& closing, std::string& value, bool trim)
    {
        const size_t end = text.find('<', at);
        if (end == std::string::npos)
            return false;
        value = text.substr(at, end - at);
        at = end;
        if (trim) {
            const size_t first = value.find_first_not_of(" \t\r\n");
            const size_t last = value.find_last_not_of(" \t\r\n");
            value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
        }
        return token() == closing;
    }

private:
    std::string text;
    size_t at = 0;
};

} // namespace

void PortMapDb::load()
{
    const std::string where = path();
    std::ifstream stream(where);
    if (!stream) {
        const std::string message = "error: cannot open portmap database file `" + file + "'";
        std::perror(message.c_str());
        return;
    }
    std::stringstream content;
    content << stream.rdbuf();
    PortMapReader reader(content.str());
    const struct
    {
        const char* name;
        std::string PortMapDb::*field;
    } headers[] = {{"pid", &PortMapDb::pid},
                   {"hostname", &PortMapDb::hostname},
                   {"workingdirectory", &PortMapDb::workingdirectory},
                   {"user", &PortMapDb::user},
                   {"starttime", &PortMapDb::starttime}};
    auto readFile = [&]() {
        if (reader.token() != "<portmap-db>")
            return false;
        for (;;) {
            const std::string token = reader.token();
            if (token.empty())
                return false;
            if (token == "</portmap-db>")
                return true;
            if (token == "<simulatortype>") {
                std::string value = reader.token();
                if (value.empty() || reader.token() != "</simulatortype>")
                    return false;
                simulatortype = value;
                continue;
            }
            for (const auto& header : headers)
                if (token == std::string("<") + header.name + ">") {
                    std::string value;
                    // The start time keeps its blanks.
                    if (!reader.value(std::string("</") + header.name + ">", value,
                                      header.field != &PortMapDb::starttime))
                        return false;
                    this->*header.field = value;
                }
            if (token != "<instance>")
                continue;
            std::unique_ptr<PortMapRecord> record(new PortMapRecord);
            for (;;) {
                const std::string field = reader.token();
                if (field.empty())
                    return false;
                if (field == "</instance>")
                    break;
                std::string* value = field == "<id>" ? &record->id
                                     : field == "<type>" ? &record->type
                                     : field == "<port>" ? &record->port
                                                         : nullptr;
                if (value && !reader.value("</" + field.substr(1), *value, true))
                    return false;
            }
            addRecord(std::move(record));
        }
    };
    if (!readFile())
        std::printf("error in portmap db file.\n");
}

void PortMapDb::removeFile() const
{
    const std::string where = path();
    // Nothing but a regular file is opened: a FIFO would hold the stop.
    struct stat status;
    if (::stat(where.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    std::ifstream stream(where);
    std::stringstream content;
    content << stream.rdbuf();
    PortMapReader reader(content.str());
    if (reader.token() != "<portmap-db>")
        return;
    for (std::string token = reader.token(); !token.empty() && token != "</portmap-db>"; token = reader.token()) {
        std::string value;
        if (token == "<pid>") {
            if (reader.value("</pid>", value, true) && value == std::to_string(::getpid()))
                std::remove(where.c_str());
            return;
        }
    }
}

void PortMapDb::addRecord(std::unique_ptr<PortMapRecord> record)
{
    for (auto it = records.begin(); it != records.end(); ++it)
        if ((*it)->id == record->id) {
            records.erase(it);
            break;
        }
    records.push_back(std::move(record));
}

QEDIConnServer::QEDIConnServer(PortMapDb* portMap) : map(portMap)
{
    std::string level;
    if (BKEnvironmentVariables::try_get_env("VXRCONNSERVER_DEBUG", level)) {
        debugLevel = std::atoi(level.c_str());
        std::printf("QEDIConnServer: enable debug messages (vlevel=%d).\n", debugLevel);
    }
    current = this;
}

QEDIConnServer::~QEDIConnServer()
{
    if (current == this)
        current = nullptr;
}

QEDIConnServer* QEDIConnServer::instance()
{
    return current;
}

void QEDIConnServer::writeHeader(WireWriter& out) const
{
    out.u32(decimal(map->pid));
    for (const std::string* text :
         {&map->hostname, &map->workingdirectory, &map->user, &map->starttime, &map->simulatortype})
        out.text(*text, text->size() + 1);
    out.u32(uint32_t(map->recordCount()));
}

void QEDIConnServer::writeExtendedRecord(WireWriter& out, const PortMapRecord& record, uint32_t port) const
{
    out.u32(port);
    QEDITargetInfo_t info;
    if (QEDIHostInterface* host = DefaultVXRRegistry::get()->getHostInterface()) {
        host->getTargetInfo(record, info);
    } else {
        copyQEDIText(info.targetName, record.type.c_str());
        copyQEDIText(info.instanceName, record.id.c_str());
    }
    const size_t bound = marshaller.shortBound();
    out.text(info.targetName, QEDI_TEXT_SIZE, bound);
    std::string instance = info.instanceName;
    // A long name keeps its start and its end, which tell instances apart.
    if (instance.size() > bound - 1)
        instance = instance.substr(0, 10) + "..." + instance.substr(instance.size() - (bound - 14));
    out.text(instance, bound);
    out.text(info.version, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    out.text(info.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    out.text(info.componentType, QEDI_TEXT_SIZE, bound);
    out.u32(info.numberOfParameters);
    out.u8(info.executesSoftware ? 1 : 0);
    out.u32(info.isHardwareModel);
    out.text(info.systemName, QEDI_TEXT_SIZE, bound);
    out.string(info.systemDescription);
}

void QEDIConnServer::writeFactories(WireWriter& out) const
{
    QEDIBroker* broker = DefaultVXRRegistry::get()->getBroker();
    if (!broker)
        return;
    // A hundred at a time, for as long as the broker fills whole batches. A
    // factory carries no texts of its own: each goes by its handle, with an
    // empty name and description.
    const uint32_t batchSize = 100;
    QEDISimulationFactory* batch[batchSize];
    for (uint32_t start = 0;; start += batchSize) {
        uint32_t count = 0;
        if (broker->GetSimulationFactories(start, batchSize, batch, &count) != QEDI_STATUS_OK)
            return;
        for (uint32_t i = 0; i < std::min(count, batchSize); ++i)
            if (batch[i]) {
                out.u64(reinterpret_cast<uintptr_t>(batch[i]));
                out.string("");
                out.string("");
            }
        if (count != batchSize)
            return;
    }
}

std::vector<uint8_t> QEDIConnServer::handleRequest(const uint8_t* request, uint32_t size)
{
    WireReader in(request, size);
    in.u32();
    uint32_t id = in.u32();
    uint32_t flag = id == GetTargetsOnServerPort ? in.u32() : 1;
    const bool known = id == GetTargetsSimple || id == GetTargetsExtended || id == Heartbeat ||
                       id == GetTargetsCount || id == Shutdown || id == GetTargetsOnServerPort ||
                       id == GetFeatures || id == GetFactories;
    if (debugLevel != 0) {
        if (known)
            std::printf("VXRConnServer::handleRequest: %s\n", debugName(id));
        else
            std::printf("QEDIConnServer::handleRequest: invalid request id '%d'\n", int(id));
    }
    std::vector<uint8_t> reply;
    WireWriter out(reply);
    out.u32(0);
    if (!in.ok() || !known) {
        out.u32(id);
        out.u32(QEDI_STATUS_UnknownCommand);
        return reply;
    }
    const uint32_t serverPort = uint32_t(ConnServer::instance()->port());
    switch (id) {
    case GetTargetsSimple:
        out.u32(id);
        writeHeader(out);
        for (size_t i = 0; i < map->recordCount(); ++i) {
            const PortMapRecord& record = map->record(i);
            out.text(record.id, record.id.size() + 1);
            out.text(record.type, record.type.size() + 1);
            out.u32(decimal(record.port));
        }
        out.u32(0);
        break;
    case GetTargetsExtended:
    case GetTargetsOnServerPort: {
        // Flag 0 asks for the long names of 7.0.
        const bool longNames = id == GetTargetsOnServerPort && flag == 0;
        if (longNames)
            marshaller.setVersion(QEDI_VERSION_7_0);
        out.u32(longNames ? uint32_t(GetTargetsLong) : id);
        writeHeader(out);
        for (size_t i = 0; i < map->recordCount(); ++i) {
            const PortMapRecord& record = map->record(i);
            writeExtendedRecord(out, record, id == GetTargetsExtended ? decimal(record.port) : serverPort);
        }
        out.u32(0);
        marshaller.setVersion(QEDI_VERSION_2_0);
        break;
    }
    case Heartbeat:
        out.u32(id);
        out.u32(0);
        break;
    case GetTargetsCount:
        out.u32(id);
        writeHeader(out);
        out.u32(serverPort);
        out.u32(0);
        break;
    case Shutdown:
        out.u32(id);
        out.u32(0);
        if (QEDIHostInterface* host = DefaultVXRRegistry::get()->getHostInterface())
            host->shutdownRequested(false);
        break;
    case GetFeatures:
        out.u32(id);
        out.string(DefaultVXRRegistry::get()->getBroker() ? "SUPPORTS_QEDI20_FACTORY" : "");
        break;
    default: // GetFactories
        out.u32(id);
        writeFactories(out);
        out.u64(0);
        break;
    }
    return reply;
}

} // namespace eslapi
