// Who this simulator is and which targets it offers, as the connection-level
// requests of a debugger that has not yet bound its channel ask for them;
// the same can be read from a port-map database file.
#pragma once

#include "debug/qedi/server/QEDICallMarshaller.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace eslapi {

struct PortMapRecord
{
    std::string type;
    std::string id;
    std::string port;
};

class PortMapDb
{
public:
    PortMapDb() : PortMapDb("qzdbg.db") {}
    explicit PortMapDb(const std::string& fileName);

    // A record of the same id is replaced.
    void addRecord(std::unique_ptr<PortMapRecord> record);
    void clearRecords() { records.clear(); }
    size_t recordCount() const { return records.size(); }
    const PortMapRecord& record(size_t index) const { return *records[index]; }
    // The file in the directory that OXBENDPATH names, else in the current one.
    std::string path() const;
    // Reads the header and the instances of the file: a field it holds
    // replaces ours, an instance is added as a record. A file that strays
    // from the format is read up to there.
    void load();
    // Deletes the file when it is this process's port map: a file that only
    // shares its name, or another process's, stays.
    void removeFile() const;

    std::string pid;
    std::string hostname;
    std::string user = "Unknown";
    std::string starttime;
    std::string workingdirectory;
    std::string simulatortype = "oxbend";

private:
    std::vector<std::unique_ptr<PortMapRecord>> records;
    std::string file;
};

// Answers the connection-level requests (heartbeat, target lists, features,
// factories, shutdown) of unbound channels.
class QEDIConnServer
{
public:
    explicit QEDIConnServer(PortMapDb* portMap);
    ~QEDIConnServer();

    // The process's connection-level server, or null.
    static QEDIConnServer* instance();

    std::vector<uint8_t> handleRequest(const uint8_t* request, uint32_t size);
    PortMapDb* portMap() const { return map; }

private:
    void writeHeader(WireWriter& out) const;
    void writeExtendedRecord(WireWriter& out, const PortMapRecord& record, uint32_t port) const;
    // The simulation factories the broker lists.
    void writeFactories(WireWriter& out) const;

    QEDICallMarshaller marshaller;
    int debugLevel = 0;
    PortMapDb* map;
};

} // namespace eslapi
