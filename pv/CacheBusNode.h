// The node of a cache in the bus map. A cache counts as a master: accesses
// start again below it. The bus slaves inside its upstream ports name their
// nodes after the cache, so the map folds them into this node and the links
// from the masters above end here.
#pragma once

#include "pv/BusMap.h"

#include <cstdint>
#include <iosfwd>

namespace pv {

class CacheBusNode : public BusNode
{
public:
    uint32_t kind() const override { return KindCache; }
    bool isMaster() const override { return true; }
    // "SxWxB = " sets "x" ways "x" line bytes, then " (ON)" or " (OFF)" by
    // whether the cache's state is modelled.
    void printDetails(std::ostream& os) const override;

    bool stateModelled = false;
    uint32_t sets = 0;
    uint32_t ways = 0;
    uint32_t lineBytes = 0;
};

} // namespace pv
