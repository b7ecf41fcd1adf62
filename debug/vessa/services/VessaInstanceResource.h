// The resource add-on of an instance: registers, parameters and other named
// values with their ids and groups, the layout of several values in one
// result, and the owner's delegates that read and write each value.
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

struct ParameterInfo {
    std::vector<uint64_t> defaultData;
    std::string defaultString;
    std::vector<uint64_t> min;
    std::vector<uint64_t> max;
    bool initOnly = false;
    bool topology = false;
};

struct RegisterInfo {
    uint64_t canonicalRn = 0;
    bool hasCanonicalRn = false;
    uint64_t lsbOffset = ~uint64_t(0);
    std::vector<uint64_t> writeMask;
    std::vector<uint64_t> resetData;
    std::string resetString;
    uint64_t addressOffset = 0;
    bool hasAddressOffset = false;
};

struct ResourceInfo {
    uint64_t rscId = ~uint64_t(0);
    std::string name;
    std::string cname;
    std::string descr;
    std::string format;
    uint64_t bitWidth = 0;
    std::string type;
    std::vector<EnumElementInfo> enums;
    std::string rwMode;
    uint64_t subRscId = ~uint64_t(0);
    std::map<std::string, VessaValue> tags;
    bool isParameter = false;
    ParameterInfo parameterInfo;
    bool isRegister = false;
    RegisterInfo registerInfo;

    bool isString() const { return type == "string"; }
    uint64_t valueWords() const { return bitWidth / 64 + (bitWidth % 64 != 0); }
};

struct ResourceGroupInfo {
    std::string name;
    std::string cname;
    std::string descr;
    std::vector<uint64_t> resourceList;
};

struct ResourceReadResult {
    std::vector<uint64_t> data;
    std::vector<std::string> strings;
    std::vector<uint64_t> undefinedBits;
    std::vector<uint64_t> error;
};

// The value of one resource to write: its words or its text, or neither.
struct ResourceWriteValue {
    const uint64_t* data = nullptr;
    const std::string* text = nullptr;
};

using ResourceReadDelegate = std::function<int32_t(const ResourceInfo& resource, ResourceReadResult& result)>;
using ResourceWriteDelegate = std::function<int32_t(const ResourceInfo& resource, const ResourceWriteValue& value)>;

struct ResourceEntry {
    ResourceInfo info;
    ResourceReadDelegate readDelegate;
    ResourceWriteDelegate writeDelegate;
};

void writeResourceInfo(VessaU64JsonWriter& writer, const ResourceInfo& info);
// name and bitWidth are required; every other member is optional.
void readResourceInfo(VessaU64JsonReader& reader, ResourceInfo& info);

class VessaInstanceResource
{
public:
    explicit VessaInstanceResource(VessaInstance* instance);

    void beginResourceGroup(const std::string& name, const std::string& descr, uint64_t startRscId,
                            const std::string& cname);
    ResourceEntry& addResource(const std::string& type, const std::string& name, const std::string& descr);
    ResourceEntry* findResource(uint64_t rscId);
    void setTag(uint64_t rscId, const std::string& tagName);
    void setNextRscId(uint64_t value) { nextRscId = value; }

private:
    void resource_getList(VessaReceivedRequest& request);
    void resource_getListOfResourceGroups(VessaReceivedRequest& request);
    void resource_read(VessaReceivedRequest& request);
    void resource_write(VessaReceivedRequest& request);

    VessaInstance* instance;
    std::vector<ResourceEntry> resources;
    std::map<uint64_t, size_t> resourceIndex;
    std::vector<ResourceGroupInfo> groups;
    std::map<std::string, size_t> groupIndex;
    bool hasCurrentGroup = false;
    size_t currentGroup = 0;
    uint64_t nextRscId = 0;
};

// An integer of any width from user text: optional sign, "0x", "0b" or a
// leading "0" for octal, a k/m/g/t/p suffix in decimal; least significant word first.
int32_t parseMultiWordInteger(const std::string& text, bool isSigned, std::vector<uint64_t>& words);
// The value a user's text gives a resource: an enumeration symbol, a string,
// a double or an integer of the resource's width.
int32_t resourceValueFromText(const ResourceInfo& resource, const std::string& text, std::string& name,
                              VessaValue& value);

} // namespace r0master
} // namespace vessa
