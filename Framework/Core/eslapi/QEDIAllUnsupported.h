// A debug interface that supports nothing: every operation answers
// CmdNotSupported and writes nothing. The one default of every operation:
// the debug views, the reduced views and the adapters derive from it and
// override what they support.
#pragma once

#include "Framework/Core/eslapi/QEDI.h"

class QEDIAllUnsupported : public eslapi::QEDI
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    ESLAPI_QEDI_OPERATIONS(ESLAPI_QEDI_OVERRIDE)
};
