#include "debug/vessa/services/VessaInstanceDisassembler.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"

namespace vessa {
namespace r0master {

namespace {

const VessaU64JsonEncodedKey spaceIdKey("spaceId");
const VessaU64JsonEncodedKey addressKey("address");
const VessaU64JsonEncodedKey maxAddrKey("maxAddr");
const VessaU64JsonEncodedKey attribKey("attrib");
const VessaU64JsonEncodedKey countKey("count");
const VessaU64JsonEncodedKey modeKey("mode");
const VessaU64JsonEncodedKey opcodeKey("opcode");
const VessaU64JsonEncodedKey contextKey("context");

void writeLine(VessaU64JsonWriter& writer, const DisassemblyLine& line)
{
    VessaU64JsonWriter::ObjectWriter object = writer.openObject();
    object.writeMember("addr", VessaValue(line.address));
    object.writeMember("opcode", VessaValue::fromString(line.opcode));
    object.writeMember("disass", VessaValue::fromString(line.disassembly));
}

} // namespace

VessaInstanceDisassembler::VessaInstanceDisassembler(VessaInstance* instance)
    : getCurrentModeDelegate([](std::string&) { return int32_t(E_not_implemented); }),
      getDisassemblyDelegate([](uint64_t, const std::string&, const MemoryReadResult&, uint64_t, uint64_t,
                                std::vector<DisassemblyLine>&) { return int32_t(E_not_implemented); }),
      disassembleOpcodeDelegate([](const std::vector<uint64_t>&, uint64_t, const std::string&,
                                   const std::map<std::string, VessaValue>&,
                                   DisassemblyLine&) { return int32_t(E_not_implemented); }),
      instance(instance)
{
    const std::string modeArg =
        "mode:{descr:'Mode name to use for disassembling. This must either be one of the modes returned by "
        "disassembler_getModes() or the special mode \\'Current\\' which selects the mode %s returned by "
        "disassembler_getCurrentMode().',type:'String'}";
    auto modeText = [&](const char* when) {
        std::string text = modeArg;
        return text.replace(text.find("%s "), 3, when);
    };
    VessaFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(
        this, "disassembler_getModes", &VessaInstanceDisassembler::disassembler_getModes,
        functionInfoText("Retrieves a list of supported disassembly modes. The mode name string is used to identify "
                         "the disassembly mode.",
                         targetInstIdArg, "'E_unknown_instance_id'", "DisassemblyMode[]",
                         "List of supported disassembly modes. Empty if the target does not support disassembly. If "
                         "the target supports disassembly, this must contain at least one element."),
        "VessaInstanceDisassembler");
    decoder.registerFunction(
        this, "disassembler_getCurrentMode", &VessaInstanceDisassembler::disassembler_getCurrentMode,
        functionInfoText("Gets a hint from the target about which disassembly mode is best suited to disassemble the "
                         "memory around the current PC location of the target. It has similar semantics to "
                         "resource_read(). Debuggers can use this function to implement an \\'auto\\' mode which "
                         "always displays disassembly in the current mode.",
                         targetInstIdArg, "'E_unknown_instance_id'", "String",
                         "Name of the current mode. This is the mode that is best suited to disassemble the current "
                         "PC location. If the target does not support disassembly, this is an empty string."),
        "VessaInstanceDisassembler");
    decoder.registerFunction(
        this, "disassembler_getDisassembly", &VessaInstanceDisassembler::disassembler_getDisassembly,
        functionInfoText(
            "Disassembles a chunk of memory.",
            std::string(targetInstIdArg) +
                ",address:{descr:'Start disassembling at this address. Must be within minAddr and maxAddr in the "
                "memory space. If the set of implemented architectures has strong per-instruction alignment "
                "requirements which are not met by \\'address\\', E_unaligned_access must be returned.',"
                "type:'NumberU64'},"
                "attrib:{descr:'Transaction attributes for the memory read access. The attributes are represented "
                "as key/value pairs as members in the object. See memory_read() for details.',type:'Object',"
                "optional:true},"
                "count:{descr:'Maximum number of lines to disassemble. Must be > 0.',type:'NumberU64'},"
                "maxAddr:{descr:'Stop disassembling at or shortly after maxAddr. One element is returned that is >= "
                "maxAddr. In any case, no more than \\'count\\'+1 elements are returned.',type:'NumberU64',"
                "optional:true,defval:0xFFFFFFFFFFFFFFFF}," +
                modeText("") +
                ",spaceId:{descr:'Opaque number uniquely identifying the memory space.',type:'NumberU64'}",
            "'E_unknown_instance_id','E_unknown_memory_space_id','E_data_size_error','E_unknown_disassembly_mode',"
            "'E_address_out_of_range','E_unaligned_access','E_unsupported_attribute_name',"
            "'E_unsupported_attribute_value','E_unsupported_attribute_combination.'",
            "DisassemblyLine[]",
            "List of DisassemblyLine Objects containing the disassembly. The length of this array is one element "
            "more than the number of returned disassembly lines ([0 to \\'count\\'] + 1). A trailing "
            "DisassemblyLine element is appended which only has a valid address member containing the next "
            "address to start disassembling from. The \\'opcode\\' and \\'disass\\' members are invalid, and might "
            "be missing, for this last element."),
        "VessaInstanceDisassembler");
    decoder.registerFunction(
        this, "disassembler_disassembleOpcode", &VessaInstanceDisassembler::disassembler_disassembleOpcode,
        functionInfoText("Retrieves the disassembly for an individual opcode.",
                         "address:{descr:'Context for the disassembly. Address of the opcode, for example for "
                         "addresses of relative branches. If unknown, specify 0.',type:'NumberU64'},"
                         "context:{descr:'More context information for the disassembly. The contents of this object "
                         "depend on the instance and the selected mode. When this is missing, reasonable defaults "
                         "should be used.',type:'Object',optional:true}," +
                             std::string(targetInstIdArg) + "," + modeText("currently ") +
                             ",opcode:{descr:'Opcode to disassemble, in 64-bit units in little-endian format.',"
                             "type:'NumberU64[]'}",
                         "'E_unknown_instance_id','E_unknown_disassembly_mode.'", "DisassemblyLine",
                         "DisassemblyLine object containing the disassembly."),
        "VessaInstanceDisassembler");
}

void VessaInstanceDisassembler::addDisassemblyMode(const std::string& name, const std::string& description)
{
    modes.push_back({name, description});
}

bool VessaInstanceDisassembler::resolveMode(VessaReceivedRequest& request, std::string& mode)
{
    if (mode == "Current") {
        getCurrentModeDelegate(mode);
        return true;
    }
    for (const DisassemblyMode& known : modes)
        if (known.name == mode)
            return true;
    request.sendError(instance->getOutgoingInterface(), E_unknown_disassembly_mode, "mode is not supported");
    return false;
}

void VessaInstanceDisassembler::disassembler_getModes(VessaReceivedRequest& request)
{
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
        for (const DisassemblyMode& mode : modes) {
            VessaU64JsonWriter::ObjectWriter object = writer.openObject();
            object.writeMember("name", VessaValue::fromString(mode.name));
            object.writeMember("descr", VessaValue::fromString(mode.description));
            object.close();
            list.countElement();
        }
    }
    request.sendResponse(instance->getOutgoingInterface());
}

void VessaInstanceDisassembler::disassembler_getCurrentMode(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    std::string mode;
    if (const int32_t code = getCurrentModeDelegate(mode))
        return request.sendError(out, code, "Failed to get the current disassembly mode");
    request.sendResult(out, VessaValue::fromString(mode));
}

void VessaInstanceDisassembler::disassembler_getDisassembly(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    const uint64_t spaceId = request.readRequiredU64(spaceIdKey);
    const uint64_t address = request.readRequiredU64(addressKey);
    uint64_t maxAddr = ~uint64_t(0);
    request.readOptionalU64(maxAddrKey, maxAddr);
    AttributeMap attrib;
    const bool hasAttrib = request.readOptionalObjectMap(attribKey, attrib);
    const uint64_t count = request.readRequiredU64(countKey);
    if (count == 0)
        return request.sendError(out, E_data_size_error, "Count must be non-zero");
    // The lines are read as count bytes of memory: a count that read would
    // refuse is refused here.
    if (!memoryTransferFits(1, count))
        return request.sendError(out, E_data_size_error, "Count is too large");
    std::string mode = request.readRequiredString(modeKey);
    if (!resolveMode(request, mode))
        return;
    MemoryReadResult memory;
    const int32_t readCode = instance->getDefaultSender().memory_read(
        instance->getInstanceId(), spaceId, address, 1, count, hasAttrib ? &attrib : nullptr, memory.data,
        memory.error);
    // A failed read leaves the delegate an empty result to work with.
    if (readCode != E_ok)
        memory = MemoryReadResult();
    std::vector<DisassemblyLine> lines;
    if (const int32_t code = getDisassemblyDelegate(address, mode, memory, count, maxAddr, lines))
        return request.sendError(out, code, "Failed to get the disassembly");
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
        for (const DisassemblyLine& line : lines) {
            writeLine(writer, line);
            list.countElement();
        }
    }
    request.sendResponse(out);
}

void VessaInstanceDisassembler::disassembler_disassembleOpcode(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    const uint64_t address = request.readRequiredU64(addressKey);
    std::vector<uint64_t> opcode;
    request.readRequiredU64Array(opcodeKey, opcode);
    std::map<std::string, VessaValue> context;
    request.readOptionalObjectMap(contextKey, context);
    std::string mode = request.readRequiredString(modeKey);
    if (!resolveMode(request, mode))
        return;
    DisassemblyLine line;
    if (const int32_t code = disassembleOpcodeDelegate(opcode, address, mode, context, line))
        return request.sendError(out, code, "Failed to get the current opcode disassembly");
    VessaU64JsonWriter& writer = request.beginResult();
    writeLine(writer, line);
    request.sendResponse(out);
}

} // namespace r0master
} // namespace vessa
