// The add-on through which clients ask an instance for disassembly: the
// owner's modes and delegates, the special mode "Current", and the memory to
// disassemble fetched through the instance's own memory service.
#pragma once

#include "debug/vessa/services/VessaInstanceMemory.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaReceivedRequest;

struct DisassemblyMode {
    std::string name;
    std::string description;
};

struct DisassemblyLine {
    uint64_t address = 0;
    std::string opcode;
    std::string disassembly;
};

class VessaInstanceDisassembler
{
public:
    using GetCurrentModeDelegate = std::function<int32_t(std::string& mode)>;
    using GetDisassemblyDelegate =
        std::function<int32_t(uint64_t address, const std::string& mode, const MemoryReadResult& memory,
                              uint64_t count, uint64_t maxAddr, std::vector<DisassemblyLine>& lines)>;
    using DisassembleOpcodeDelegate =
        std::function<int32_t(const std::vector<uint64_t>& opcode, uint64_t address, const std::string& mode,
                              const std::map<std::string, VessaValue>& context, DisassemblyLine& line)>;

    explicit VessaInstanceDisassembler(VessaInstance* instance);

    void addDisassemblyMode(const std::string& name, const std::string& description);

    GetCurrentModeDelegate getCurrentModeDelegate;
    GetDisassemblyDelegate getDisassemblyDelegate;
    DisassembleOpcodeDelegate disassembleOpcodeDelegate;

private:
    void disassembler_getModes(VessaReceivedRequest& request);
    void disassembler_getCurrentMode(VessaReceivedRequest& request);
    void disassembler_getDisassembly(VessaReceivedRequest& request);
    void disassembler_disassembleOpcode(VessaReceivedRequest& request);
    bool resolveMode(VessaReceivedRequest& request, std::string& mode);

    VessaInstance* instance;
    std::vector<DisassemblyMode> modes;
};

} // namespace r0master
} // namespace vessa
