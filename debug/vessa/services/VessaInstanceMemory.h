// The memory add-on of an instance: the static description of its memory
// spaces and address translations, the checks every request passes, and the
// owner's delegates that perform the peek and poke accesses.
#pragma once

#include "debug/vessa/services/VessaInstanceEvent.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaReceivedRequest;

using AttributeMap = std::map<std::string, VessaValue>;

struct MemoryAttributeInfo {
    std::string type;
    std::string descr;
    std::vector<EnumElementInfo> enums;
    bool optional = false;
    VessaValue defval;
};

struct MemorySpaceInfo {
    uint64_t spaceId = 0;
    std::string name;
    std::string description;
    uint64_t minAddr = 0;
    uint64_t maxAddr = ~uint64_t(0);
    uint64_t canonicalMsn = ~uint64_t(0);
    std::string endianness;
    std::map<std::string, MemoryAttributeInfo> attrib;
    AttributeMap attribDefaults;
};

struct MemoryReadResult {
    std::vector<uint64_t> data;
    std::vector<uint64_t> error;
};

struct MemoryWriteResult {
    std::vector<uint64_t> error;
};

struct MemorySpaceEntry;

using MemoryReadDelegate = std::function<int32_t(const MemorySpaceEntry& space, uint64_t address, uint64_t byteWidth,
                                                 uint64_t count, const AttributeMap& attrib, MemoryReadResult& result)>;
// The data holds exactly the words that byteWidth and count imply.
using MemoryWriteDelegate =
    std::function<int32_t(const MemorySpaceEntry& space, uint64_t address, uint64_t byteWidth, uint64_t count,
                          const AttributeMap& attrib, const uint64_t* data, MemoryWriteResult& result)>;
using MemorySidebandDelegate =
    std::function<int32_t(const MemorySpaceEntry& space, uint64_t address, const AttributeMap& attrib,
                          const std::vector<std::string>& request, AttributeMap& result)>;
using MemoryTranslateDelegate = std::function<int32_t(uint64_t inSpaceId, uint64_t address, uint64_t outSpaceId,
                                                      std::vector<uint64_t>& result)>;

struct MemorySpaceEntry {
    MemorySpaceInfo info;
    MemoryReadDelegate readDelegate;
    MemoryWriteDelegate writeDelegate;
    MemorySidebandDelegate sidebandDelegate;
};

struct AddressTranslationEntry {
    uint64_t inSpaceId;
    uint64_t outSpaceId;
    std::string description;
    MemoryTranslateDelegate translateDelegate;
};

// The words a transfer of count elements of byteWidth bytes takes; 0 when
// that does not fit in 64 bits.
uint64_t memoryWordCount(uint64_t byteWidth, uint64_t count);
// Whether the answer to a transfer can be held and sent: its data and an
// error pair for every element within 64 MiB, the most a debugger is sent in
// one message.
bool memoryTransferFits(uint64_t byteWidth, uint64_t count);

class VessaInstanceMemory
{
public:
    explicit VessaInstanceMemory(VessaInstance* instance);

    MemorySpaceEntry& addMemorySpace(const std::string& name);
    AddressTranslationEntry& addAddressTranslation(uint64_t inSpaceId, uint64_t outSpaceId,
                                                   const std::string& description);
    void setDefaultSidebandDelegate(const MemorySidebandDelegate& delegate);

    MemoryReadDelegate defaultReadDelegate;
    MemoryWriteDelegate defaultWriteDelegate;
    MemoryTranslateDelegate defaultTranslateDelegate;
    MemorySidebandDelegate defaultSidebandDelegate;

private:
    void memory_getMemorySpaces(VessaReceivedRequest& request);
    void memory_read(VessaReceivedRequest& request);
    void memory_write(VessaReceivedRequest& request);
    void memory_translateAddress(VessaReceivedRequest& request);
    void memory_getUsefulAddressTranslations(VessaReceivedRequest& request);
    void memory_getSidebandInfo(VessaReceivedRequest& request);
    MemorySpaceEntry* findSpace(VessaReceivedRequest& request, uint64_t spaceId);
    int32_t checkAttributes(const MemorySpaceEntry& space, const AttributeMap& attrib);

    VessaInstance* instance;
    std::vector<MemorySpaceEntry> spaces;
    std::vector<AddressTranslationEntry> translations;
};

} // namespace r0master
} // namespace vessa
