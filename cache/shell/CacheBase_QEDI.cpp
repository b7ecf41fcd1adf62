#include "cache/shell/CacheBase_QEDI.h"

#include "Framework/Core/Components/KeptQEDIText.h"
#include "debug/vessa/services/VessaInstanceTable.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace pv {

namespace {

constexpr uint64_t kAddressMask = 0x00FFFFFFFFFFFFFFull;

} // namespace

CacheBase_QEDI::CacheBase_QEDI(const std::string& componentName)
    : qn::QEDIInterface("CacheBase", nullptr), componentName(componentName)
{
    getTargetFeatures().targetName = kq::keptQEDIText(componentName.c_str());
}

void CacheBase_QEDI::addRegisterFile(const std::vector<register_description_t>& list, register_file_if* file)
{
    registers = list;
    registerFile = file;
    bool grouped = false;
    for (uint32_t index = 0; index < registers.size(); ++index) {
        const register_description_t& record = registers[index];
        if (record.width == 0) {
            setRegisterGroup(record.name, AccessFunctionPair(), AccessFunctionPair());
            grouped = true;
            continue;
        }
        if (!grouped) {
            setRegisterGroup("Default", AccessFunctionPair(), AccessFunctionPair());
            grouped = true;
        }
        uint32_t attribute = record.access == 2   ? eslapi::QEDI_REG_WRITE_ONLY
                             : record.access == 3 ? eslapi::QEDI_REG_READ_WRITE
                                                  : eslapi::QEDI_REG_READ_ONLY;
        addRegister(record.name, kRegisterKeyBase | index, record.width * 8u, record.description.c_str(), attribute,
                    false, eslapi::QEDI_REGTYPE_HEX, -1);
    }
}

void CacheBase_QEDI::initialise(debug_if& cacheView, bool withGlobalMonitors)
{
    cache = &cacheView;
    uint32_t nextSpaceId = 0;
    for (simple_memory_viewer_if* viewer : viewers) {
        MemoryBlock* nonSecure = cache::addNonSecureRamSpace(*this, componentName, nextSpaceId, *viewer);
        nonSecure->readMAUs = {viewer, &CacheBase_QEDI::readViewer<true>};
        if (viewer->getViewerInfo() != simple_memory_viewer_if::kBothWorlds)
            continue;
        MemoryBlock* secure = cache::addSecureRamSpace(*this, componentName, nextSpaceId, *viewer);
        secure->readMAUs = {viewer, &CacheBase_QEDI::readViewer<false>};
    }
    if (cache->exposesContents())
        buildInfoGroup();
    if (withGlobalMonitors)
        buildMonitorGroups();
}

void CacheBase_QEDI::buildInfoGroup()
{
    const AccessFunctionPair none;
    setRegisterGroup("INFO", none, none);
    const uint32_t readOnly = eslapi::QEDI_REG_READ_ONLY;
    const uint32_t hex = eslapi::QEDI_REGTYPE_HEX;
    addRegister("CACHE_INFO", kInfoKeyBase + CacheInfo, 64, "Basic attributes of the cache model", readOnly, false,
                hex, -1);
    addCompoundMember("CACHE_INFO_MAX_INDEX", 0, 60, "The maximum index of the cache model", false, hex);
    addRegister("CACHE_SEL", kInfoKeyBase + CacheSel, 64, "Cache Selection Register", eslapi::QEDI_REG_READ_WRITE,
                false, hex, -1);
    addCompoundMember("CACHE_SEL_INDEX", 0, 60, "Internal cache index", false, hex);
    addSymbolicRegister("CACHE_SEL_METHOD", 60, 4, "Cache selection method", "ByIndex,BySetWay", false);
    addRegister("CACHE_RET_INDEX", kInfoKeyBase + CacheRetIndex, 64, "Returned the index of set and way", readOnly,
                false, hex, -1);
    addCompoundMember("CACHE_RET_SET", 0, 32, "The index of set", false, hex);
    addCompoundMember("CACHE_RET_WAY", 32, 32, "The index of way", false, hex);
    addRegister("CACHE_RET_TAG", kInfoKeyBase + CacheRetTag, 64, "Returned cache attribute register", readOnly,
                false, hex, -1);
    addCompoundMember("CACHE_RET_LINE_SIZE", 0, 8, "Cache line size in bytes", false, hex);
    addCompoundMember("CACHE_RET_NS", 56, 1, "Non-secure", false, hex);
    addCompoundMember("CACHE_RET_SHARED", 57, 2, "Shared (NonShared, InnerShared, OuterShared)", false, hex);
    addCompoundMember("CACHE_RET_DIRTY", 59, 1, "Cache line dirty", false, hex);
    addCompoundMember("CACHE_RET_VALID", 63, 1, "Return valid bit", false, hex);
    addRegister("CACHE_RET_PADDR", kInfoKeyBase + CacheRetPaddr, 64, "Returned cache PADDR", readOnly, false, hex,
                -1);
    // The data registers of the line length at start-up; a later geometry
    // answers through as many of them as its line fills. Until the first
    // selection they read 0.
    dataWords.assign(cache->getLineLength() / 8, 0);
    for (uint32_t k = 0; k < dataWords.size(); ++k)
        addRegister("CACHE_RET_DATA_" + std::to_string(k), kInfoKeyBase + CacheRetData + k, 64,
                    "Cache line data return", readOnly, false, hex, -1);
}

void CacheBase_QEDI::buildMonitorGroups()
{
    const AccessFunctionPair none;
    const uint32_t readOnly = eslapi::QEDI_REG_READ_ONLY;
    const uint32_t hex = eslapi::QEDI_REGTYPE_HEX;
    for (uint32_t n = 0; n < cache->getMonitorCount(); ++n) {
        setRegisterGroup("GLOBAL_MONITOR_" + std::to_string(n), none, none);
        uint32_t key = kMonitorKeyBase + 5 * n;
        addRegister("GLOBAL_MONITOR_MASTER_ID", key, 64, "Global monitor master id", readOnly, false, hex, -1);
        addRegister("GLOBAL_MONITOR_STATE", key + 1, 1, "Global monitor state", readOnly, false, hex, -1);
        addSymbolicRegister("STATE", 0, 1, "Global monitor state", "Open,Exclusive", false);
        addRegister("GLOBAL_MONITOR_ADDRESS", key + 2, 64, "Global monitor address", readOnly, false, hex, -1);
        addRegister("GLOBAL_MONITOR_SECURE_STATE", key + 3, 1, "Global monitor Secure state", readOnly, false, hex,
                    -1);
        addSymbolicRegister("NS", 0, 1, "Global monitor secure state", "Secure,Non Secure", false);
        addRegister("GLOBAL_MONITOR_EXTENT", key + 4, 11, "Global monitor extent in bytes", readOnly, false, hex, -1);
    }
}

template <bool NonSecure>
CacheBase_QEDI::AccessFuncResult CacheBase_QEDI::readViewer(void* viewer, uint32_t, uint32_t, uint64_t offset,
                                                            uint32_t bytes, uint64_t* values, int8_t,
                                                            MemAccessInfo*)
{
    // The blocks take units of 1, 2, 4 and 8 bytes only.
    uint8_t unit[8] = {};
    int32_t log2Size = 0;
    while ((1u << log2Size) < bytes)
        ++log2Size;
    if (bytes > sizeof unit)
        return eslapi::QEDI_STATUS_ArgNotSupported;
    if (!static_cast<simple_memory_viewer_if*>(viewer)->read(offset, NonSecure, log2Size, 1, unit).isOK())
        return eslapi::QEDI_STATUS_GeneralError;
    std::copy(unit, unit + bytes, values);
    return eslapi::QEDI_STATUS_OK;
}

template <class MakeRow>
int32_t CacheBase_QEDI::readRows(uint64_t first, uint64_t count, uint64_t rows, const char* missing,
                                 vessa::r0master::TableReadResult& result, MakeRow makeRow)
{
    if (first >= rows)
        return kIndexOutOfRange;
    for (uint64_t row = first; row - first < count; ++row) {
        if (row >= rows) {
            result.error.push_back({row, missing, kIndexOutOfRange});
            continue;
        }
        vessa::r0master::TableRecord record;
        record.index = row;
        makeRow(static_cast<uint32_t>(row), record.row);
        result.data.push_back(std::move(record));
    }
    return 0;
}

int32_t CacheBase_QEDI::readCacheContentRows(uint64_t first, uint64_t count, vessa::r0master::TableReadResult& result)
{
    return readRows(first, count, cache->getEntryCount(), "Entire cache entry", result,
                    [this](uint32_t index, std::map<std::string, vessa::VessaValue>& cells) {
                        uint32_t set = 0;
                        uint32_t way = 0;
                        cache->setWayOfIndex(index, set, way);
                        uint64_t address = 0;
                        const uint64_t tag = cache->getTag(index, address);
                        cells["Set"] = vessa::VessaValue(uint64_t(set));
                        cells["Way"] = vessa::VessaValue(uint64_t(way));
                        cells["Valid"] = vessa::VessaValue((tag & 1) != 0);
                        cells["Dirty"] = vessa::VessaValue((tag >> 2 & 1) != 0);
                        cells["Shared"] = vessa::VessaValue(uint64_t(tag >> 58 & 3));
                        cells["NS"] = vessa::VessaValue((tag >> 63) != 0);
                        cells["PAddr"] = vessa::VessaValue(address & kAddressMask);
                        // A line whose address is not aligned (a debugger may
                        // poke one) shows the bytes from its address to the
                        // end of its line.
                        const uint64_t lineMask = cache->getLineLength() - 1;
                        const uint8_t* bytes = cache->getLineView(index);
                        cells["Data"].setByteArray(bytes, bytes ? (address | lineMask) - address + 1 : 0);
                    });
}

int32_t CacheBase_QEDI::readMonitorRows(uint64_t first, uint64_t count, vessa::r0master::TableReadResult& result)
{
    return readRows(first, count, cache->getMonitorCount(), "Entire monitor entry", result,
                    [this](uint32_t n, std::map<std::string, vessa::VessaValue>& cells) {
                        const bool exclusive = cache->isMonitorExclusive(n);
                        const uint64_t address = cache->getMonitorAddress(n);
                        cells["Master ID"] = vessa::VessaValue(uint64_t(cache->getMonitorMasterId(n)));
                        cells["State"] = vessa::VessaValue(exclusive);
                        cells["Address"] = vessa::VessaValue(address & kAddressMask);
                        cells["Secure State"] = vessa::VessaValue((address >> 63) != 0);
                        cells["Extent"] = vessa::VessaValue(uint64_t(exclusive ? cache->getLineLength() : 0));
                    });
}

CacheBase_QEDI::AccessFuncResult CacheBase_QEDI::readCacheRegister(uint32_t id, uint64_t& value) const
{
    if (id == CacheInfo)
        value = cache->getEntryCount() - 1ull;
    else if (id < CacheRetData)
        value = info[id];
    else if (id - CacheRetData < dataWords.size())
        value = dataWords[id - CacheRetData];
    else
        return eslapi::QEDI_STATUS_GeneralError;
    return eslapi::QEDI_STATUS_OK;
}

CacheBase_QEDI::AccessFuncResult CacheBase_QEDI::writeCacheRegister(uint32_t id, uint64_t value)
{
    if (id != CacheSel)
        return eslapi::QEDI_STATUS_IllegalArgument;
    info[CacheSel] = value;
    switch (value >> 60) {
    case 0:
        return selectEntry(static_cast<uint32_t>(value));
    case 1:
        return selectEntry(cache->indexOfSetWay(static_cast<uint32_t>(value >> 30 & 3),
                                                static_cast<uint32_t>(value & 0x3FFFFFFF)));
    default:
        return eslapi::QEDI_STATUS_UnknownCommand;
    }
}

CacheBase_QEDI::AccessFuncResult CacheBase_QEDI::selectEntry(uint32_t entry)
{
    info[CacheRetTag] = 0;
    if (entry >= cache->getEntryCount())
        return eslapi::QEDI_STATUS_IllegalArgument;
    uint32_t set = 0;
    uint32_t way = 0;
    cache->setWayOfIndex(entry, set, way);
    info[CacheRetIndex] = set | uint64_t(way) << 32;
    info[CacheRetUnnamed] = 0;
    uint64_t address = 0;
    uint64_t tag = cache->getTag(entry, address);
    const uint32_t lineLength = cache->getLineLength();
    info[CacheRetTag] = (tag & 1) << 63 | (tag >> 2 & 1) << 59 | (tag >> 58 & 3) << 57 | (tag >> 63) << 56 |
                        (lineLength & 0xFF);
    info[CacheRetPaddr] = address;
    dataWords.assign(lineLength / 8, 0);
    if (const uint8_t* bytes = cache->getLineView(entry)) {
        for (uint32_t i = 0; i < dataWords.size() * 8; ++i)
            dataWords[i / 8] |= uint64_t(bytes[i]) << (8 * (i % 8));
    }
    return eslapi::QEDI_STATUS_OK;
}

uint64_t CacheBase_QEDI::readMonitorRegister(uint32_t index)
{
    uint32_t n = index / 5;
    bool exclusive = cache->isMonitorExclusive(n);
    switch (index % 5) {
    case 0:
        return cache->getMonitorMasterId(n);
    case 1:
        return exclusive ? 1 : 0;
    case 2:
        return cache->getMonitorAddress(n) & 0x00FFFFFFFFFFFFFFull;
    case 3:
        return cache->getMonitorAddress(n) >> 63;
    default:
        return exclusive ? cache->getLineLength() : 0;
    }
}

CacheBase_QEDI::AccessFuncResult CacheBase_QEDI::readRegister(uint32_t accessKey, void* buffer, int8_t)
{
    if (accessKey - kInfoKeyBase < kKeyBlock) {
        uint64_t value = 0;
        AccessFuncResult result = readCacheRegister(accessKey - kInfoKeyBase, value);
        if (result == eslapi::QEDI_STATUS_OK)
            std::memcpy(buffer, &value, sizeof value);
        return result;
    }
    if (accessKey - kMonitorKeyBase < kKeyBlock) {
        uint64_t value = readMonitorRegister(accessKey - kMonitorKeyBase);
        std::memcpy(buffer, &value, sizeof value);
        return eslapi::QEDI_STATUS_OK;
    }
    uint32_t index = accessKey - kRegisterKeyBase;
    uint64_t value = 0;
    if (index >= registers.size() || !registerFile || !registerFile->debugRegisterRead(index, value))
        return eslapi::QEDI_STATUS_IllegalArgument;
    std::memcpy(buffer, &value, registers[index].width);
    return eslapi::QEDI_STATUS_OK;
}

CacheBase_QEDI::AccessFuncResult CacheBase_QEDI::writeRegister(uint32_t accessKey, void* buffer, int8_t)
{
    if (accessKey - kInfoKeyBase < kKeyBlock) {
        uint64_t value = 0;
        std::memcpy(&value, buffer, sizeof value);
        return writeCacheRegister(accessKey - kInfoKeyBase, value);
    }
    if (accessKey - kMonitorKeyBase < kKeyBlock)
        return eslapi::QEDI_STATUS_IllegalArgument;
    uint32_t index = accessKey - kRegisterKeyBase;
    if (index >= registers.size() || !registerFile)
        return eslapi::QEDI_STATUS_IllegalArgument;
    uint64_t value = 0;
    std::memcpy(&value, buffer, registers[index].width);
    return registerFile->debugRegisterWrite(index, value) ? eslapi::QEDI_STATUS_OK
                                                          : eslapi::QEDI_STATUS_IllegalArgument;
}

} // namespace pv
