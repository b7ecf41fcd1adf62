// Root of every interface that crosses a component or module boundary.
#pragma once

#include <cstdint>

namespace eslapi {

typedef const char* if_name_t;
typedef uint32_t if_rev_t;

class CAInterface
{
public:
    virtual ~CAInterface() {}

    // Returns this object's interface named ifName when it is offered at a
    // revision of at least minRev, storing the offered revision through
    // actualRev when that is not null; null otherwise.
    virtual CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) = 0;

    static if_name_t IFNAME() { return "eslapi.CAInterface"; }
    static if_rev_t IFREVISION() { return 0; }
};

} // namespace eslapi
