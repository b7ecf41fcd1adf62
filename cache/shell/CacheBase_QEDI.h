// The debug view of a cache component: the component's trace sources, the
// line selection registers of a cache that shows its contents, one register
// group per global exclusive monitor when the component asks for them, the
// memory spaces of its memory viewers and, for the interconnect, the
// registers of its register file, read and written as debug accesses of that
// file. It also fills the rows of the cache's debugger tables.
#pragma once

#include "Framework/Core/Debug/QEDIInterface.h"
#include "cache/shell/DebugRamSpaces.h"
#include "pv/Transaction.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vessa {
namespace r0master {
struct TableReadResult;
}
} // namespace vessa

namespace pv {

// Memory that a debugger reads through the cache; its name and description
// name the view's memory spaces. Read-only.
class simple_memory_viewer_if : public cache::DebugRamDescriptor
{
public:
    // A viewer of both security worlds: what every cache's viewer is.
    static constexpr uint32_t kBothWorlds = 2;

    // How many security worlds the viewer tells apart. The view gives the
    // non-secure world a memory space ("-NS"), and the secure world one of
    // its own ("-S") only for a viewer of both.
    virtual uint32_t getViewerInfo() const = 0;
    // count elements of 2^log2Size bytes (-1: none) from address of a
    // security world into buffer, which holds them all.
    virtual Tx_Result read(uint64_t address, bool nonSecure, int32_t log2Size, uint32_t count, uint8_t* buffer) = 0;
};

// What a cache component answers its debug views. Entries count sets x ways,
// the ways of one set adjacent.
class debug_if
{
public:
    virtual ~debug_if() {}
    virtual void getGeometry(uint32_t& sets, uint32_t& ways) = 0;
    virtual uint32_t getLineLength() = 0;
    virtual bool exposesContents() = 0;
    virtual uint32_t getEntryCount() = 0;
    virtual uint32_t indexOfSetWay(uint32_t set, uint32_t way) = 0;
    virtual void setWayOfIndex(uint32_t index, uint32_t& set, uint32_t& way) = 0;
    // The raw tag word (bit 0 valid, 2 dirty, 59..58 shareability, 63
    // non-secure) and the line's address.
    virtual uint64_t getTag(uint32_t index, uint64_t& lineAddress) = 0;
    // The line's bytes, getLineLength() of them; null when the cache keeps
    // none.
    virtual const uint8_t* getLineView(uint32_t index) = 0;
    virtual uint32_t getMonitorCount() = 0;
    virtual bool isMonitorExclusive(uint32_t n) = 0;
    // Non-secure flag in bit 63, address in bits 55..0.
    virtual uint64_t getMonitorAddress(uint32_t n) = 0;
    virtual uint32_t getMonitorMasterId(uint32_t n) = 0;
};

class CacheBase_QEDI : public qn::QEDIInterface
{
public:
    // The debug view's identifier of the register at index i of a register
    // list is kRegisterKeyBase + i.
    static constexpr uint32_t kRegisterKeyBase = 0x34000000;

    // One element of a component's register list: a register, or the head
    // of a group when its width is 0.
    struct register_description_t
    {
        uint32_t offset = 0xFFFFFFFF;
        std::string name;
        std::string description;
        uint8_t debugNonSecure = 0;
        uint8_t width = 0;
        // 1 read-only, 2 write-only, 3 read-write.
        uint8_t access = 1;
    };

    class register_file_if
    {
    public:
        virtual ~register_file_if() {}
        // Debug accesses of one listed register; false when it cannot be.
        virtual bool debugRegisterRead(uint32_t index, uint64_t& value) = 0;
        virtual bool debugRegisterWrite(uint32_t index, uint64_t value) = 0;
    };

    // The error code of a table read beyond the last row.
    static constexpr int32_t kIndexOutOfRange = 0xE12A;

    explicit CacheBase_QEDI(const std::string& componentName);

    // Each viewer becomes the memory space "<component>.<viewer>-NS" and, for
    // a viewer of both worlds, "-S"; only viewers added before initialise
    // count.
    void addMemoryViewer(simple_memory_viewer_if* viewer) { viewers.push_back(viewer); }

    // Builds the viewers' memory spaces, group "INFO" when the cache shows
    // its contents, and the groups "GLOBAL_MONITOR_<n>" when asked; once,
    // before the view is used.
    void initialise(debug_if& cache, bool withGlobalMonitors);

    // The rows of the tables "Cache Content" and "Cache global monitor" from
    // row first on: 0, with an error element for each row past the end, or
    // kIndexOutOfRange when first is past the end.
    int32_t readCacheContentRows(uint64_t first, uint64_t count, vessa::r0master::TableReadResult& result);
    int32_t readMonitorRows(uint64_t first, uint64_t count, vessa::r0master::TableReadResult& result);

    // Lists the registers in groups, as the list orders them.
    void addRegisterFile(const std::vector<register_description_t>& list, register_file_if* file);

    AccessFuncResult readRegister(uint32_t accessKey, void* buffer, int8_t doSideEffects) override;
    AccessFuncResult writeRegister(uint32_t accessKey, void* buffer, int8_t doSideEffects) override;

private:
    // Values of the "INFO" registers by id; the data words follow.
    enum info_id_t : uint32_t
    {
        CacheInfo,
        CacheSel,
        CacheRetIndex,
        CacheRetTag,
        CacheRetUnnamed,
        CacheRetPaddr,
        CacheRetData
    };
    static constexpr uint32_t kInfoKeyBase = 0x35000000;
    static constexpr uint32_t kMonitorKeyBase = 0x36000000;
    static constexpr uint32_t kKeyBlock = 0x01000000;

    void buildInfoGroup();
    void buildMonitorGroups();
    AccessFuncResult readCacheRegister(uint32_t id, uint64_t& value) const;
    AccessFuncResult writeCacheRegister(uint32_t id, uint64_t value);
    AccessFuncResult selectEntry(uint32_t entry);
    uint64_t readMonitorRegister(uint32_t index);

    template <class MakeRow>
    int32_t readRows(uint64_t first, uint64_t count, uint64_t rows, const char* missing,
                     vessa::r0master::TableReadResult& result, MakeRow makeRow);
    template <bool NonSecure>
    static AccessFuncResult readViewer(void* viewer, uint32_t, uint32_t, uint64_t offset, uint32_t bytes,
                                       uint64_t* values, int8_t, MemAccessInfo*);

    std::string componentName;
    std::vector<simple_memory_viewer_if*> viewers;
    std::vector<register_description_t> registers;
    register_file_if* registerFile = nullptr;
    // The geometry is read from the cache at each use: a size override may
    // change it at run time.
    debug_if* cache = nullptr;
    uint64_t info[CacheRetData] = {};
    // The selected line's data, one word per 8 bytes of its line length.
    std::vector<uint64_t> dataWords;
};

} // namespace pv
