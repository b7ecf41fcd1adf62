// The add-on through which an instance shows tabular debug data, such as the
// contents of a cache: the static description of every table, and the
// owner's delegates that read and write rows. It stores no table data.
#pragma once

#include "debug/vessa/core/VessaValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vessa {

class VessaU64JsonWriter;

namespace r0master {

class VessaInstance;
class VessaReceivedRequest;

struct TableColumnInfo {
    std::string name;
    std::string description;
    std::string format;
    std::string type;
    uint64_t bitWidth = 0;
    std::string formatShort;
    std::string formatLong;
    std::string rwMode;
};

struct TableRecord {
    uint64_t index = ~uint64_t(0);
    std::map<std::string, VessaValue> row;
};

struct TableCellError {
    uint64_t index;
    std::string name;
    int64_t errorCode;
};

struct TableReadResult {
    std::vector<TableRecord> data;
    std::vector<TableCellError> error;
};

struct TableWriteResult {
    std::vector<TableCellError> error;
};

struct TableInfo;
using TableReadDelegate =
    std::function<int32_t(const TableInfo& table, uint64_t index, uint64_t count, TableReadResult& result)>;
using TableWriteDelegate =
    std::function<int32_t(const TableInfo& table, const std::vector<TableRecord>& records, TableWriteResult& result)>;

struct TableInfo {
    std::string name;
    std::string description;
    uint64_t tableId = 0;
    std::vector<TableColumnInfo> columns;
    uint64_t minIndex = 0;
    uint64_t maxIndex = ~uint64_t(0);
    std::string indexFormatHint = "hex";
    std::string formatShort;
    std::string formatLong;
    TableReadDelegate readDelegate;
    TableWriteDelegate writeDelegate;
};

void writeTableInfo(VessaU64JsonWriter& writer, const TableInfo& table);

class VessaInstanceTable
{
public:
    explicit VessaInstanceTable(VessaInstance* instance);

    // The reference stays valid until the next table is added.
    TableInfo& addTableInfo(const std::string& name);

    TableReadDelegate defaultReadDelegate;
    TableWriteDelegate defaultWriteDelegate;

private:
    void table_getList(VessaReceivedRequest& request);
    void table_read(VessaReceivedRequest& request);
    void table_write(VessaReceivedRequest& request);
    TableInfo* findTable(VessaReceivedRequest& request);

    VessaInstance* instance;
    std::vector<TableInfo> tables;
};

} // namespace r0master
} // namespace vessa
