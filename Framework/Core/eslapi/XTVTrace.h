// The trace interfaces through which plug-ins and adapters find trace sources
// and receive their events. The order of the virtual operations is part of
// the interface: separately built plug-ins call them through the table.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

#include <cstdint>

namespace XTV {
namespace v1 {

class TraceSource;
class EventClass;

enum Status : uint32_t
{
    XTV_STATUS_OK = 0,
    // The callback or counter to remove is not attached.
    XTV_STATUS_NOT_ATTACHED = 3
};

enum FieldTypeCode : uint32_t
{
    // Unsigned integer; a byte block when the size is 0.
    FIELD_TYPE_UNSIGNED = 0,
    FIELD_TYPE_SIGNED = 1,
    FIELD_TYPE_BOOL = 2,
    // Unsigned integer with named values.
    FIELD_TYPE_ENUM = 3,
    FIELD_TYPE_FLOAT = 4,
    FIELD_TYPE_STRING = 5
};

struct EnumConstant
{
    uint32_t value;
    const char* name;
};

// Receives one event record: the 16-bit event-class id, then the selected
// fields at the offsets the class reports. Valid only during the call.
typedef void (*EventCallback)(void* userData, const EventClass* eventClass, const uint8_t* record);

class EventFieldType
{
public:
    virtual ~EventFieldType() {}
    virtual const TraceSource* GetTraceSource() const = 0;
    // Position of the field in its source.
    virtual uint32_t GetIndex() const = 0;
    virtual const char* GetName() const = 0;
    virtual const char* GetDescription() const = 0;
    virtual uint32_t GetType() const = 0;
    // Bytes of a fixed-size field; 0 for a variable-size one.
    virtual uint16_t GetSize() const = 0;
    virtual uint16_t GetMaxSize() const = 0;
    virtual uint32_t GetNumEnumConstants() const = 0;
    // Constants are sorted by value.
    virtual EnumConstant GetEnumConstant(uint32_t index) const = 0;
    // Null when the value has no name.
    virtual const char* LookupEnumConstant(uint32_t value) const = 0;
};

class EventClass
{
public:
    virtual ~EventClass() {}
    virtual uint16_t GetId() const = 0;
    virtual TraceSource* GetTraceSource() const = 0;
    // Bit n selects the field with index n.
    virtual uint32_t GetMask() const = 0;
    virtual uint64_t GetRecordSize() const = 0;
    virtual uint32_t GetNumFields() const = 0;
    // The selected field at a position (0 is the lowest selected index).
    virtual const EventFieldType* GetField(uint32_t position) const = 0;
    // Position of the named field within the class, -1 when not selected.
    virtual int32_t GetFieldIndex(const char* name) const = 0;
    // Byte offset of the selected field in a record; for a variable-size
    // field the offset of its data, with the 16-bit length just before it.
    virtual uint64_t GetFieldOffset(uint32_t position) const = 0;
    virtual Status RegisterCallback(EventCallback callback, void* userData) = 0;
    virtual Status UnregisterCallback(EventCallback callback, void* userData) = 0;
    virtual uint32_t Query(uint64_t first, uint64_t second) = 0;
};

class TraceSource
{
public:
    virtual ~TraceSource() {}
    // Position among the visible sources of the owning component, 0xFFFFFFFF
    // for a hidden source or one without owner.
    virtual uint32_t GetIndex() const = 0;
    virtual const char* GetName() const = 0;
    virtual const char* GetDescription() const = 0;
    virtual uint32_t GetNumFields() const = 0;
    virtual const EventFieldType* FindField(const char* name) const = 0;
    virtual const EventFieldType* GetField(uint32_t index) const = 0;
    // The source keeps the class.
    virtual EventClass* CreateEventClass(uint32_t mask) = 0;
    virtual Status RegisterCounter32(uint32_t* counter) = 0;
    virtual Status RegisterCounter64(uint64_t* counter) = 0;
    virtual Status UnregisterCounter32(uint32_t* counter) = 0;
    virtual Status UnregisterCounter64(uint64_t* counter) = 0;
};

// The trace sources of one component.
class ComponentTraceInterface : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "ComponentTraceInterface1"; }
    static eslapi::if_rev_t IFREVISION() { return 2; }

    // Counts the visible sources.
    virtual uint32_t GetNumOfTraceSources() = 0;
    // Finds visible and hidden sources.
    virtual TraceSource* GetTraceSource(const char* name) = 0;
    // Visible sources in name order.
    virtual TraceSource* GetTraceSource(uint32_t index) = 0;
    // Reserved; answers null.
    virtual eslapi::CAInterface* GetExtension() = 0;
    virtual const char* GetComponentTypeName() = 0;
    virtual const char* GetComponentVersion() = 0;
};

// The component trace registries of the whole simulation, by component path.
class SystemTraceInterface : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "SystemTraceInterface1"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    virtual uint32_t GetNumOfTraceComponents() = 0;
    virtual const char* GetComponentTracePath(uint32_t index) = 0;
    virtual ComponentTraceInterface* GetComponentTrace(const char* path) = 0;
    virtual ComponentTraceInterface* GetComponentTrace(uint32_t index) = 0;
};

} // namespace v1
} // namespace XTV
