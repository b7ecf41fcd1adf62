#include "debug/vessa/services/VessaInstanceTable.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"

namespace vessa {
namespace r0master {

namespace {

const VessaU64JsonEncodedKey tableIdKey("tableId");
const VessaU64JsonEncodedKey indexKey("index");
const VessaU64JsonEncodedKey countKey("count");
const VessaU64JsonEncodedKey recordsKey("records");
const VessaU64JsonEncodedKey rowKey("row");
const VessaU64JsonEncodedKey dataKey("data");
const VessaU64JsonEncodedKey errorKey("error");

const char* const tableIdArg = "tableId:{descr:'Opaque table id of the table to %s.',type:'NumberU64'}";
const char* const tableErrors = "'E_unknown_instance_id','E_unknown_table_id','E_index_out_of_range'";

void writeOptional(VessaU64JsonWriter::ObjectWriter& object, const char* name, const std::string& text)
{
    if (!text.empty())
        object.writeMember(name, VessaValue::fromString(text));
}

void writeCellErrors(VessaU64JsonWriter& writer, VessaU64JsonWriter::ObjectWriter& object,
                     const std::vector<TableCellError>& errors)
{
    if (errors.empty())
        return;
    object.writeMemberName(errorKey);
    VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
    for (const TableCellError& cell : errors) {
        VessaU64JsonWriter::ObjectWriter e = writer.openObject();
        e.writeMember(indexKey, VessaValue(cell.index));
        e.writeMember("name", VessaValue::fromString(cell.name));
        e.writeMember("errorCode", VessaValue::fromS64(cell.errorCode));
        e.close();
        list.countElement();
    }
}

std::string tableIdText(const char* verb)
{
    std::string text = tableIdArg;
    return text.replace(text.find("%s"), 2, verb);
}

} // namespace

void writeTableInfo(VessaU64JsonWriter& writer, const TableInfo& table)
{
    VessaU64JsonWriter::ObjectWriter object = writer.openObject();
    object.writeMember("name", VessaValue::fromString(table.name));
    object.writeMember("description", VessaValue::fromString(table.description));
    object.writeMember(tableIdKey, VessaValue(table.tableId));
    object.writeMemberName("columns");
    {
        VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
        for (const TableColumnInfo& column : table.columns) {
            VessaU64JsonWriter::ObjectWriter c = writer.openObject();
            c.writeMember("name", VessaValue::fromString(column.name));
            c.writeMember("description", VessaValue::fromString(column.description));
            c.writeMember("type", VessaValue::fromString(column.type));
            c.writeMember("bitWidth", VessaValue(column.bitWidth));
            c.writeMember("rwMode", VessaValue::fromString(column.rwMode));
            writeOptional(c, "format", column.format);
            writeOptional(c, "formatShort", column.formatShort);
            writeOptional(c, "formatLong", column.formatLong);
            c.close();
            list.countElement();
        }
    }
    object.writeMember("minIndex", VessaValue(table.minIndex));
    object.writeMember("maxIndex", VessaValue(table.maxIndex));
    object.writeMember("indexFormatHint", VessaValue::fromString(table.indexFormatHint));
    writeOptional(object, "formatShort", table.formatShort);
    writeOptional(object, "formatLong", table.formatLong);
}

VessaInstanceTable::VessaInstanceTable(VessaInstance* instance)
    : defaultReadDelegate([](const TableInfo&, uint64_t, uint64_t, TableReadResult&) {
          return int32_t(E_not_implemented);
      }),
      defaultWriteDelegate([](const TableInfo&, const std::vector<TableRecord>&, TableWriteResult&) {
          return int32_t(E_not_implemented);
      }),
      instance(instance)
{
    VessaFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(
        this, "table_getList", &VessaInstanceTable::table_getList,
        functionInfoText("Gets the static meta information of all tables exposed by an instance. This information "
                         "can be used to retrieve the actual volatile data and render this data in a client in a "
                         "suitable form.",
                         targetInstIdArg, "'E_unknown_instance_id'", "TableInfo[]",
                         "List of tables that are exposed by this instance. The client should honor the order of "
                         "this list when displaying a list of tables."),
        "VessaInstanceTable");
    decoder.registerFunction(
        this, "table_read", &VessaInstanceTable::table_read,
        functionInfoText("Reads data from a table in order to display it to the user. The semantics are \\'peek\\' "
                         "rather than \\'bus read\\'. This must be as free of side effects as possible.",
                         "count:{descr:'Number of records to read, starting at \\'index\\'. Default is 1. The index "
                         "\\'index\\'+\\'count\\'-1 must be in the range minIndex to maxIndex, else "
                         "E_index_out_of_range is returned.',type:'NumberU64',optional:true,defval:1},"
                         "index:{descr:'The row number from which to start reading. This must be in the range "
                         "minIndex to maxIndex, else E_index_out_of_range is returned.',type:'NumberU64'}," +
                             std::string(targetInstIdArg) + "," + tableIdText("read from"),
                         tableErrors, "TableReadResult",
                         "List of table records that were read from the table. This is an array even if only one "
                         "record was read. The size of the array is always the same as \\'count\\'."),
        "VessaInstanceTable");
    decoder.registerFunction(
        this, "table_write", &VessaInstanceTable::table_write,
        functionInfoText("Writes individual fields in individual table records. The semantics are \\'poke\\' rather "
                         "than \\'bus write\\'. This should be as free of side effects as possible while keeping all "
                         "simulation state consistent.",
                         std::string(targetInstIdArg) +
                             ",records:{descr:'List of table records to be written. This is an array even if only "
                             "one record is written. The size of the array determines how many records are "
                             "written.It is valid to specify a subset of the values of a record to write a subset "
                             "of table cells, potentially only one.',type:'TableRecord[]'}," +
                             tableIdText("write to"),
                         tableErrors, "TableWriteResult",
                         "An object that contains errors, if any occurred when writing cells."),
        "VessaInstanceTable");
}

TableInfo& VessaInstanceTable::addTableInfo(const std::string& name)
{
    TableInfo table;
    table.name = name;
    table.tableId = tables.size();
    table.readDelegate = defaultReadDelegate;
    table.writeDelegate = defaultWriteDelegate;
    tables.push_back(table);
    return tables.back();
}

TableInfo* VessaInstanceTable::findTable(VessaReceivedRequest& request)
{
    const uint64_t tableId = request.readRequiredU64(tableIdKey);
    if (tableId < tables.size())
        return &tables[tableId];
    request.sendError(instance->getOutgoingInterface(), E_unknown_table_id, "Unknown table id.");
    return nullptr;
}

void VessaInstanceTable::table_getList(VessaReceivedRequest& request)
{
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
        for (const TableInfo& table : tables) {
            writeTableInfo(writer, table);
            list.countElement();
        }
    }
    request.sendResponse(instance->getOutgoingInterface());
}

void VessaInstanceTable::table_read(VessaReceivedRequest& request)
{
    TableInfo* table = findTable(request);
    if (!table)
        return;
    VessaInterface* out = instance->getOutgoingInterface();
    const uint64_t index = request.readRequiredU64(indexKey);
    uint64_t count = 1;
    request.readOptionalU64(countKey, count);
    TableReadResult result;
    if (count != 0) {
        if (index < table->minIndex)
            return request.sendError(out, E_index_out_of_range, "Index is smaller than minIndex.");
        if (count > ~uint64_t(0) - index)
            return request.sendError(out, E_index_out_of_range, "Index plus count is overflowed.");
        if (index + count - 1 > table->maxIndex)
            return request.sendError(out, E_index_out_of_range, "Index plus count is larger than maxIndex.");
        if (const int32_t code = table->readDelegate(*table, index, count, result))
            return request.sendError(out, code, "Cannot read table");
    }
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = writer.openObject();
        object.writeMemberName(dataKey);
        {
            VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
            for (const TableRecord& record : result.data) {
                VessaU64JsonWriter::ObjectWriter r = writer.openObject();
                r.writeMember(indexKey, VessaValue(record.index));
                r.writeMemberName(rowKey);
                {
                    VessaU64JsonWriter::ObjectWriter row = writer.openObject();
                    for (const auto& cell : record.row)
                        row.writeMember(cell.first, cell.second);
                }
                r.close();
                list.countElement();
            }
        }
        writeCellErrors(writer, object, result.error);
    }
    request.sendResponse(out);
}

void VessaInstanceTable::table_write(VessaReceivedRequest& request)
{
    TableInfo* table = findTable(request);
    if (!table)
        return;
    VessaInterface* out = instance->getOutgoingInterface();
    std::vector<TableRecord> records;
    request.readRequiredRecordArray(recordsKey, [&](VessaU64JsonReader& reader) {
        TableRecord record;
        VessaU64JsonReader::ObjectReader object = reader.openObject();
        object.readRequiredU64(indexKey, record.index);
        object.readRequiredObjectMap(rowKey, record.row);
        records.push_back(record);
    });
    TableWriteResult result;
    if (!records.empty()) {
        const int32_t code = table->writeDelegate(*table, records, result);
        instance->notifyStateChanged();
        if (code != E_ok)
            return request.sendError(out, code, "Cannot write table");
    }
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = writer.openObject();
        writeCellErrors(writer, object, result.error);
    }
    request.sendResponse(out);
}

} // namespace r0master
} // namespace vessa
