// A unit of work handed to the simulation thread through the engine's
// "runRunnable" behaviour.
#pragma once

#include "Framework/Core/eslapi/QEDITypes.h"

namespace kq {

class Runnable
{
public:
    virtual ~Runnable() {}
    virtual eslapi::QEDIReturn_t run() = 0;
};

} // namespace kq
