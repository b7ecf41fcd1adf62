#include "platform/peripherals/RegisterTable.h"

#include "Framework/Core/Services/CheckpointArrays.h"
#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/eslapi/SerializationInterface.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

template <class T>
void serializeStored(cp::SerializationInterface& state, const char* key, void* storage, uint32_t count)
{
    T* values = static_cast<T*>(storage);
    if (count == 1)
        state.field(key, *values);
    else
        cp::serializeArray(state, key, values, count);
}

} // namespace

uint32_t RegisterRow::attribute() const
{
    if (debugAttribute >= 0)
        return static_cast<uint32_t>(debugAttribute);
    if (access == RegisterAccess::ReadOnly)
        return eslapi::QEDI_REG_READ_ONLY;
    return readable() ? eslapi::QEDI_REG_READ_WRITE : eslapi::QEDI_REG_WRITE_ONLY;
}

uint32_t RegisterRow::holdable() const
{
    const uint32_t width = bitsWide >= 32 ? ~0u : (1u << bitsWide) - 1;
    if (heldBits)
        return heldBits & width;
    if (access == RegisterAccess::ReadOnly || writeHook)
        return width;
    return (writableBits | resetValue) & width;
}

std::vector<RegisterRow> registerBlock(uint32_t count, uint32_t stride, std::vector<RegisterRow> rows,
                                       uint32_t firstNumber)
{
    for (RegisterRow& row : rows) {
        row.array(count, stride);
        row.firstNumber = firstNumber;
    }
    if (!rows.empty())
        rows.front().blockRows = static_cast<uint32_t>(rows.size());
    return rows;
}

RegisterTable::RegisterTable(std::vector<RegisterRow> given) : rows(std::move(given))
{
    uint32_t words = 0;
    for (const RegisterRow& row : rows)
        words = std::max(words, (row.offset + (row.count - 1) * row.stride) / 4 + 1);
    if (rows.size() >= kNoRow)
        throw std::logic_error("a register table of more rows than its decode numbers");
    slots.assign(words, Slot{nullptr, nullptr, nullptr, kNoRow, 0});
    for (uint32_t r = 0; r < rows.size(); ++r) {
        const RegisterRow& row = rows[r];
        for (uint32_t element = 0; element < row.count; ++element) {
            const uint32_t offset = row.offset + element * row.stride;
            if (offset % 4 != 0)
                throw std::logic_error(refusal(row, offset, "is not at a word's offset, which is all the bus decodes"));
            const Slot& taken = slots[offset / 4];
            if (taken.row != kNoRow)
                throw std::logic_error(refusal(row, offset, "overlaps ") + rows[taken.row].name);
            slots[offset / 4] = {row.readHook, row.writeHook, row.afterWriteHook, static_cast<uint16_t>(r),
                                 static_cast<uint16_t>(element)};
        }
        if (row.storage.address && !row.checkpointKey && !row.unsavedBecause && !savedElsewhere(row))
            throw std::logic_error(refusal(row, row.offset, "is stored but neither saved nor says why not"));
        saves = saves || (row.checkpointKey && (row.storage.address || row.checkpointHook));
        uint32_t held = 0;
        for (const RegisterRow& other : rows)
            if (other.storage.address == row.storage.address && other.storage.index == row.storage.index)
                held |= other.holdable();
        holdable.push_back(held);
        firstName.push_back(static_cast<uint32_t>(names.size()));
        if (row.count == 1)
            continue;
        const bool describedByElement = std::strstr(row.description, "%u") != nullptr;
        for (uint32_t element = 0; element < row.count; ++element) {
            char text[256];
            std::snprintf(text, sizeof text, row.name, row.firstNumber + element);
            names.emplace_back(text);
            if (describedByElement)
                std::snprintf(text, sizeof text, row.description, row.firstNumber + element);
            descriptions.emplace_back(describedByElement ? text : row.description);
        }
    }
}

std::string RegisterTable::refusal(const RegisterRow& row, uint32_t offset, const char* what)
{
    char text[160];
    std::snprintf(text, sizeof text, "register %s at 0x%X %s", row.name, offset, what);
    return text;
}

// A write-only set or clear register acts on the storage of the register
// that saves it.
bool RegisterTable::savedElsewhere(const RegisterRow& row) const
{
    for (const RegisterRow& other : rows)
        if (other.checkpointKey && other.storage.address == row.storage.address &&
            other.storage.index == row.storage.index)
            return true;
    return false;
}

RegisterTable::RegisterTable(std::vector<RegisterRow> rows, const std::vector<RegisterRow>& more)
    : RegisterTable([&] {
          rows.insert(rows.end(), more.begin(), more.end());
          return std::move(rows);
      }())
{
}

const char* RegisterTable::elementName(uint32_t row, uint32_t element) const
{
    if (rows[row].count == 1)
        return rows[row].name;
    return names[firstName[row] + element].c_str();
}

const char* RegisterTable::elementDescription(uint32_t row, uint32_t element) const
{
    if (rows[row].count == 1)
        return rows[row].description;
    return descriptions[firstName[row] + element].c_str();
}

void UnmappedRegisterAccessTrace::describe()
{
    using XTV::v1::FIELD_TYPE_BOOL;
    using XTV::v1::FIELD_TYPE_STRING;
    using XTV::v1::FIELD_TYPE_UNSIGNED;
    setDefaults("UnmappedRegisterAccess",
                "The guest accessed an offset where the device has no register: the read gives 0, the write "
                "changes nothing.");
    add_field("DEVICE", "The device's instance name.", FIELD_TYPE_STRING, 0, 256);
    add_field("READ", "Whether the access is a read (else a write).", FIELD_TYPE_BOOL, 1);
    add_field("OFFSET", "The byte offset in the device's register window.", FIELD_TYPE_UNSIGNED, 4);
    add_field("WIDTH", "The access width in bytes.", FIELD_TYPE_UNSIGNED, 4);
}

RegisterFile::RegisterFile(RegisterDevice& device, const RegisterTable& table, RegisterFile* first)
    : device(device), table(table), unmapped(first ? first->unmapped : ownUnmapped)
{
    for (const RegisterRow& row : table.getRows()) {
        uint8_t* storage = row.storage.address
                               ? static_cast<uint8_t*>(row.storage.address(device)) + row.storage.index * row.storage.bytes
                               : nullptr;
        const bool clears =
            row.access == RegisterAccess::WriteOneToClear || row.access == RegisterAccess::WriteOnlyOneToClear;
        const bool sets = row.access == RegisterAccess::WriteOneToSet || row.access == RegisterAccess::WriteOnlyOneToSet;
        bound.push_back({storage, row.writableBits, row.resetValue, clears || sets ? ~0u : ~row.writableBits,
                         clears ? 0u : ~0u, clears ? ~0u : 0u, row.storage.bytes,
                         row.access == RegisterAccess::ReadOnly, row.readable()});
    }
    slots = table.getSlots().data();
    words = static_cast<uint32_t>(table.getSlots().size());
    rows = bound.data();
}

void RegisterFile::reportUnmapped(bool isRead, uint32_t offset, uint32_t bytes)
{
    unmapped.fire(device.getHierarchicalName().c_str(), isRead, offset, bytes);
}

void RegisterFile::reset(int level)
{
    const std::vector<RegisterRow>& rows = table.getRows();
    for (uint32_t r = 0; r < rows.size(); ++r) {
        if (!bound[r].storage || !rows[r].resets || (rows[r].keptOverWarmResets && level != 0))
            continue;
        for (uint32_t element = 0; element < rows[r].count; ++element)
            store(bound[r], element, rows[r].resetValue);
    }
}

void RegisterFile::serialize(cp::SerializationInterface& state)
{
    const std::vector<RegisterRow>& rows = table.getRows();
    // The object the rows before put their values in, if any.
    std::string object;
    for (uint32_t r = 0; r < rows.size(); ++r) {
        const RegisterRow& row = rows[r];
        void* storage = bound[r].storage;
        if (!row.checkpointKey || (!storage && !row.checkpointHook))
            continue;
        const char* dot = std::strchr(row.checkpointKey, '.');
        const std::string owner = dot ? std::string(row.checkpointKey, dot) : std::string();
        const char* key = dot ? dot + 1 : row.checkpointKey;
        if (owner != object) {
            if (!object.empty())
                state.end_object(object.c_str());
            object = owner;
            if (!object.empty())
                state.start_object(object.c_str());
        }
        if (row.checkpointHook) {
            row.checkpointHook(device, state, key);
            continue;
        }
        switch (row.storage.bytes) {
        case 1: serializeStored<uint8_t>(state, key, storage, row.count); break;
        case 2: serializeStored<uint16_t>(state, key, storage, row.count); break;
        case 4: serializeStored<uint32_t>(state, key, storage, row.count); break;
        default: serializeStored<uint64_t>(state, key, storage, row.count); break;
        }
        if (!state.is_saving())
            refuseUnholdable(r);
    }
    if (!object.empty())
        state.end_object(object.c_str());
}

void RegisterFile::refuseUnholdable(uint32_t r) const
{
    const RegisterRow& row = table.getRows()[r];
    const uint64_t holdable = table.holdableBits(r);
    for (uint32_t element = 0; element < row.count; ++element) {
        const uint64_t value = load(bound[r], element);
        if ((value & ~holdable) == 0)
            continue;
        // The record as the file holds it, and the device by the name a
        // debugger gives it: a file can hold several devices' records.
        std::string record = std::string("\"") + row.checkpointKey + "\"";
        if (row.count > 1)
            record += "[" + std::to_string(element) + "]";
        char text[128];
        std::snprintf(text, sizeof text, " holds 0x%llX, which register ", static_cast<unsigned long long>(value));
        throw kq::JSONValue::SerializationException(record + text + table.elementName(r, element) + " of " +
                                                    device.getHierarchicalName() + " cannot hold");
    }
}

void RegisterFile::describe(std::vector<DebugRegister>& registers, uint32_t idBase) const
{
    const std::vector<RegisterRow>& rows = table.getRows();
    for (uint32_t first = 0; first < rows.size(); first += rows[first].blockRows) {
        for (uint32_t element = 0; element < rows[first].count; ++element) {
            for (uint32_t r = first; r < first + rows[first].blockRows; ++r) {
                const RegisterRow& row = rows[r];
                if (!row.listed)
                    continue;
                // The view's variable is the storage that holds the register
                // whole, as a read gives it.
                uint8_t* stored = row.readable() && row.storage.bytes * 8 == row.bitsWide ? bound[r].storage : nullptr;
                DebugRegister described{table.elementName(r, element), idBase + row.offset + element * row.stride,
                                         row.bitsWide, table.elementDescription(r, element), row.attribute(),
                                         eslapi::QEDI_REGTYPE_HEX,
                                         stored ? stored + element * row.storage.bytes : nullptr};
                described.row = &row;
                registers.push_back(described);
            }
        }
    }
}

void RegisterFile::addTraceSource(kq::ComponentTrace& trace)
{
    if (&unmapped != &ownUnmapped)
        return;
    unmapped.describe();
    trace.addTraceSource(&unmapped);
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
