#include "pv/CacheBusNode.h"

#include <ostream>

namespace pv {

void CacheBusNode::printDetails(std::ostream& os) const
{
    os << "SxWxB = " << sets << "x" << ways << "x" << lineBytes << " " << " (" << (stateModelled ? "ON" : "OFF")
       << ")";
}

} // namespace pv
