// A device's registers described once, as rows of a table: name, offset,
// width, reset value, access, the bits a write may change, where the value
// lives, the checkpoint key and a one-line description, with hooks on the
// rows whose reads or writes do more than load and store. One piece of code
// walks the table for bus decode, the debug view's register list, reset and
// checkpoints; a device keeps only its hooks.
#pragma once

#include "Framework/Core/Services/DeclaredTraceSource.h"
#include "platform/peripherals/GeneratedComponent.h"

#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

namespace cp {
class SerializationInterface;
}

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

// What a write does to the stored value: stores the writable bits, or clears
// or sets those written as 1. The write-only kinds read 0.
enum class RegisterAccess : uint8_t
{
    ReadOnly,
    WriteOnly,
    ReadWrite,
    WriteOneToClear,
    WriteOneToSet,
    WriteOnlyOneToClear,
    WriteOnlyOneToSet
};

// A device is any component: a generated one, which the frame binds its
// tables for, or one of the hand-written units that bind theirs themselves.
using RegisterDevice = kq::ComponentBase;

// Where a register's value lives in the device: a member of 8, 16, 32 or 64
// bits, or the first element of a member array for a register array. A row
// without one is computed on read, or a constant: its reset value.
struct RegisterStorage
{
    void* (*address)(RegisterDevice& device) = nullptr;
    uint8_t bytes = 0;
    // In a member array, the element that holds the (first) register.
    uint32_t index = 0;
};

template <auto Member>
constexpr RegisterStorage registerStorage(uint32_t index = 0)
{
    using Value = std::remove_all_extents_t<typename MemberField<Member>::Value>;
    static_assert(std::is_same_v<Value, uint8_t> || std::is_same_v<Value, uint16_t> ||
                      std::is_same_v<Value, uint32_t> || std::is_same_v<Value, uint64_t>,
                  "a register lives in an unsigned integer of 8, 16, 32 or 64 bits, or an array of them");
    return {&MemberField<Member>::template address<RegisterDevice>, sizeof(Value), index};
}

// The access a hook runs for: the offset in the register window, the
// element of a register array (0 for a single register) and the bus master.
struct RegisterCall
{
    uint32_t offset;
    uint32_t element;
    uint32_t masterId;
};

// A read hook gives the value read; a write hook takes the write (its value
// already cut to the writable bits) in place of the store, and is the only
// thing a write to a read-only register does; an after-write hook runs after
// the store with the value the register had before.
using RegisterReadHook = uint32_t (*)(RegisterDevice& device, const RegisterCall& call);
using RegisterWriteHook = void (*)(RegisterDevice& device, const RegisterCall& call, uint32_t value);
// A checkpoint hook saves or restores, under the key, what the register
// stands for in place of a stored value (a table it is the window of, a
// value whose restore has an effect).
using RegisterCheckpointHook = void (*)(RegisterDevice& device, cp::SerializationInterface& state, const char* key);

namespace register_hooks {

template <class Method>
struct MethodClass;

template <class Class, class Result, class... Arguments>
struct MethodClass<Result (Class::*)(Arguments...)>
{
    using Type = Class;
};

// A device's member function that takes nothing, the element or the call;
// a write's may take the value after either.
template <auto Method>
uint32_t read(RegisterDevice& device, const RegisterCall& call)
{
    using Class = typename MethodClass<decltype(Method)>::Type;
    Class& self = static_cast<Class&>(device);
    if constexpr (std::is_invocable_v<decltype(Method), Class&>)
        return (self.*Method)();
    else if constexpr (std::is_invocable_v<decltype(Method), Class&, const RegisterCall&>)
        return (self.*Method)(call);
    else
        return (self.*Method)(call.element);
}

template <auto Method>
void write(RegisterDevice& device, const RegisterCall& call, uint32_t value)
{
    using Class = typename MethodClass<decltype(Method)>::Type;
    Class& self = static_cast<Class&>(device);
    if constexpr (std::is_invocable_v<decltype(Method), Class&>)
        (self.*Method)();
    else if constexpr (std::is_invocable_v<decltype(Method), Class&, uint32_t>)
        (self.*Method)(value);
    else if constexpr (std::is_invocable_v<decltype(Method), Class&, const RegisterCall&>)
        (self.*Method)(call);
    else if constexpr (std::is_invocable_v<decltype(Method), Class&, const RegisterCall&, uint32_t>)
        (self.*Method)(call, value);
    else
        (self.*Method)(call.element, value);
}

template <auto Method>
void checkpoint(RegisterDevice& device, cp::SerializationInterface& state, const char* key)
{
    using Class = typename MethodClass<decltype(Method)>::Type;
    (static_cast<Class&>(device).*Method)(state, key);
}

} // namespace register_hooks

// One row: a register, or an array of count registers stride bytes apart
// whose name (and description, where it has one) is a pattern with one %u
// for the element's number (its index from firstNumber up). A checkpoint key
// "object.key" puts the value in that object of the checkpoint, with the rows
// next to it in the table that name the same object. Built as
// registerRow("CTRL", 0x8, "Control").readWrite(0xFF).stored<&Device::ctrl>()
// .checkpoint("ctrl").afterWrite<&Device::ctrlWritten>().
struct RegisterRow
{
    const char* name = nullptr;
    uint32_t offset = 0;
    const char* description = "";
    uint32_t bitsWide = 32;
    uint32_t resetValue = 0;
    RegisterAccess access = RegisterAccess::ReadWrite;
    uint32_t writableBits = 0xFFFFFFFFu;
    RegisterStorage storage;
    const char* checkpointKey = nullptr;
    RegisterCheckpointHook checkpointHook = nullptr;
    RegisterReadHook readHook = nullptr;
    RegisterWriteHook writeHook = nullptr;
    RegisterWriteHook afterWriteHook = nullptr;
    uint32_t count = 1;
    uint32_t stride = 4;
    uint32_t firstNumber = 0;
    // On the first row of a block (registerBlock), the block's rows, which
    // the debug view lists element by element; 1 for any other row.
    uint32_t blockRows = 1;
    // Reset gives the storage the reset value, unless the value outlasts it,
    // or outlasts the resets after the power-on one (level 0).
    bool resets = true;
    bool keptOverWarmResets = false;
    // The debug view lists the register, with this attribute (by default the
    // one its access gives).
    bool listed = true;
    int64_t debugAttribute = -1;
    // Why a stored register has no checkpoint key: the table refuses a stored
    // register that is neither saved nor says why not.
    const char* unsavedBecause = nullptr;
    // What a write sets off besides storing (a reset request), where that
    // makes a value away from reset meaningless.
    const char* writeAction = nullptr;
    // The bits the stored value can have, where the device sets more than a
    // write can (a status it keeps); 0 leaves them to the row's access.
    uint32_t heldBits = 0;

    RegisterRow& readOnly()
    {
        access = RegisterAccess::ReadOnly;
        writableBits = 0;
        return *this;
    }
    RegisterRow& writeOnly(uint32_t bits = 0xFFFFFFFFu) { return accessed(RegisterAccess::WriteOnly, bits); }
    RegisterRow& readWrite(uint32_t bits = 0xFFFFFFFFu) { return accessed(RegisterAccess::ReadWrite, bits); }
    RegisterRow& writeOneToClear(uint32_t bits = 0xFFFFFFFFu)
    {
        return accessed(RegisterAccess::WriteOneToClear, bits);
    }
    RegisterRow& writeOneToSet(uint32_t bits = 0xFFFFFFFFu) { return accessed(RegisterAccess::WriteOneToSet, bits); }
    RegisterRow& writeOnlyOneToClear(uint32_t bits = 0xFFFFFFFFu)
    {
        return accessed(RegisterAccess::WriteOnlyOneToClear, bits);
    }
    RegisterRow& writeOnlyOneToSet(uint32_t bits = 0xFFFFFFFFu)
    {
        return accessed(RegisterAccess::WriteOnlyOneToSet, bits);
    }
    RegisterRow& bits(uint32_t width)
    {
        bitsWide = width;
        return *this;
    }
    RegisterRow& resetTo(uint32_t value)
    {
        resetValue = value;
        return *this;
    }
    template <auto Member>
    RegisterRow& stored(uint32_t index = 0)
    {
        storage = registerStorage<Member>(index);
        return *this;
    }
    RegisterRow& checkpoint(const char* key)
    {
        checkpointKey = key;
        return *this;
    }
    template <auto Method>
    RegisterRow& checkpointWith(const char* key)
    {
        checkpointKey = key;
        checkpointHook = &register_hooks::checkpoint<Method>;
        return *this;
    }
    template <auto Method>
    RegisterRow& onRead()
    {
        readHook = &register_hooks::read<Method>;
        return *this;
    }
    template <auto Method>
    RegisterRow& onWrite()
    {
        writeHook = &register_hooks::write<Method>;
        return *this;
    }
    template <auto Method>
    RegisterRow& afterWrite()
    {
        afterWriteHook = &register_hooks::write<Method>;
        return *this;
    }
    RegisterRow& array(uint32_t elements, uint32_t elementStride)
    {
        count = elements;
        stride = elementStride;
        return *this;
    }
    RegisterRow& keptOverReset()
    {
        resets = false;
        return *this;
    }
    RegisterRow& keptOverWarmReset()
    {
        keptOverWarmResets = true;
        return *this;
    }
    RegisterRow& unlisted()
    {
        listed = false;
        return *this;
    }
    RegisterRow& listedAs(uint32_t attribute)
    {
        debugAttribute = attribute;
        return *this;
    }
    RegisterRow& notSaved(const char* why)
    {
        unsavedBecause = why;
        return *this;
    }
    RegisterRow& writeActs(const char* what)
    {
        writeAction = what;
        return *this;
    }
    RegisterRow& holds(uint32_t bits)
    {
        heldBits = bits;
        return *this;
    }

    // Whether a read gives the register's value (else 0).
    bool readable() const
    {
        return access != RegisterAccess::WriteOnly && access != RegisterAccess::WriteOnlyOneToClear &&
               access != RegisterAccess::WriteOnlyOneToSet;
    }
    // The attribute the debug view shows.
    uint32_t attribute() const;
    // The bits a value of the register can have: those a write or reset
    // gives it, or any of its width where the device stores what it reads
    // or writes itself (a read-only register, a write taken by a hook).
    uint32_t holdable() const;

private:
    RegisterRow& accessed(RegisterAccess kind, uint32_t bits)
    {
        access = kind;
        writableBits = bits;
        return *this;
    }
};

inline RegisterRow registerRow(const char* name, uint32_t offset, const char* description = "")
{
    RegisterRow row;
    row.name = name;
    row.offset = offset;
    row.description = description;
    return row;
}

// Rows that repeat together count times, stride bytes apart, as the channels
// of a DMA controller or the timers of a dual timer do: each row an array,
// the elements numbered from firstNumber. The debug view lists the block
// element by element (C0SrcAddr, C0DstAddr, ..., C1SrcAddr, ...).
std::vector<RegisterRow> registerBlock(uint32_t count, uint32_t stride, std::vector<RegisterRow> rows,
                                       uint32_t firstNumber = 0);

// The rows of a device type and their decode by offset. A type keeps one in
// a function-local static. Building it refuses (std::logic_error) a row that
// overlaps another, one at an offset that is not a whole word, which the bus
// never decodes, and a stored register that is neither saved under a key nor
// says why not.
class RegisterTable
{
public:
    // A word of the window: its row and element, and the row's hooks, which
    // an access reaches without going through the row.
    struct Slot
    {
        RegisterReadHook readHook;
        RegisterWriteHook writeHook;
        RegisterWriteHook afterWriteHook;
        uint16_t row;
        uint16_t element;
    };
    static constexpr uint16_t kNoRow = 0xFFFF;

    explicit RegisterTable(std::vector<RegisterRow> rows);
    RegisterTable(std::vector<RegisterRow> rows, const std::vector<RegisterRow>& more);
    RegisterTable(const RegisterTable&) = delete;
    RegisterTable& operator=(const RegisterTable&) = delete;

    const std::vector<RegisterRow>& getRows() const { return rows; }
    // The bits the storage of a row can hold, through it and through every
    // row that acts on the same storage.
    uint32_t holdableBits(uint32_t row) const { return holdable[row]; }
    // Whether a checkpoint of the device holds any of its registers.
    bool savesRegisters() const { return saves; }

    // The register at a byte offset, or null.
    const Slot* decode(uint32_t offset) const
    {
        const uint32_t word = offset >> 2;
        if ((offset & 3) != 0 || word >= slots.size() || slots[word].row == kNoRow)
            return nullptr;
        return &slots[word];
    }
    // Per word of the window, its register.
    const std::vector<Slot>& getSlots() const { return slots; }

    // The name and description of one element: the row's, or its pattern
    // filled in.
    const char* elementName(uint32_t row, uint32_t element) const;
    const char* elementDescription(uint32_t row, uint32_t element) const;

private:
    static std::string refusal(const RegisterRow& row, uint32_t offset, const char* what);
    bool savedElsewhere(const RegisterRow& row) const;

    std::vector<RegisterRow> rows;
    std::vector<Slot> slots;
    std::vector<uint32_t> holdable;
    // The names and descriptions of array elements, per row from its first
    // element.
    std::vector<uint32_t> firstName;
    std::deque<std::string> names;
    std::deque<std::string> descriptions;
    bool saves = false;
};

// An access to an offset where no register is, which is the guest's error.
struct UnmappedRegisterAccessTrace : trace_source_t<void(trace_fixed_length_string<256>, bool, uint32_t, uint32_t)>
{
    void describe() override;
};

// A device's registers: the table bound to the device's members. The files
// of a device's second and later windows report through the trace source of
// its first, so that the device has one.
class RegisterFile
{
public:
    RegisterFile(RegisterDevice& device, const RegisterTable& table, RegisterFile* first = nullptr);

    const RegisterTable& getTable() const { return table; }

    // The register at an offset with every side effect; false where no
    // register is.
    bool read(uint32_t offset, uint32_t& value, uint32_t masterId = 0)
    {
        const RegisterTable::Slot* slot = decode(offset);
        if (!slot)
            return false;
        value = readSlot(*slot, {offset, slot->element, masterId});
        return true;
    }
    // What the register at an offset holds, a write-only one too, without a
    // read's side effects; false where no register is.
    bool held(uint32_t offset, uint32_t& value) const
    {
        const RegisterTable::Slot* slot = decode(offset);
        if (!slot)
            return false;
        const Bound& row = rows[slot->row];
        value = row.storage ? static_cast<uint32_t>(load(row, slot->element)) : row.resetValue;
        return true;
    }
    bool write(uint32_t offset, uint32_t value)
    {
        const RegisterTable::Slot* slot = decode(offset);
        if (!slot)
            return false;
        writeSlot(*slot, {offset, slot->element, 0}, value);
        return true;
    }

    // Reports the guest's access where no register is, when traced.
    void reportUnmapped(bool isRead, uint32_t offset, uint32_t bytes);

    // Every stored register that a reset of the level sets to its reset
    // value.
    void reset(int level);
    // The registers with checkpoint keys, by key: their stored values, or
    // what their checkpoint hooks save. A restore refuses a value its
    // register cannot hold, naming the record and the register.
    void serialize(cp::SerializationInterface& state);
    // The listed registers, with ids from the base up by offset.
    void describe(std::vector<DebugRegister>& registers, uint32_t idBase) const;
    // The trace source, unless the file reports through another's.
    void addTraceSource(kq::ComponentTrace& trace);

private:
    // What an access needs of a row, bound to the device and kept together.
    struct Bound
    {
        // The first element's, or null.
        uint8_t* storage;
        uint32_t writableBits;
        uint32_t resetValue;
        // A write of bits makes the value ((value & kept) | (bits & set)) &
        // ~(bits & cleared), which is each access kind's store.
        uint32_t kept;
        uint32_t set;
        uint32_t cleared;
        uint8_t bytes;
        bool readOnly;
        bool readable;
    };

    // The table's decode, from this file's copy of where it stands.
    const RegisterTable::Slot* decode(uint32_t offset) const
    {
        const uint32_t word = offset >> 2;
        if ((offset & 3) != 0 || word >= words || slots[word].row == RegisterTable::kNoRow)
            return nullptr;
        return &slots[word];
    }
    uint32_t readSlot(const RegisterTable::Slot& slot, const RegisterCall& call)
    {
        if (slot.readHook)
            return slot.readHook(device, call);
        const Bound& row = rows[slot.row];
        if (!row.readable)
            return 0;
        if (!row.storage)
            return row.resetValue;
        return static_cast<uint32_t>(load(row, slot.element));
    }
    void writeSlot(const RegisterTable::Slot& slot, const RegisterCall& call, uint32_t value)
    {
        const Bound& row = rows[slot.row];
        const uint32_t bits = value & row.writableBits;
        if (slot.writeHook) {
            slot.writeHook(device, call, bits);
            return;
        }
        if (row.readOnly)
            return;
        uint32_t previous = 0;
        if (row.storage) {
            previous = static_cast<uint32_t>(load(row, slot.element));
            store(row, slot.element, ((previous & row.kept) | (bits & row.set)) & ~(bits & row.cleared));
        }
        if (slot.afterWriteHook)
            slot.afterWriteHook(device, call, previous);
    }

    // Throws the refusal of a restored value the row's storage cannot hold.
    void refuseUnholdable(uint32_t row) const;

    static uint64_t load(const Bound& row, uint32_t element)
    {
        switch (row.bytes) {
        case 4: return reinterpret_cast<const uint32_t*>(row.storage)[element];
        case 1: return row.storage[element];
        case 2: return reinterpret_cast<const uint16_t*>(row.storage)[element];
        default: return reinterpret_cast<const uint64_t*>(row.storage)[element];
        }
    }
    static void store(const Bound& row, uint32_t element, uint64_t value)
    {
        switch (row.bytes) {
        case 4: reinterpret_cast<uint32_t*>(row.storage)[element] = static_cast<uint32_t>(value); break;
        case 1: row.storage[element] = static_cast<uint8_t>(value); break;
        case 2: reinterpret_cast<uint16_t*>(row.storage)[element] = static_cast<uint16_t>(value); break;
        default: reinterpret_cast<uint64_t*>(row.storage)[element] = value; break;
        }
    }

    RegisterDevice& device;
    const RegisterTable& table;
    std::vector<Bound> bound;
    // The access path's view of the table and of bound.
    const RegisterTable::Slot* slots;
    uint32_t words;
    const Bound* rows;
    UnmappedRegisterAccessTrace ownUnmapped;
    UnmappedRegisterAccessTrace& unmapped;
};

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
