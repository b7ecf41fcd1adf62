// A debug interface for tests: every operation answers CmdNotSupported, so
// that a test overrides just the operations it exercises. Unlike its base, it
// can be found through ObtainInterface.
#pragma once

#include "Framework/Core/eslapi/QEDIAllUnsupported.h"

#include <cstring>

namespace kq_testing {

class UnsupportedQEDI : public QEDIAllUnsupported
{
public:
    using QEDIReturn_t = eslapi::QEDIReturn_t;
    static constexpr QEDIReturn_t unsupported = eslapi::QEDI_STATUS_CmdNotSupported;

    // Answers "eslapi.QEDI2" and "eslapi.CAInterface" at revision 0.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if ((std::strcmp(ifName, IFNAME()) != 0 && std::strcmp(ifName, eslapi::CAInterface::IFNAME()) != 0) ||
            minRev > 0)
            return nullptr;
        if (actualRev)
            *actualRev = 0;
        return this;
    }
};

} // namespace kq_testing
