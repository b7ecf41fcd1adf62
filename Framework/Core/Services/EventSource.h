// Trace sources: named streams of events with typed fields. A component
// declares a source, adds it to its trace registry and fires it; consumers
// select fields through event classes and receive one packed record per class
// and event. Sources are used on the simulation thread only.
#pragma once

#include "Framework/Core/Support/ActivationFlag.h"
#include "Framework/Core/Support/BypassTraceConsumer.h"
#include "Framework/Core/eslapi/XTVTrace.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace kq {

class ComponentTrace;
class EventSourceBase;

// A byte block of at most N bytes, for a variable-size field.
template <size_t N>
struct size_and_pointer
{
    int32_t size;
    const void* pointer;
};

// The mask that selects every field of a source with n fields.
uint32_t fieldMaskForCount(uint32_t n);

class KQEventFieldType : public XTV::v1::EventFieldType
{
public:
    // A maxSize of 0 for a fixed-size field becomes the size.
    KQEventFieldType(const std::string& name, const std::string& description, uint32_t type, uint16_t size,
                     uint16_t maxSize);
    // Type, sizes and enumeration constants as like's.
    KQEventFieldType(const std::string& name, const std::string& description, const KQEventFieldType& like);

    const XTV::v1::TraceSource* GetTraceSource() const override;
    uint32_t GetIndex() const override { return index_; }
    const char* GetName() const override { return name_.c_str(); }
    const char* GetDescription() const override { return description_.c_str(); }
    uint32_t GetType() const override { return type_; }
    uint16_t GetSize() const override { return size_; }
    uint16_t GetMaxSize() const override { return maxSize_; }
    uint32_t GetNumEnumConstants() const override { return static_cast<uint32_t>(enumConstants_.size()); }
    XTV::v1::EnumConstant GetEnumConstant(uint32_t index) const override;
    const char* LookupEnumConstant(uint32_t value) const override;

    // The name is kept by pointer. False when the value is present already.
    bool addEnumConstant(uint32_t value, const char* name);
    bool removeEnumConstant(uint32_t value);
    bool renameEnumConstant(uint32_t value, const char* name);

private:
    friend class EventSourceBase;

    EventSourceBase* source_ = nullptr;
    uint32_t index_ = 0;
    std::string name_;
    std::string description_;
    uint32_t type_;
    uint16_t size_;
    uint16_t maxSize_;
    // Sorted by value; values unique.
    std::vector<XTV::v1::EnumConstant> enumConstants_;
};

class KQEventClass : public XTV::v1::EventClass
{
public:
    static constexpr uint32_t maxFields = 32;

    uint16_t GetId() const override { return id_; }
    XTV::v1::TraceSource* GetTraceSource() const override;
    uint32_t GetMask() const override { return mask_; }
    uint64_t GetRecordSize() const override { return recordSize_; }
    uint32_t GetNumFields() const override { return numFields_; }
    const XTV::v1::EventFieldType* GetField(uint32_t position) const override;
    int32_t GetFieldIndex(const char* name) const override;
    uint64_t GetFieldOffset(uint32_t position) const override;
    XTV::v1::Status RegisterCallback(XTV::v1::EventCallback callback, void* userData) override;
    XTV::v1::Status UnregisterCallback(XTV::v1::EventCallback callback, void* userData) override;
    uint32_t Query(uint64_t first, uint64_t second) override;

private:
    friend class EventSourceBase;

    struct SelectedField
    {
        const KQEventFieldType* field;
        uint64_t offset;
    };
    struct Callback
    {
        XTV::v1::EventCallback function;
        void* userData;
    };

    KQEventClass(EventSourceBase* source, uint32_t mask, uint16_t id);

    EventSourceBase* source_;
    uint32_t mask_;
    uint16_t id_;
    uint8_t numFields_ = 0;
    uint64_t recordSize_ = 0;
    SelectedField fields_[maxFields] = {};
    std::vector<Callback> callbacks_;
};

// Counts the events of a source. Linked to a source as a counter trigger, it
// follows the source's own count from the moment it was linked, shifted by
// its offset, and is told through onTrigger when that value reaches 0.
class EventCounter
{
public:
    virtual ~EventCounter() {}
    virtual void onTrigger() {}

    // The own count while unlinked; otherwise offset + the linked source's
    // count - snapshot, modulo 2^32.
    uint32_t value() const;

    EventSourceBase* source = nullptr;
    uint32_t count = 0;
    uint32_t snapshot = 0;
    uint32_t offset = 0;
    // Counts (the own counter of a source) or may trigger (a linked counter).
    bool active = true;
};

class EventSourceBase : public XTV::v1::TraceSource, public BypassTraceSource
{
public:
    enum BypassState : uint32_t
    {
        BYPASS_OFF = 0,
        BYPASS_ON = 1,
        BYPASS_UNDECIDED = 2,
        // The printer is chosen but the source is not registered with it yet.
        BYPASS_UNREGISTERED = 3
    };

    EventSourceBase(const std::string& name, const std::string& description);
    ~EventSourceBase() override;
    EventSourceBase(const EventSourceBase&) = delete;
    EventSourceBase& operator=(const EventSourceBase&) = delete;

    uint32_t GetIndex() const override;
    const char* GetName() const override { return name_.c_str(); }
    const char* GetDescription() const override { return description_.c_str(); }
    uint32_t GetNumFields() const override { return static_cast<uint32_t>(fields_.size()); }
    const XTV::v1::EventFieldType* FindField(const char* name) const override;
    const XTV::v1::EventFieldType* GetField(uint32_t index) const override;
    XTV::v1::EventClass* CreateEventClass(uint32_t mask) override;
    XTV::v1::Status RegisterCounter32(uint32_t* counter) override;
    XTV::v1::Status RegisterCounter64(uint64_t* counter) override;
    XTV::v1::Status UnregisterCounter32(uint32_t* counter) override;
    XTV::v1::Status UnregisterCounter64(uint64_t* counter) override;

    // Re-evaluates the enabled state after a change of consumers.
    virtual void updateEnabled();
    virtual uint32_t classQuery(KQEventClass* eventClass, uint64_t first, uint64_t second);
    // Hooks for sources that work only while someone listens.
    virtual void onEnabledChanged(bool enabled);
    virtual void onConsumersChanged(bool countersChanged, bool callbacksChanged);

    void setName(const std::string& name) { name_ = name; }
    void setDescription(const std::string& description) { description_ = description; }

    // Fields are declared once, before consumers see the source; each call
    // returns the new field's index.
    uint32_t addField(const std::string& name, const std::string& description, uint32_t type, uint16_t size,
                      uint16_t maxSize);
    uint32_t addField(const std::string& name, const std::string& description, const KQEventFieldType& like);
    // Takes ownership of field.
    uint32_t adoptField(KQEventFieldType* field);
    bool addEnumConstant(uint32_t fieldIndex, uint32_t value, const char* name);
    bool removeEnumConstant(uint32_t fieldIndex, uint32_t value);
    bool renameEnumConstant(uint32_t fieldIndex, uint32_t value, const char* name);

    // The Boolean mirrors the enabled state until it is unregistered.
    void registerActivationFlag(bool* flag);
    void unregisterActivationFlag(bool* flag);
    const ActivationFlagMonitor& enabledFlag() const { return enabled_; }
    bool isEnabled() const { return enabled_.get(); }

    void addCounterTrigger(EventCounter* counter);
    void removeCounterTrigger(EventCounter* counter);
    // The source's own count of enabled events.
    const EventCounter& eventCounter() const { return ownCounter_; }

    // Whether an event would reach anyone; components test it before
    // building costly field values.
    bool wantsEvents();
    // The bitwise OR of the masks of all event classes.
    uint32_t requestedFieldMask() const;

    // The name the bypass printer shows: the component's instance name, ".",
    // the source's name.
    std::string getFullName() const override;
    // Called by the bypass printer when it registers or drops the source.
    void setBypass(BypassTraceConsumer* consumer, BypassFormatRecord* record, bool on) override;
    uint32_t getBypassFieldCount() const override { return GetNumFields(); }
    const char* getBypassFieldName(uint32_t field) const override;
    bool bypassFieldHasValueNames(uint32_t field) const override;
    const char* getBypassFieldValueName(uint32_t field, uint64_t value) const override;
    void resolveBypass();
    BypassState bypassState() const { return bypassState_; }
    static bool readBypassSetting();

    ComponentTrace* owner() const { return owner_; }
    void setOwner(ComponentTrace* owner) { owner_ = owner; }

protected:
    // The fire path, used by the typed sources.
    void countEvent();
    void beginEventRecord(const KQEventClass* eventClass);
    void dispatchEventRecord(const KQEventClass* eventClass);
    void processCounterTriggers();
    // The field writer: one argument of the event into the record; a block
    // goes as its length, then its data.
    void addValue(uint64_t value);
    void addValue(const void* data, bool isText);

    const std::vector<std::unique_ptr<KQEventClass>>& eventClasses() const { return classes_; }
    BypassTraceConsumer* bypassConsumer_ = nullptr;
    BypassFormatRecord* bypassRecord_ = nullptr;
    // Enabled, or a bypass state other than off: while it is false an event
    // reaches nobody and firing tests nothing else.
    bool reported() const { return reported_; }

private:
    friend class KQEventClass;

    void setBypassState(BypassState state);
    void updateReported() { reported_ = enabled_.get() || bypassState_ != BYPASS_OFF; }

    template <class Counter>
    XTV::v1::Status attachCounter(std::vector<Counter*>& counters, Counter* counter);
    template <class Counter>
    XTV::v1::Status detachCounter(std::vector<Counter*>& counters, Counter* counter);
    void computeNextTrigger();
    uint32_t maxRecordSize() const;
    const KQEventFieldType* currentField() const;
    void advanceField() { ++fieldIndex_; }

    BypassState bypassState_ = BYPASS_UNDECIDED;
    bool reported_ = true;
    bool bypassRegistered_ = false;
    ComponentTrace* owner_ = nullptr;
    std::string name_;
    std::string description_;
    std::vector<std::unique_ptr<KQEventFieldType>> fields_;
    std::vector<std::unique_ptr<KQEventClass>> classes_;
    std::vector<uint64_t*> counters64_;
    std::vector<uint32_t*> counters32_;
    bool countersChanged_ = false;
    bool callbacksChanged_ = false;

    // The record under construction.
    uint8_t* writePosition_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t fieldIndex_ = 0;
    int32_t pendingLength_ = 0;
    bool hasPendingLength_ = false;
    std::unique_ptr<uint8_t[]> record_;

    ActivationFlagMonitor enabled_;
    std::set<bool*> mirrors_;
    std::vector<EventCounter*> triggers_;
    EventCounter ownCounter_;
    uint32_t nextTrigger_ = 0;
};

// The one bypass printer of the process, writing to the standard error stream
// in the format that BK_TRACE_BYPASS_FORMAT names; made on first need and
// kept for the rest of the process, since sources may outlive static data.
class BypassPrinterHolder
{
public:
    static BypassTraceConsumer* get();
};

namespace trace_detail {

// How each kind of fire argument goes into a record and to the bypass printer.
template <class T, class Enable = void>
struct Arg
{
    static_assert(std::is_integral<T>::value, "unsupported trace field argument");
    static uint64_t widened(T value) { return static_cast<uint64_t>(value); }
};

template <>
struct Arg<bool>
{
    static uint64_t widened(bool value) { return value ? 1 : 0; }
};

template <class T>
struct Arg<T, typename std::enable_if<std::is_enum<T>::value>::type>
{
    static uint64_t widened(T value) { return static_cast<uint64_t>(value); }
};

} // namespace trace_detail

// A source whose fire takes one argument per field, in field order: Booleans,
// integers, enumerations, C strings, pointers and size_and_pointer blocks.
template <class... Ts>
class EventSource : public EventSourceBase
{
public:
    EventSource(const std::string& name = std::string(), const std::string& description = std::string())
        : EventSourceBase(name, description)
    {
    }

    void fire(Ts... args)
    {
        if (!reported())
            return;
        if (isEnabled())
        {
            countEvent();
            for (const std::unique_ptr<KQEventClass>& eventClass : eventClasses())
            {
                beginEventRecord(eventClass.get());
                int expand[] = {0, (write(args), 0)...};
                (void)expand;
                dispatchEventRecord(eventClass.get());
            }
            processCounterTriggers();
        }
        if (bypassState() >= BYPASS_UNDECIDED)
            resolveBypass();
        if (bypassState() == BYPASS_ON)
        {
            uint32_t field = 0;
            const uint32_t numFields = GetNumFields();
            int expand[] = {0, (field < numFields ? print(field++, args) : void(), 0)...};
            (void)expand;
            bypassConsumer_->endEvent(bypassRecord_);
        }
    }

private:
    template <class T>
    void write(T value)
    {
        addValue(trace_detail::Arg<T>::widened(value));
    }
    void write(const char* text) { addValue(text, true); }
    template <class T>
    void write(T* pointer)
    {
        addValue(pointer, false);
    }
    template <size_t N>
    void write(const size_and_pointer<N>& block)
    {
        addValue(static_cast<uint64_t>(static_cast<int64_t>(block.size)));
        addValue(block.pointer, false);
    }

    template <class T>
    void print(uint32_t field, T value)
    {
        static_assert(std::is_enum<T>::value, "unsupported trace field argument");
        bypassConsumer_->valueEnum(bypassRecord_, field, static_cast<uint64_t>(value));
    }
    void print(uint32_t field, const char* text) { bypassConsumer_->valueString(bypassRecord_, field, text); }
    template <class T>
    void print(uint32_t field, T* pointer)
    {
        bypassConsumer_->valuePointer(bypassRecord_, field, static_cast<const void*>(pointer));
    }
    template <size_t N>
    void print(uint32_t field, const size_and_pointer<N>& block)
    {
        const int32_t size = block.size < static_cast<int32_t>(N) ? block.size : static_cast<int32_t>(N);
        bypassConsumer_->valueBytes(bypassRecord_, field, static_cast<const uint8_t*>(block.pointer),
                                    size > 0 ? static_cast<uint32_t>(size) : 0);
    }
    void print(uint32_t field, bool value) { bypassConsumer_->valueBool(bypassRecord_, field, value); }
    void print(uint32_t field, char value)
    {
        bypassConsumer_->valueChar(bypassRecord_, field, static_cast<int8_t>(value));
    }
    void print(uint32_t field, signed char value) { bypassConsumer_->valueS8(bypassRecord_, field, value); }
    void print(uint32_t field, unsigned char value) { bypassConsumer_->valueU8(bypassRecord_, field, value); }
    void print(uint32_t field, short value) { bypassConsumer_->valueS16(bypassRecord_, field, value); }
    void print(uint32_t field, unsigned short value) { bypassConsumer_->valueU16(bypassRecord_, field, value); }
    void print(uint32_t field, int value) { bypassConsumer_->valueInt(bypassRecord_, field, value); }
    void print(uint32_t field, unsigned int value) { bypassConsumer_->valueUInt(bypassRecord_, field, value); }
    void print(uint32_t field, long value) { bypassConsumer_->valueS64(bypassRecord_, field, value); }
    void print(uint32_t field, unsigned long value) { bypassConsumer_->valueU64(bypassRecord_, field, value); }
    void print(uint32_t field, long long value) { bypassConsumer_->valueS64(bypassRecord_, field, value); }
    void print(uint32_t field, unsigned long long value)
    {
        bypassConsumer_->valueU64(bypassRecord_, field, value);
    }
};

typedef EventSource<> EventSource0;
template <class A1>
using EventSource1 = EventSource<A1>;
template <class A1, class A2>
using EventSource2 = EventSource<A1, A2>;
template <class A1, class A2, class A3>
using EventSource3 = EventSource<A1, A2, A3>;
template <class A1, class A2, class A3, class A4>
using EventSource4 = EventSource<A1, A2, A3, A4>;
template <class A1, class A2, class A3, class A4, class A5>
using EventSource5 = EventSource<A1, A2, A3, A4, A5>;
template <class A1, class A2, class A3, class A4, class A5, class A6>
using EventSource6 = EventSource<A1, A2, A3, A4, A5, A6>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7>
using EventSource7 = EventSource<A1, A2, A3, A4, A5, A6, A7>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8>
using EventSource8 = EventSource<A1, A2, A3, A4, A5, A6, A7, A8>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9>
using EventSource9 = EventSource<A1, A2, A3, A4, A5, A6, A7, A8, A9>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9, class A10>
using EventSource10 = EventSource<A1, A2, A3, A4, A5, A6, A7, A8, A9, A10>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9, class A10,
          class A11>
using EventSource11 = EventSource<A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9, class A10,
          class A11, class A12>
using EventSource12 = EventSource<A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11, A12>;

} // namespace kq
