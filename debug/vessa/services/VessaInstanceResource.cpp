#include "debug/vessa/services/VessaInstanceResource.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaText.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace vessa {
namespace r0master {

namespace {

const VessaU64JsonEncodedKey rscIdKey("rscId");
const VessaU64JsonEncodedKey rscIdsKey("rscIds");
const VessaU64JsonEncodedKey groupKey("group");
const VessaU64JsonEncodedKey dataKey("data");
const VessaU64JsonEncodedKey stringsKey("strings");


void writeWordsMember(VessaU64JsonWriter::ObjectWriter& object, VessaU64JsonWriter& writer, const char* name,
                      const std::vector<uint64_t>& words)
{
    object.writeMemberName(name);
    writer.writeU64Array(words);
}

void writeStrings(VessaU64JsonWriter& writer, const std::vector<std::string>& strings)
{
    VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
    for (const std::string& text : strings) {
        writer.writeString(text);
        list.countElement();
    }
}

// A String[] argument; absent gives an empty list.
void readStrings(VessaReceivedRequest& request, const VessaU64JsonEncodedKey& key, std::vector<std::string>& strings)
{
    VessaValue list;
    if (!request.readOptionalValue(key, list))
        return;
    try {
        if (list.getType() != VessaValue::Array)
            throw VessaErrorTypeMismatch("Expected array.", "");
        VessaU64JsonReader reader;
        reader.init(list);
        if ((reader.position()[0] >> 60) != 0xA) {
            if ((reader.position()[0] & 0x0FFFFFFFFFFFFFFFull) != 0)
                throw VessaErrorTypeMismatch("Value is not a string.", "");
            return;
        }
        VessaU64JsonReader::ObjectReader elements = reader.openArray();
        for (uint64_t i = 0; i < elements.count() && reader.hasData(); ++i)
            strings.push_back(reader.readString());
    } catch (VessaErrorTypeMismatch& wrong) {
        throw VessaErrorTypeMismatch(wrong.getMessage(), key.toString(), E_argument_type_mismatch);
    }
}

} // namespace

void writeResourceInfo(VessaU64JsonWriter& writer, const ResourceInfo& info)
{
    VessaU64JsonWriter::ObjectWriter object = writer.openObject();
    if (!info.isParameter || info.rscId != ~uint64_t(0))
        object.writeMember("rscId", VessaValue(info.rscId));
    object.writeMember("name", VessaValue::fromString(info.name));
    if (!info.cname.empty())
        object.writeMember("cname", VessaValue::fromString(info.cname));
    if (!info.descr.empty())
        object.writeMember("descr", VessaValue::fromString(info.descr));
    if (!info.format.empty())
        object.writeMember("format", VessaValue::fromString(info.format));
    object.writeMember("bitWidth", VessaValue(info.bitWidth));
    if (!info.type.empty())
        object.writeMember("type", VessaValue::fromString(info.type));
    if (!info.enums.empty()) {
        object.writeMemberName("enums");
        VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
        for (const EnumElementInfo& element : info.enums) {
            VessaU64JsonWriter::ObjectWriter e = writer.openObject();
            e.writeMember("value", element.value);
            if (!element.symbol.empty())
                e.writeMember("symbol", VessaValue::fromString(element.symbol));
            if (!element.descr.empty())
                e.writeMember("descr", VessaValue::fromString(element.descr));
            e.close();
            list.countElement();
        }
    }
    if (!info.rwMode.empty())
        object.writeMember("rwMode", VessaValue::fromString(info.rwMode));
    if (info.subRscId != ~uint64_t(0))
        object.writeMember("subRscId", VessaValue(info.subRscId));
    if (!info.tags.empty()) {
        object.writeMemberName("tags");
        VessaU64JsonWriter::ObjectWriter tags = writer.openObject();
        for (const auto& tag : info.tags)
            tags.writeMember(tag.first, tag.second);
    }
    if (info.isParameter) {
        const ParameterInfo& p = info.parameterInfo;
        object.writeMemberName("parameterInfo");
        VessaU64JsonWriter::ObjectWriter parameter = writer.openObject();
        if (!p.defaultData.empty())
            writeWordsMember(parameter, writer, "defaultData", p.defaultData);
        if (!p.defaultString.empty())
            parameter.writeMember("defaultString", VessaValue::fromString(p.defaultString));
        if (!p.min.empty())
            writeWordsMember(parameter, writer, "min", p.min);
        if (!p.max.empty())
            writeWordsMember(parameter, writer, "max", p.max);
        if (p.initOnly)
            parameter.writeMember("initOnly", VessaValue(true));
        if (p.topology)
            parameter.writeMember("topology", VessaValue(true));
    }
    if (info.isRegister) {
        const RegisterInfo& r = info.registerInfo;
        object.writeMemberName("registerInfo");
        VessaU64JsonWriter::ObjectWriter reg = writer.openObject();
        if (r.hasCanonicalRn)
            reg.writeMember("canonicalRn", VessaValue(r.canonicalRn));
        if (r.lsbOffset != ~uint64_t(0))
            reg.writeMember("lsbOffset", VessaValue(r.lsbOffset));
        if (!r.writeMask.empty())
            writeWordsMember(reg, writer, "writeMask", r.writeMask);
        if (!r.resetData.empty())
            writeWordsMember(reg, writer, "resetData", r.resetData);
        if (!r.resetString.empty())
            reg.writeMember("resetString", VessaValue::fromString(r.resetString));
        if (r.hasAddressOffset)
            reg.writeMember("addressOffset", VessaValue(r.addressOffset));
    }
}

void readResourceInfo(VessaU64JsonReader& reader, ResourceInfo& info)
{
    VessaU64JsonReader::ObjectReader object = reader.openObject();
    object.readMember(VessaU64JsonEncodedKey("name"), info.name);
    object.readRequiredU64(VessaU64JsonEncodedKey("bitWidth"), info.bitWidth);
    object.readOptionalU64(rscIdKey, info.rscId);
    object.readOptionalString(VessaU64JsonEncodedKey("cname"), info.cname);
    object.readOptionalString(VessaU64JsonEncodedKey("descr"), info.descr);
    object.readOptionalString(VessaU64JsonEncodedKey("format"), info.format);
    object.readOptionalString(VessaU64JsonEncodedKey("type"), info.type);
    object.readOptionalString(VessaU64JsonEncodedKey("rwMode"), info.rwMode);
    object.readOptionalU64(VessaU64JsonEncodedKey("subRscId"), info.subRscId);
    object.readOptionalObjectMap(VessaU64JsonEncodedKey("tags"), info.tags);
    if (object.findMember(VessaU64JsonEncodedKey("enums")))
        readEnumElements(reader, info.enums);
    if (object.findMember(VessaU64JsonEncodedKey("parameterInfo"))) {
        info.isParameter = true;
        ParameterInfo& p = info.parameterInfo;
        VessaU64JsonReader::ObjectReader parameter = reader.openObject();
        parameter.readOptionalU64Array(VessaU64JsonEncodedKey("defaultData"), p.defaultData);
        parameter.readOptionalString(VessaU64JsonEncodedKey("defaultString"), p.defaultString);
        parameter.readOptionalU64Array(VessaU64JsonEncodedKey("min"), p.min);
        parameter.readOptionalU64Array(VessaU64JsonEncodedKey("max"), p.max);
        parameter.readOptionalBool(VessaU64JsonEncodedKey("initOnly"), p.initOnly);
        parameter.readOptionalBool(VessaU64JsonEncodedKey("topology"), p.topology);
    }
    if (object.findMember(VessaU64JsonEncodedKey("registerInfo"))) {
        info.isRegister = true;
        RegisterInfo& r = info.registerInfo;
        VessaU64JsonReader::ObjectReader reg = reader.openObject();
        r.hasCanonicalRn = reg.readOptionalU64(VessaU64JsonEncodedKey("canonicalRn"), r.canonicalRn);
        reg.readOptionalU64(VessaU64JsonEncodedKey("lsbOffset"), r.lsbOffset);
        reg.readOptionalU64Array(VessaU64JsonEncodedKey("writeMask"), r.writeMask);
        reg.readOptionalU64Array(VessaU64JsonEncodedKey("resetData"), r.resetData);
        reg.readOptionalString(VessaU64JsonEncodedKey("resetString"), r.resetString);
        r.hasAddressOffset = reg.readOptionalU64(VessaU64JsonEncodedKey("addressOffset"), r.addressOffset);
    }
}

VessaInstanceResource::VessaInstanceResource(VessaInstance* instance) : instance(instance)
{
    // Without an instance the add-on only keeps resources, for an owner that
    // describes them (such as instantiation parameters) and serves no client.
    if (!instance)
        return;
    VessaFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(
        this, "resource_getList", &VessaInstanceResource::resource_getList,
        functionInfoText("Retrieves the static aspects of a resource. Debuggers usually call this function only once, "
                     "after connecting to the target.",
                     "group:{descr:'Only the resources of this group.',type:'String',optional:true}," +
                         std::string(targetInstIdArg) +
                         ",rscId:{descr:'Only this resource (searched for in the group when one is given).',"
                         "type:'NumberU64',optional:true}",
                     "'E_unknown_instance_id','E_unknown_resource_id','E_unknown_resource_group'", "ResourceInfo[]",
                     "Zero or more ResourceInfo Objects."),
        "VessaInstanceResource");
    decoder.registerFunction(
        this, "resource_getListOfResourceGroups", &VessaInstanceResource::resource_getListOfResourceGroups,
        functionInfoText("Gets the meta information of all resource groups. Each resource group has a name, a "
                     "description, and a list of ids of the resources in the group.",
                     targetInstIdArg, "'E_unknown_instance_id'", "ResourceGroupInfo[]", "Zero or more ResourceGroupInfo Objects."),
        "VessaInstanceResource");
    decoder.registerFunction(
        this, "resource_read", &VessaInstanceResource::resource_read,
        functionInfoText("Reads the values of a set of resources. The semantics are \\'peek\\' rather than architectural "
                     "read.",
                     std::string(targetInstIdArg) + ",rscIds:{descr:'The resources to read; may be empty, may repeat.',"
                                              "type:'NumberU64[]'}",
                     "'E_unknown_instance_id','E_unknown_resource_id'", "ResourceReadResult",
                     "Resource data, undefined bits, and errors."),
        "VessaInstanceResource");
    decoder.registerFunction(
        this, "resource_write", &VessaInstanceResource::resource_write,
        functionInfoText("Writes values to a set of resources. The semantics are \\'poke\\' rather than architectural "
                     "write.",
                     "data:{descr:'The numeric values in the order of rscIds, laid out as data of "
                     "ResourceReadResult.',type:'NumberU64[]'}," +
                         std::string(targetInstIdArg) +
                         ",rscIds:{descr:'The resources to write; may be empty, may repeat.',type:'NumberU64[]'},"
                         "strings:{descr:'The string values in order.',type:'String[]',optional:true}",
                     "'E_unknown_instance_id','E_unknown_resource_id','E_data_size_error'", "ResourceWriteResult",
                     "Write errors."),
        "VessaInstanceResource");
    instance->setProperty("register.canonicalRnScheme", VessaValue::fromString("kq.example/registers"));
}

void VessaInstanceResource::beginResourceGroup(const std::string& name, const std::string& descr, uint64_t startRscId,
                                               const std::string& cname)
{
    auto found = groupIndex.find(name);
    if (found == groupIndex.end()) {
        groups.push_back({name, cname.empty() ? makeCName(name) : cname, descr, {}});
        found = groupIndex.emplace(name, groups.size() - 1).first;
    }
    currentGroup = found->second;
    hasCurrentGroup = true;
    nextRscId = startRscId;
}

ResourceEntry& VessaInstanceResource::addResource(const std::string& type, const std::string& name,
                                                  const std::string& descr)
{
    while (resourceIndex.count(nextRscId))
        ++nextRscId;
    ResourceEntry entry;
    entry.info.rscId = nextRscId++;
    entry.info.name = name;
    entry.info.cname = makeCName(name);
    entry.info.descr = descr;
    entry.info.type = type;
    entry.readDelegate = [](const ResourceInfo&, ResourceReadResult&) { return int32_t(E_not_implemented); };
    entry.writeDelegate = [](const ResourceInfo&, const ResourceWriteValue&) { return int32_t(E_not_implemented); };
    resources.push_back(entry);
    resourceIndex[entry.info.rscId] = resources.size() - 1;
    // The resource stays, listed with all resources, so that the owner's
    // mistake shows to a client as well as in the raised error.
    if (!hasCurrentGroup)
        throw VessaInternalError("Please call VessaInstanceResource::beginResourceGroup() beafore calling "
                                 "addResource(). All resources must be in (at least one) resource group.");
    groups[currentGroup].resourceList.push_back(entry.info.rscId);
    return resources.back();
}

ResourceEntry* VessaInstanceResource::findResource(uint64_t rscId)
{
    auto found = resourceIndex.find(rscId);
    return found == resourceIndex.end() ? nullptr : &resources[found->second];
}

void VessaInstanceResource::setTag(uint64_t rscId, const std::string& tagName)
{
    if (ResourceEntry* entry = findResource(rscId))
        entry->info.tags[tagName] = VessaValue(true);
}

void VessaInstanceResource::resource_getList(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    uint64_t rscId = 0;
    std::string group;
    const bool oneResource = request.readOptionalU64(rscIdKey, rscId);
    const bool inGroup = request.readOptionalString(groupKey, group);
    if (oneResource && !findResource(rscId))
        return request.sendError(out, E_unknown_resource_id, "Unknown resource id.");
    if (inGroup && !groupIndex.count(group))
        return request.sendError(out, E_unknown_resource_group, "Unknown resource group.");
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
        if (inGroup) {
            for (uint64_t id : groups[groupIndex[group]].resourceList)
                if (!oneResource || id == rscId) {
                    writeResourceInfo(writer, findResource(id)->info);
                    list.countElement();
                }
        } else {
            for (const ResourceEntry& entry : resources)
                if (!oneResource || entry.info.rscId == rscId) {
                    writeResourceInfo(writer, entry.info);
                    list.countElement();
                }
        }
    }
    request.sendResponse(out);
}

void VessaInstanceResource::resource_getListOfResourceGroups(VessaReceivedRequest& request)
{
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
        for (const ResourceGroupInfo& group : groups) {
            VessaU64JsonWriter::ObjectWriter object = writer.openObject();
            object.writeMember("name", VessaValue::fromString(group.name));
            if (!group.cname.empty())
                object.writeMember("cname", VessaValue::fromString(group.cname));
            if (!group.descr.empty())
                object.writeMember("descr", VessaValue::fromString(group.descr));
            writeWordsMember(object, writer, "resourceList", group.resourceList);
            object.close();
            list.countElement();
        }
    }
    request.sendResponse(instance->getOutgoingInterface());
}

void VessaInstanceResource::resource_read(VessaReceivedRequest& request)
{
    std::vector<uint64_t> rscIds;
    request.readRequiredU64Array(rscIdsKey, rscIds);
    ResourceReadResult result;
    for (uint64_t rscId : rscIds) {
        ResourceEntry* entry = findResource(rscId);
        if (!entry)
            return request.sendError(instance->getOutgoingInterface(), E_unknown_resource_id, "Unknown resource id.");
        const size_t d = result.data.size(), s = result.strings.size(), u = result.undefinedBits.size();
        const int32_t code = entry->readDelegate(entry->info, result);
        if (code != E_ok) {
            result.error.push_back(rscId);
            result.error.push_back(uint64_t(int64_t(code)));
            if (entry->info.isString())
                result.strings.resize(s);
            else
                result.data.resize(d);
            result.undefinedBits.resize(u);
        }
        if (!entry->info.isString()) {
            result.data.resize(d + entry->info.valueWords(), 0);
            if (!result.undefinedBits.empty() && result.undefinedBits.size() != result.data.size()) {
                if (u == 0)
                    result.undefinedBits.insert(result.undefinedBits.begin(), d, 0);
                result.undefinedBits.resize(result.data.size(), 0);
            }
        }
    }
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = writer.openObject();
        writeWordsMember(object, writer, "data", result.data);
        if (!result.strings.empty()) {
            object.writeMemberName("strings");
            writeStrings(writer, result.strings);
        }
        if (!result.undefinedBits.empty())
            writeWordsMember(object, writer, "undefinedBits", result.undefinedBits);
        if (!result.error.empty())
            writeWordsMember(object, writer, "error", result.error);
    }
    request.sendResponse(instance->getOutgoingInterface());
}

void VessaInstanceResource::resource_write(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    std::vector<uint64_t> rscIds, data, error;
    std::vector<std::string> strings;
    request.readRequiredU64Array(rscIdsKey, rscIds);
    request.readRequiredU64Array(dataKey, data);
    readStrings(request, stringsKey, strings);
    size_t p = 0, k = 0;
    for (uint64_t rscId : rscIds) {
        ResourceEntry* entry = findResource(rscId);
        if (!entry)
            return request.sendError(out, E_unknown_resource_id, "Unknown resource id.");
        ResourceWriteValue value;
        const uint64_t words = entry->info.valueWords();
        if (entry->info.isString()) {
            if (k >= strings.size())
                return request.sendError(out, E_data_size_error, "Not enough strings for specified resources.");
            value.text = &strings[k];
        } else if (entry->info.type != "noValue") {
            if (data.size() < p || data.size() - p < words)
                return request.sendError(out, E_data_size_error, "Not enough data for specified resources.");
            value.data = data.data() + p;
        }
        const int32_t code = entry->writeDelegate(entry->info, value);
        instance->notifyStateChanged();
        if (code != E_ok) {
            error.push_back(rscId);
            error.push_back(uint64_t(int64_t(code)));
        }
        if (entry->info.isString())
            ++k;
        else
            p += words;
    }
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = writer.openObject();
        if (!error.empty())
            writeWordsMember(object, writer, "error", error);
    }
    request.sendResponse(out);
}

int32_t parseMultiWordInteger(const std::string& text, bool isSigned, std::vector<uint64_t>& words)
{
    size_t i = 0;
    auto blank = [&](size_t at) { return at < text.size() && std::isspace((unsigned char)text[at]); };
    while (blank(i))
        ++i;
    bool negative = false;
    if (i < text.size() && text[i] == '+') {
        ++i;
    } else if (i < text.size() && text[i] == '-') {
        if (!isSigned)
            return E_invalid_numeric_value;
        negative = true;
        ++i;
    }
    unsigned base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'b' || text[i + 1] == 'B')) {
        base = 2;
        i += 2;
    } else if (i < text.size() && text[i] == '0') {
        base = 8;
    }
    std::vector<uint32_t> limbs(1, 0);
    size_t digits = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit = 36;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (std::isalpha((unsigned char)c))
            digit = unsigned(std::tolower((unsigned char)c) - 'a' + 10);
        if (digit >= base)
            break;
        uint64_t carry = digit;
        for (uint32_t& limb : limbs) {
            const uint64_t next = uint64_t(limb) * base + carry;
            limb = uint32_t(next);
            carry = next >> 32;
        }
        if (carry)
            limbs.push_back(uint32_t(carry));
        ++digits;
    }
    if (base == 10 && digits && i < text.size()) {
        const char* const suffixes = "kmgtp";
        const char* found = std::strchr(suffixes, std::tolower((unsigned char)text[i]));
        if (found && *found) {
            const unsigned shift = unsigned(found - suffixes + 1) * 10;
            limbs.push_back(0);
            limbs.push_back(0);
            for (unsigned s = 0; s < shift; ++s) {
                uint32_t carry = 0;
                for (uint32_t& limb : limbs) {
                    const uint32_t next = (limb << 1) | carry;
                    carry = limb >> 31;
                    limb = next;
                }
            }
            while (limbs.size() > 1 && limbs.back() == 0)
                limbs.pop_back();
            ++i;
        }
    }
    while (blank(i))
        ++i;
    if (i != text.size())
        return E_invalid_numeric_value;
    bool zero = true;
    for (uint32_t limb : limbs)
        zero = zero && limb == 0;
    if (negative && !zero) {
        if (limbs.back() & 0x80000000u)
            limbs.push_back(0);
        uint64_t carry = 1;
        for (uint32_t& limb : limbs) {
            const uint64_t next = uint64_t(uint32_t(~limb)) + carry;
            limb = uint32_t(next);
            carry = next >> 32;
        }
    }
    words.clear();
    for (size_t l = 0; l < limbs.size(); l += 2) {
        uint64_t word = limbs[l];
        if (l + 1 < limbs.size())
            word |= uint64_t(limbs[l + 1]) << 32;
        else if (negative && !zero && (limbs[l] & 0x80000000u))
            word |= 0xFFFFFFFF00000000ull;
        words.push_back(word);
    }
    return E_ok;
}

int32_t resourceValueFromText(const ResourceInfo& resource, const std::string& text, std::string& name,
                              VessaValue& value)
{
    name = resource.name;
    for (const EnumElementInfo& element : resource.enums) {
        if (element.symbol != text)
            continue;
        switch (element.value.getType()) {
        case VessaValue::NumberU64:
        case VessaValue::NumberS64:
            value.setU64Array({element.value.getScalar()});
            return E_ok;
        case VessaValue::String:
        case VessaValue::Array:
            value = element.value;
            return E_ok;
        default:
            return E_invalid_numeric_value;
        }
    }
    if (resource.type == "string") {
        value = VessaValue::fromString(text);
        return E_ok;
    }
    if (resource.type == "numericFp") {
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0')
            return E_invalid_numeric_value;
        value.setU64Array({VessaValue(number).getScalar()});
        return E_ok;
    }
    std::vector<uint64_t> words;
    const int32_t code = parseMultiWordInteger(text, resource.type == "numericSigned", words);
    if (code != E_ok)
        return code;
    value.setU64Array(words);
    return E_ok;
}

} // namespace r0master
} // namespace vessa
