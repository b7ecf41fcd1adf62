// The add-on through which a client reaches the run's history with the
// history's own commands ("snapshot" lists the moments kept, "goto N" moves
// the run to instruction N), as debuggers reach it through their bypass
// commands. The history lives in the owner; the add-on carries the text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaReceivedRequest;

class VessaInstanceHistory
{
public:
    // Answers the command, or returns an error code:
    // E_function_not_supported_by_instance when the run keeps no history,
    // E_unsupported_argument_value when the text is no command of the history.
    using CommandDelegate = std::function<int32_t(const std::string& command, std::string& answer)>;

    explicit VessaInstanceHistory(VessaInstance* instance);

    void setCommandDelegate(const CommandDelegate& delegate) { commandDelegate = delegate; }

private:
    void history_command(VessaReceivedRequest& request);

    VessaInstance* instance;
    CommandDelegate commandDelegate;
};

} // namespace r0master
} // namespace vessa
