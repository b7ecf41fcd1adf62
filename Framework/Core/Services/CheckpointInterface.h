// The interface through which the simulation saves or restores one
// component's state on a stream backend.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

namespace cp {

class StreamInterface;

class CheckpointInterface : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "CheckpointInterface0"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // true when the whole checkpoint of the component succeeded.
    virtual bool save(StreamInterface* backend) = 0;
    virtual bool restore(StreamInterface* backend) = 0;
};

} // namespace cp
