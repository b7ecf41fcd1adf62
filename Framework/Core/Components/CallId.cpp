#include "Framework/Core/Components/CallId.h"

#include <ostream>

namespace kq {

std::ostream& operator<<(std::ostream& os, const CallId& id)
{
    os << id.origin << ':';
    if (id.sequence == CallId::Forwarded)
        return os << "SPECIAL";
    return os << id.sequence;
}

} // namespace kq
