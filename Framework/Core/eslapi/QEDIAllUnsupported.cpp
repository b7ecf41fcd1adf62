#include "Framework/Core/eslapi/QEDIAllUnsupported.h"

using namespace eslapi;

namespace {

// What an unsupported operation answers: CmdNotSupported, or an empty
// result (no disassembler, a zero program counter, a zero address).
template <class Result>
Result unsupported()
{
    return Result();
}

template <>
QEDIReturn_t unsupported<QEDIReturn_t>()
{
    return QEDI_STATUS_CmdNotSupported;
}

} // namespace

CAInterface* QEDIAllUnsupported::ObtainInterface(if_name_t, if_rev_t, if_rev_t*)
{
    return nullptr;
}

#define ANSWER_UNSUPPORTED(result, name, parameters, arguments)                                                        \
    result QEDIAllUnsupported::name parameters                                                                         \
    {                                                                                                                  \
        return unsupported<result>();                                                                                  \
    }
ESLAPI_QEDI_OPERATIONS(ANSWER_UNSUPPORTED)
#undef ANSWER_UNSUPPORTED
