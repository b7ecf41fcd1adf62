#include "debug/vessa/services/VessaInstanceHistory.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"

namespace vessa {
namespace r0master {

namespace {

const VessaU64JsonEncodedKey commandKey("command");

} // namespace

VessaInstanceHistory::VessaInstanceHistory(VessaInstance* instance)
    : instance(instance), commandDelegate([](const std::string&, std::string&) {
          return int32_t(E_function_not_supported_by_instance);
      })
{
    instance->getDecoder().registerFunction(
        this, "history_command", &VessaInstanceHistory::history_command,
        functionInfoText("Gives a command to the run\\'s history: \\'snapshot\\' lists the moments it keeps "
                         "(instruction count, simulated time), \\'goto N\\' moves the run to instruction N. The "
                         "simulation must stand stopped for a goto.",
                         std::string(targetInstIdArg) +
                             ",command:{descr:'The history\\'s command, as a debugger\\'s bypass command gives it.',"
                             "type:'String'}",
                         "'E_function_not_supported_by_instance','E_unsupported_argument_value'", "String",
                         "The history\\'s answer: the moments, or where the run stands after a goto; a line "
                         "starting with error: or usage: when the command could not be carried out."),
        "VessaInstanceHistory");
}

void VessaInstanceHistory::history_command(VessaReceivedRequest& request)
{
    const std::string command = request.readRequiredString(commandKey);
    VessaInterface* out = instance->getOutgoingInterface();
    std::string answer;
    if (const int32_t code = commandDelegate(command, answer))
        return request.sendError(out, code,
                                 code == E_function_not_supported_by_instance ? "The run keeps no history"
                                                                              : "No command of the history: " + command);
    request.sendResult(out, VessaValue::fromString(answer));
}

} // namespace r0master
} // namespace vessa
