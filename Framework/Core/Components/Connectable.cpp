#include "Framework/Core/Components/Connectable.h"

namespace kq {

Connectable::Connectable() : NodeImplWithBase<Node, SharedName>(unusedName()) {}

const SharedName& Connectable::unusedName()
{
    static const SharedName name("(unused connector)");
    return name;
}

} // namespace kq
