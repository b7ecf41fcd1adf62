#include "debug/vessa/services/VessaInstanceMemory.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"

namespace vessa {
namespace r0master {

namespace {

const VessaU64JsonEncodedKey spaceIdKey("spaceId");
const VessaU64JsonEncodedKey outSpaceIdKey("outSpaceId");
const VessaU64JsonEncodedKey addressKey("address");
const VessaU64JsonEncodedKey byteWidthKey("byteWidth");
const VessaU64JsonEncodedKey countKey("count");
const VessaU64JsonEncodedKey attribKey("attrib");
const VessaU64JsonEncodedKey dataKey("data");
const VessaU64JsonEncodedKey requestKey("request");
const VessaU64JsonEncodedKey errorKey("error");

const char* const typeNames[] = {"Null", "Boolean", "NumberU64", "NumberS64", "NumberDouble",
                                 "String", "Array", "Object", "Message"};

const char* const spaceIdArg = "spaceId:{descr:'Opaque number uniquely identifying the memory space.',type:'NumberU64'}";
const char* const attribArg =
    "attrib:{descr:'Transaction attributes that override the defaults of the memory space one by one. Omitted or "
    "empty: the defaults. The memory space publishes the names (attrib) and defaults (attribDefaults).',"
    "type:'Map[String]Value',optional:true}";
const char* const accessErrors =
    "'E_unknown_instance_id','E_unknown_memory_space_id','E_data_size_error','E_address_out_of_range',"
    "'E_unaligned_access','E_unsupported_attribute_name','E_unsupported_attribute_value',"
    "'E_unsupported_attribute_combination'";

void writeEnums(VessaU64JsonWriter& writer, const std::vector<EnumElementInfo>& enums)
{
    VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
    for (const EnumElementInfo& element : enums) {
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

void writeSpaceInfo(VessaU64JsonWriter& writer, const MemorySpaceInfo& info)
{
    VessaU64JsonWriter::ObjectWriter space = writer.openObject();
    space.writeMember("spaceId", VessaValue(info.spaceId));
    space.writeMember("name", VessaValue::fromString(info.name));
    if (!info.description.empty())
        space.writeMember("description", VessaValue::fromString(info.description));
    if (info.minAddr != 0)
        space.writeMember("minAddr", VessaValue(info.minAddr));
    if (info.maxAddr != ~uint64_t(0))
        space.writeMember("maxAddr", VessaValue(info.maxAddr));
    if (info.canonicalMsn != ~uint64_t(0))
        space.writeMember("canonicalMsn", VessaValue(info.canonicalMsn));
    if (!info.endianness.empty())
        space.writeMember("endianness", VessaValue::fromString(info.endianness));
    if (!info.attrib.empty()) {
        space.writeMemberName("attrib");
        VessaU64JsonWriter::ObjectWriter attributes = writer.openObject();
        for (const auto& attribute : info.attrib) {
            attributes.writeMemberName(attribute.first);
            VessaU64JsonWriter::ObjectWriter a = writer.openObject();
            a.writeMember("type", VessaValue::fromString(attribute.second.type));
            if (!attribute.second.descr.empty())
                a.writeMember("descr", VessaValue::fromString(attribute.second.descr));
            if (!attribute.second.enums.empty()) {
                a.writeMemberName("enums");
                writeEnums(writer, attribute.second.enums);
            }
            if (attribute.second.optional)
                a.writeMember("optional", VessaValue(true));
            if (attribute.second.defval.getType() != VessaValue::Null)
                a.writeMember("defval", attribute.second.defval);
        }
    }
    if (!info.attribDefaults.empty()) {
        space.writeMemberName("attribDefaults");
        VessaU64JsonWriter::ObjectWriter defaults = writer.openObject();
        for (const auto& value : info.attribDefaults)
            defaults.writeMember(value.first, value.second);
    }
}

} // namespace

uint64_t memoryWordCount(uint64_t byteWidth, uint64_t count)
{
    if (byteWidth == 0 || count > (~uint64_t(0) - 7) / byteWidth)
        return 0;
    return (byteWidth * count + 7) / 8;
}

bool memoryTransferFits(uint64_t byteWidth, uint64_t count)
{
    static const uint64_t maxAnswerBytes = 64 << 20;
    const uint64_t words = memoryWordCount(byteWidth, count);
    return words != 0 && count <= maxAnswerBytes / 16 && words <= (maxAnswerBytes - 16 * count) / 8;
}

VessaInstanceMemory::VessaInstanceMemory(VessaInstance* instance)
    : defaultReadDelegate([](const MemorySpaceEntry&, uint64_t, uint64_t, uint64_t, const AttributeMap&,
                             MemoryReadResult&) { return int32_t(E_not_implemented); }),
      defaultWriteDelegate([](const MemorySpaceEntry&, uint64_t, uint64_t, uint64_t, const AttributeMap&,
                              const uint64_t*, MemoryWriteResult&) { return int32_t(E_not_implemented); }),
      defaultTranslateDelegate(
          [](uint64_t, uint64_t, uint64_t, std::vector<uint64_t>&) { return int32_t(E_not_implemented); }),
      instance(instance)
{
    setDefaultSidebandDelegate(nullptr);
    VessaFunctionDecoder& decoder = instance->getDecoder();
    const auto access = [](const char* widths) {
        return std::string(",") + attribArg + ",byteWidth:{descr:'Access width in bytes: " + widths +
               ".',type:'NumberU64'},count:{descr:'Number of elements of byteWidth bytes at ascending addresses; "
               "not 0.',type:'NumberU64'}";
    };
    decoder.registerFunction(this, "memory_getMemorySpaces", &VessaInstanceMemory::memory_getMemorySpaces,
                             functionInfoText("Gets a list of all memory spaces and their static information.", targetInstIdArg,
                                        "'E_unknown_instance_id'", "MemorySpaceInfo[]",
                                        "List of MemorySpaceInfo Objects. Can be empty. If so, no memory can be read "
                                        "or written on this instance."),
                             "VessaInstanceMemory");
    decoder.registerFunction(
        this, "memory_read", &VessaInstanceMemory::memory_read,
        functionInfoText("Reads data from the target\\'s memory view of a given memory space. The semantics are \\'peek\\' "
                   "rather than \\'bus read\\'.",
                   "address:{descr:'Start address: within minAddr and maxAddr, naturally aligned to byteWidth.',"
                   "type:'NumberU64'}" + access("a power of two") + "," + targetInstIdArg + "," + spaceIdArg,
                   accessErrors, "MemoryReadResult",
                   "Object that contains the data and optional error indication for each element that was read."),
        "VessaInstanceMemory");
    decoder.registerFunction(
        this, "memory_write", &VessaInstanceMemory::memory_write,
        functionInfoText("Writes data into the target\\'s memory view of a given memory space. The semantics are poke rather "
                   "than bus write.",
                   "address:{descr:'Start writing bytes at this address. Must be within minAddr and maxAddr of the "
                   "memory space.',type:'NumberU64'}" + access("1, 2, 4 or 8, else E_data_size_error") +
                       ",data:{descr:'The elements packed into 64-bit words, lowest address lowest: exactly "
                       "(byteWidth * count + 7) / 8 words.',type:'NumberU64[]'}," +
                       targetInstIdArg + "," + spaceIdArg,
                   accessErrors, "MemoryWriteResult", "Object that contains error information. See MemoryWriteResult "
                                                      "for details."),
        "VessaInstanceMemory");
    decoder.registerFunction(
        this, "memory_translateAddress", &VessaInstanceMemory::memory_translateAddress,
        functionInfoText("Translates an address of one memory space into an address of another memory space. This is "
                   "commonly used to translate virtual into physical addresses.",
                   std::string(targetInstIdArg) + ",address:{descr:'Input address.',type:'NumberU64'},"
                   "outSpaceId:{descr:'Desired output memory space. The address is translated from spaceId to "
                   "outSpaceId.',type:'NumberU64'},spaceId:{descr:'Opaque number uniquely identifying the memory "
                   "space of the input address.',type:'NumberU64'}",
                   "'E_unknown_instance_id','E_unknown_memory_space_id','E_address_out_of_range',"
                   "'E_unsupported_translation'",
                   "MemoryAddressTranslationResult",
                   "Object that contains the result of the address translation. This is either the output address "
                   "or an error."),
        "VessaInstanceMemory");
    decoder.registerFunction(
        this, "memory_getUsefulAddressTranslations", &VessaInstanceMemory::memory_getUsefulAddressTranslations,
        functionInfoText("Returns a list of useful address translations that are supported by memory_translateAddress(). "
                   "Every translation listed is supported; not every supported translation need be listed.",
                   targetInstIdArg, "'E_unknown_instance_id'", "MemorySupportedAddressTranslationResult[]",
                   "List of useful and supported address translations."),
        "VessaInstanceMemory");
    decoder.registerFunction(
        this, "memory_getSidebandInfo", &VessaInstanceMemory::memory_getSidebandInfo,
        functionInfoText("Gets sideband information for a specific memory address of a specific memory space.",
                   "address:{descr:'Addresses to get sideband information for.',type:'NumberU64'}," +
                       std::string(attribArg) + "," + targetInstIdArg +
                       ",request:{descr:'Names of the sideband fields wanted; unknown names are ignored. Absent: all "
                       "supported fields.',type:'String[]',optional:true}," + spaceIdArg,
                   "'E_unknown_instance_id','E_unknown_memory_space_id','E_address_out_of_range',"
                   "'E_unaligned_access','E_unsupported_attribute_name','E_unsupported_attribute_value',"
                   "'E_unsupported_attribute_combination'",
                   "Map[String]Value", "Object that contains the sideband information for the specified address."),
        "VessaInstanceMemory");
    instance->setProperty("memory.canonicalMsnScheme", VessaValue::fromString("kq.example/memoryspaces"));
}

MemorySpaceEntry& VessaInstanceMemory::addMemorySpace(const std::string& name)
{
    MemorySpaceEntry entry;
    entry.info.spaceId = spaces.size();
    entry.info.name = name;
    entry.readDelegate = defaultReadDelegate;
    entry.writeDelegate = defaultWriteDelegate;
    entry.sidebandDelegate = defaultSidebandDelegate;
    spaces.push_back(entry);
    return spaces.back();
}

AddressTranslationEntry& VessaInstanceMemory::addAddressTranslation(uint64_t inSpaceId, uint64_t outSpaceId,
                                                                    const std::string& description)
{
    translations.push_back({inSpaceId, outSpaceId, description, defaultTranslateDelegate});
    return translations.back();
}

void VessaInstanceMemory::setDefaultSidebandDelegate(const MemorySidebandDelegate& delegate)
{
    if (delegate)
        defaultSidebandDelegate = delegate;
    else
        defaultSidebandDelegate = [](const MemorySpaceEntry&, uint64_t, const AttributeMap&,
                                     const std::vector<std::string>&, AttributeMap&) { return int32_t(E_ok); };
}

MemorySpaceEntry* VessaInstanceMemory::findSpace(VessaReceivedRequest& request, uint64_t spaceId)
{
    if (spaceId < spaces.size())
        return &spaces[spaceId];
    request.sendError(instance->getOutgoingInterface(), E_unknown_memory_space_id, "Unknown memory space id.");
    return nullptr;
}

int32_t VessaInstanceMemory::checkAttributes(const MemorySpaceEntry& space, const AttributeMap& attrib)
{
    for (const auto& member : attrib) {
        auto declared = space.info.attrib.find(member.first);
        if (declared == space.info.attrib.end())
            return E_unsupported_attribute_name;
        if (declared->second.type != typeNames[member.second.getType()])
            return E_unsupported_attribute_value;
    }
    return E_ok;
}

void VessaInstanceMemory::memory_getMemorySpaces(VessaReceivedRequest& request)
{
    VessaU64JsonWriter& result = request.beginResult();
    {
        VessaU64JsonWriter::ArrayWriter list = result.beginArray();
        for (const MemorySpaceEntry& space : spaces) {
            writeSpaceInfo(result, space.info);
            list.countElement();
        }
    }
    request.sendResponse(instance->getOutgoingInterface());
}

void VessaInstanceMemory::memory_read(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    MemorySpaceEntry* space = findSpace(request, request.readRequiredU64(spaceIdKey));
    if (!space)
        return;
    const uint64_t address = request.readRequiredU64(addressKey);
    if (address < space->info.minAddr || address > space->info.maxAddr)
        return request.sendError(out, E_address_out_of_range, "address must be within [minAddr...maxAddr]");
    const uint64_t byteWidth = request.readRequiredU64(byteWidthKey);
    if (byteWidth == 0 || (byteWidth & (byteWidth - 1)))
        return request.sendError(out, E_data_size_error, "byteWidth must be power of 2");
    if (address % byteWidth)
        return request.sendError(out, E_unaligned_access, "address must be naturally aligned");
    const uint64_t count = request.readRequiredU64(countKey);
    if (count == 0)
        return request.sendError(out, E_data_size_error, "Count must be non-zero");
    if (!memoryTransferFits(byteWidth, count))
        return request.sendError(out, E_data_size_error, "byteWidth * count is too large");
    AttributeMap attrib;
    request.readOptionalObjectMap(attribKey, attrib);
    if (const int32_t code = checkAttributes(*space, attrib))
        return request.sendError(out, code, code == E_unsupported_attribute_name ? "Unsupported attribute name."
                                                                                 : "Unsupported attribute value.");
    MemoryReadResult result;
    if (const int32_t code = space->readDelegate(*space, address, byteWidth, count, attrib, result))
        return request.sendError(out, code, "Failed to read memory");
    VessaU64JsonWriter& words = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = words.openObject();
        object.writeMemberName(dataKey);
        words.writeU64Array(result.data);
        if (!result.error.empty()) {
            object.writeMemberName(errorKey);
            words.writeU64Array(result.error);
        }
    }
    request.sendResponse(out);
}

void VessaInstanceMemory::memory_write(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    MemorySpaceEntry* space = findSpace(request, request.readRequiredU64(spaceIdKey));
    if (!space)
        return;
    const uint64_t address = request.readRequiredU64(addressKey);
    if (address < space->info.minAddr || address > space->info.maxAddr)
        return request.sendError(out, E_address_out_of_range, "address should be within [minAddr...maxAddr]");
    const uint64_t byteWidth = request.readRequiredU64(byteWidthKey);
    if (byteWidth == 0 || (byteWidth & (byteWidth - 1)))
        return request.sendError(out, E_data_size_error, "byteWidth should be power of 2");
    if (address % byteWidth)
        return request.sendError(out, E_unaligned_access, "address must be naturally aligned");
    const uint64_t count = request.readRequiredU64(countKey);
    if (count == 0)
        return request.sendError(out, E_data_size_error, "Count should be non-zero");
    if (!memoryTransferFits(byteWidth, count))
        return request.sendError(out, E_data_size_error, "byteWidth * count is too large");
    AttributeMap attrib;
    request.readOptionalObjectMap(attribKey, attrib);
    if (const int32_t code = checkAttributes(*space, attrib))
        return request.sendError(out, code, code == E_unsupported_attribute_name ? "Unsupported attribute name."
                                                                                 : "Unsupported attribute value.");
    std::vector<uint64_t> data;
    request.readRequiredU64Array(dataKey, data);
    // The delegate reads the words that byteWidth and count imply: they must
    // all be there. Words past them are not read.
    if (data.size() < memoryWordCount(byteWidth, count))
        return request.sendError(out, E_data_size_error, "data holds fewer than (byteWidth * count + 7) / 8 words");
    MemoryWriteResult result;
    const int32_t code = space->writeDelegate(*space, address, byteWidth, count, attrib, data.data(), result);
    instance->notifyStateChanged();
    if (code != E_ok)
        return request.sendError(out, code, "Failed to write memory");
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = writer.openObject();
        if (!result.error.empty()) {
            object.writeMemberName(errorKey);
            writer.writeU64Array(result.error);
        }
    }
    request.sendResponse(out);
}

void VessaInstanceMemory::memory_translateAddress(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    const uint64_t spaceId = request.readRequiredU64(spaceIdKey);
    const uint64_t outSpaceId = request.readRequiredU64(outSpaceIdKey);
    if (spaceId >= spaces.size() || outSpaceId >= spaces.size())
        return request.sendError(out, E_unknown_memory_space_id, "Unknown memory space id.");
    const uint64_t address = request.readRequiredU64(addressKey);
    if (address < spaces[spaceId].info.minAddr || address > spaces[spaceId].info.maxAddr)
        return request.sendError(out, E_address_out_of_range, "address should be within [minAddr...maxAddr]");
    for (AddressTranslationEntry& translation : translations) {
        if (translation.inSpaceId != spaceId || translation.outSpaceId != outSpaceId)
            continue;
        std::vector<uint64_t> result;
        if (const int32_t code = translation.translateDelegate(spaceId, address, outSpaceId, result))
            return request.sendError(out, code, "Failed to translate address");
        VessaU64JsonWriter& writer = request.beginResult();
        {
            VessaU64JsonWriter::ObjectWriter object = writer.openObject();
            object.writeMemberName("address");
            writer.writeU64Array(result);
        }
        return request.sendResponse(out);
    }
    request.sendError(out, E_unsupported_translation, "Unsupported translation.");
}

void VessaInstanceMemory::memory_getUsefulAddressTranslations(VessaReceivedRequest& request)
{
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
        for (const AddressTranslationEntry& translation : translations) {
            VessaU64JsonWriter::ObjectWriter object = writer.openObject();
            object.writeMember("inSpaceId", VessaValue(translation.inSpaceId));
            object.writeMember("outSpaceId", VessaValue(translation.outSpaceId));
            object.writeMember("description", VessaValue::fromString(translation.description));
            object.close();
            list.countElement();
        }
    }
    request.sendResponse(instance->getOutgoingInterface());
}

void VessaInstanceMemory::memory_getSidebandInfo(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    const uint64_t spaceId = request.readRequiredU64(spaceIdKey);
    const uint64_t address = request.readRequiredU64(addressKey);
    AttributeMap attrib;
    request.readOptionalObjectMap(attribKey, attrib);
    std::vector<std::string> wanted;
    VessaValue list;
    if (request.readOptionalValue(requestKey, list)) {
        if (list.getType() != VessaValue::Array)
            throw VessaErrorTypeMismatch("Expected array.", "request", E_argument_type_mismatch);
        VessaU64JsonReader reader;
        reader.init(list);
        // A list of numbers has its own compact form; only its empty one is
        // also an empty list of names.
        if ((reader.position()[0] >> 60) == 0x8) {
            if (reader.position()[0] & 0x0FFFFFFFFFFFFFFFull)
                throw VessaErrorTypeMismatch("Value is not a string.", "request", E_argument_type_mismatch);
        } else {
            VessaU64JsonReader::ObjectReader names = reader.openArray();
            try {
                for (uint64_t i = 0; i < names.count() && reader.hasData(); ++i)
                    wanted.push_back(reader.readString());
            } catch (VessaErrorTypeMismatch& wrong) {
                throw VessaErrorTypeMismatch(wrong.getMessage(), "request", E_argument_type_mismatch);
            }
        }
    }
    MemorySpaceEntry* space = findSpace(request, spaceId);
    if (!space)
        return;
    if (address < space->info.minAddr || address > space->info.maxAddr)
        return request.sendError(out, E_address_out_of_range, "The address is out of range");
    if (const int32_t code = checkAttributes(*space, attrib))
        return request.sendError(out, code, "Invalid attribute.");
    AttributeMap result;
    if (const int32_t code = space->sidebandDelegate(*space, address, attrib, wanted, result))
        return request.sendError(out, code, "Failed to get sideband info.");
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = writer.openObject();
        for (const auto& entry : result)
            object.writeMember(entry.first, entry.second);
    }
    request.sendResponse(out);
}

} // namespace r0master
} // namespace vessa
