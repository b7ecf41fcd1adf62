// Memory spaces of a debug view and the direct forms of memory access, which
// check a request and drive the block's access functions unit by unit.
#include "Framework/Core/Debug/QEDIBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kq {

using namespace eslapi;

namespace {

// One MAU of m bytes, little-endian; MAU sizes other than 1, 2, 4 and 8 bytes
// are not exchanged.
bool convertibleMau(uint32_t mauBytes)
{
    return mauBytes == 1 || mauBytes == 2 || mauBytes == 4 || mauBytes == 8;
}

void storeMau(uint8_t* destination, uint64_t value, uint32_t mauBytes)
{
    for (uint32_t b = 0; b < mauBytes; ++b)
        destination[b] = static_cast<uint8_t>(value >> (8 * b));
}

uint64_t loadMau(const uint8_t* source, uint32_t mauBytes)
{
    uint64_t value = 0;
    for (uint32_t b = 0; b < mauBytes; ++b)
        value |= uint64_t(source[b]) << (8 * b);
    return value;
}

bool blockContains(const QEDIBase::MemoryBlock& block, uint64_t address)
{
    return address >= block.startAddr && address - block.startAddr < block.size;
}

} // namespace

void QEDIBase::AddMemorySpace(const char* name, const char* description, uint32_t id, uint32_t bitsPerMau,
                              uint64_t maxAddress, bool isProgramMemory, uint8_t endianness, uint8_t invariance,
                              uint32_t isVirtualMemory, uint32_t isCache)
{
    if (memorySpaceIdMap.count(id)) {
        std::fprintf(stderr, "QEDIBase::AddMemorySpace(): a memory space with id %d already exists\n",
                     static_cast<int>(id));
        return;
    }
    MemorySpace space;
    space.name = name ? name : "";
    space.description = description ? description : "";
    space.id = id;
    space.bitsPerMau = bitsPerMau;
    space.maxAddress = maxAddress;
    space.isProgramMemory = isProgramMemory;
    space.endianness = endianness;
    space.invariance = invariance;
    space.isVirtualMemory = isVirtualMemory;
    space.isCache = isCache;
    memorySpaceIdMap.emplace(id, static_cast<uint32_t>(memorySpaces.size()));
    memorySpaces.push_back(std::move(space));
}

QEDIBase::MemoryBlock* QEDIBase::AddMemoryBlock(uint32_t spaceId, const char* name, const char* description,
                                                uint16_t parentID, uint64_t startAddr, uint64_t size,
                                                uint32_t cyclesToAccess, uint32_t readWrite,
                                                const uint32_t* supportedMultiplesOfMAU, void* context,
                                                uint8_t endianness, uint8_t invariance)
{
    MemorySpace* space = findMemorySpace(spaceId);
    if (!space)
        return nullptr;
    MemoryBlock block;
    block.name = name ? name : "";
    block.description = description ? description : "";
    block.parentID = parentID;
    block.startAddr = startAddr;
    block.size = size;
    block.cyclesToAccess = cyclesToAccess;
    block.readWrite = readWrite;
    if (supportedMultiplesOfMAU)
        std::copy_n(supportedMultiplesOfMAU, 32, block.supportedMultiplesOfMAU);
    block.context = context;
    block.endianness = endianness;
    block.invariance = invariance;
    space->blocks.push_back(std::move(block));
    return &space->blocks.back();
}

QEDIBase::MemorySpace* QEDIBase::findMemorySpace(uint32_t id)
{
    auto found = memorySpaceIdMap.find(id);
    return found == memorySpaceIdMap.end() ? nullptr : &memorySpaces[found->second];
}

int32_t QEDIBase::findMemoryBlock(const QEDIAddr_t& address) const
{
    if (address.spaceId >= memorySpaces.size())
        return -1;
    const std::deque<MemoryBlock>& blocks = memorySpaces[address.spaceId].blocks;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blockContains(blocks[i], address.addr))
            return static_cast<int32_t>(i);
    return -1;
}

QEDIReturn_t QEDIBase::QEDIMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                        uint32_t* actualNumOfMemSpaces, QEDIMemSpaceInfo_t* memSpaces)
{
    if (!actualNumOfMemSpaces || !memSpaces)
        return QEDI_STATUS_IllegalArgument;
    *actualNumOfMemSpaces = 0;
    runQueryPreamble();
    uint32_t written = 0;
    for (uint64_t i = startMemSpaceIndex; i < memorySpaces.size() && written < desiredNumOfMemSpaces; ++i) {
        const MemorySpace& space = memorySpaces[i];
        QEDIMemSpaceInfo_t& info = memSpaces[written++];
        copyQEDIText(info.name, space.name.c_str());
        copyQEDIText(info.description, space.description.c_str());
        info.memSpaceId = static_cast<uint32_t>(i);
        info.bitsPerMau = space.bitsPerMau;
        info.maxAddress = space.maxAddress;
        info.nrMemBlocks = static_cast<uint32_t>(space.blocks.size());
        info.isProgramMemory = space.isProgramMemory;
        info.minAddress = 0;
        info.isVirtualMemory = space.isVirtualMemory;
        info.isCache = space.isCache;
        info.endianness = space.endianness;
        info.invariance = space.invariance;
    }
    *actualNumOfMemSpaces = written;
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIBase::QEDIMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks,
                                        uint32_t* actualNumOfMemBlocks, QEDIMemBlockInfo_t* memBlocks)
{
    if (!actualNumOfMemBlocks || !memBlocks)
        return QEDI_STATUS_IllegalArgument;
    *actualNumOfMemBlocks = 0;
    runQueryPreamble();
    if (memorySpace >= memorySpaces.size())
        return QEDI_STATUS_OK;
    const std::deque<MemoryBlock>& blocks = memorySpaces[memorySpace].blocks;
    uint32_t written = 0;
    for (uint64_t i = memBlockIndex; i < blocks.size() && written < desiredNumOfMemBlocks; ++i) {
        const MemoryBlock& block = blocks[i];
        QEDIMemBlockInfo_t& info = memBlocks[written++];
        copyQEDIText(info.name, block.name.c_str());
        copyQEDIText(info.description, block.description.c_str());
        info.id = static_cast<uint16_t>(i);
        info.parentID = block.parentID;
        info.startAddr = block.startAddr;
        info.endAddr = block.startAddr + block.size - 1;
        info.cyclesToAccess = block.cyclesToAccess;
        info.readWrite = block.readWrite;
        std::copy_n(block.supportedMultiplesOfMAU, 32, info.supportedMultiplesOfMAU);
        info.endianness = block.endianness;
        info.invariance = block.invariance;
    }
    *actualNumOfMemBlocks = written;
    return QEDI_STATUS_OK;
}

// The checks both directions share; an OK result without a block means
// there is nothing to do.
QEDIReturn_t QEDIBase::prepareMemoryAccess(const QEDIAddrComplete_t& startAddress, uint32_t units,
                                           uint32_t unitSizeInBytes, const void* data, uint32_t* actualUnits,
                                           int8_t doSideEffects, MemoryAccess& access)
{
    if (!data || !actualUnits)
        return QEDI_STATUS_IllegalArgument;
    *actualUnits = 0;
    if (doSideEffects > 1)
        return QEDI_STATUS_IllegalArgument;
    if (units == 0)
        return QEDI_STATUS_OK;
    if (unitSizeInBytes == 0)
        return QEDI_STATUS_IllegalArgument;
    if (startAddress.location.spaceId >= memorySpaces.size())
        return QEDI_STATUS_ArgNotSupported;
    MemorySpace& space = memorySpaces[startAddress.location.spaceId];
    access.mauBytes = (space.bitsPerMau + 7) / 8;
    if (access.mauBytes == 0 || unitSizeInBytes < access.mauBytes || unitSizeInBytes % access.mauBytes != 0)
        return QEDI_STATUS_ArgNotSupported;
    access.mausPerUnit = unitSizeInBytes / access.mauBytes;
    int32_t blockIndex = findMemoryBlock(startAddress.location);
    if (blockIndex < 0)
        return QEDI_STATUS_ArgNotSupported;
    MemoryBlock& block = space.blocks[blockIndex];
    const uint32_t* supported = block.supportedMultiplesOfMAU;
    if (access.mausPerUnit != 1 && std::find(supported, supported + 32, access.mausPerUnit) == supported + 32)
        return QEDI_STATUS_ArgNotSupported;
    access.space = &space;
    access.block = &block;
    access.blockIndex = static_cast<uint32_t>(blockIndex);
    return QEDI_STATUS_OK;
}

namespace {

// The status of a MAU access function's result; unknown values are errors.
QEDIReturn_t mauStatus(QEDIBase::AccessFuncResult result)
{
    return result <= QEDI_STATUS_PermissionDenied ? static_cast<QEDIReturn_t>(result) : QEDI_STATUS_GeneralError;
}

} // namespace

QEDIReturn_t QEDIBase::QEDIMemReadImpl(QEDIAddrComplete_t startAddress, uint32_t unitsToRead,
                                       uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                       int8_t doSideEffects)
{
    MemoryAccess access;
    QEDIReturn_t status = prepareMemoryAccess(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                                              doSideEffects, access);
    if (status != QEDI_STATUS_OK || !access.block)
        return status;
    MemoryBlock& block = *access.block;
    if (block.readWrite != QEDI_MEM_ReadOnly && block.readWrite != QEDI_MEM_ReadWrite)
        return QEDI_STATUS_PermissionDenied;
    if (!block.readMAUs.function && !block.readBytes.function)
        return QEDI_STATUS_GeneralError;

    std::vector<uint64_t> values(block.readMAUs.function ? access.mausPerUnit : 0);
    MemAccessInfo info{access.mausPerUnit, access.mauBytes, block.context};
    for (uint64_t unit = 0; unit < unitsToRead; ++unit) {
        const uint64_t offset = startAddress.location.addr - block.startAddr + unit * access.mausPerUnit;
        if (offset >= block.size)
            break;
        uint8_t* destination = data + unit * unitSizeInBytes;
        if (block.readMAUs.function) {
            std::fill(values.begin(), values.end(), 0);
            status = mauStatus(block.readMAUs.function(block.readMAUs.user, access.space->id, access.blockIndex,
                                                       offset, access.mausPerUnit, values.data(), doSideEffects,
                                                       &info));
            if (convertibleMau(access.mauBytes))
                for (uint32_t m = 0; m < access.mausPerUnit; ++m)
                    storeMau(destination + size_t(m) * access.mauBytes, values[m], access.mauBytes);
        } else {
            status = block.readBytes.function(block.readBytes.user, block.context, static_cast<uint32_t>(offset),
                                              block.startAddr, destination, unitSizeInBytes, doSideEffects);
        }
        if (status != QEDI_STATUS_OK)
            return status;
        ++*actualNumOfUnitsRead;
    }
    return status;
}

QEDIReturn_t QEDIBase::QEDIMemWriteImpl(QEDIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                        uint32_t unitSizeInBytes, const uint8_t* data,
                                        uint32_t* actualNumOfUnitsWritten, int8_t doSideEffects)
{
    MemoryAccess access;
    QEDIReturn_t status = prepareMemoryAccess(startAddress, unitsToWrite, unitSizeInBytes, data,
                                              actualNumOfUnitsWritten, doSideEffects, access);
    if (status != QEDI_STATUS_OK || !access.block)
        return status;
    MemoryBlock& block = *access.block;
    if (block.readWrite != QEDI_MEM_WriteOnly && block.readWrite != QEDI_MEM_ReadWrite)
        return QEDI_STATUS_PermissionDenied;
    if (!block.writeMAUs.function && !block.writeBytes.function)
        return QEDI_STATUS_GeneralError;

    std::vector<uint64_t> values(block.writeMAUs.function ? access.mausPerUnit : 0);
    MemAccessInfo info{access.mausPerUnit, access.mauBytes, block.context};
    for (uint64_t unit = 0; unit < unitsToWrite; ++unit) {
        const uint64_t offset = startAddress.location.addr - block.startAddr + unit * access.mausPerUnit;
        // Fewer units than asked: no refresh.
        if (offset >= block.size)
            return QEDI_STATUS_GeneralError;
        const uint8_t* source = data + unit * unitSizeInBytes;
        if (block.writeMAUs.function) {
            for (uint32_t m = 0; m < access.mausPerUnit; ++m)
                values[m] = convertibleMau(access.mauBytes) ? loadMau(source + size_t(m) * access.mauBytes,
                                                                      access.mauBytes)
                                                            : 0;
            status = mauStatus(block.writeMAUs.function(block.writeMAUs.user, access.space->id, access.blockIndex,
                                                        offset, access.mausPerUnit, values.data(), doSideEffects,
                                                        &info));
        } else {
            status = block.writeBytes.function(block.writeBytes.user, block.context, static_cast<uint32_t>(offset),
                                               block.startAddr, source, unitSizeInBytes, doSideEffects);
        }
        if (status != QEDI_STATUS_OK)
            return status;
        ++*actualNumOfUnitsWritten;
    }
    callbacks.refresh(1);
    return QEDI_STATUS_OK;
}

QEDIAddrComplete_t QEDIBase::VirtualToPhysical(QEDIAddrComplete_t vaddr)
{
    QEDIAddrComplete_t result;
    result.location.spaceId = 0xFFFFFFFF;
    result.location.addr = ~0ull;
    int32_t blockIndex = findMemoryBlock(vaddr.location);
    if (blockIndex < 0)
        return result;
    const MemoryBlock& block = memorySpaces[vaddr.location.spaceId].blocks[blockIndex];
    if (!block.translateAddress.function)
        return result;
    uint64_t physical = 0;
    TranslateInfo info{0, block.context};
    if (block.translateAddress.function(block.translateAddress.user, vaddr.location.addr, vaddr.location.spaceId,
                                        &physical, false, &info) == 0) {
        result.location.spaceId = vaddr.location.spaceId;
        result.location.addr = physical;
    }
    return result;
}

} // namespace kq
