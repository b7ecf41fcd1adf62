#include "Framework/Core/Components/Connectable.h"

#include <atomic>

namespace kq {

namespace {

std::atomic<bool> linksKeptUntilExit{false};

} // namespace

void keepLinksUntilExit()
{
    linksKeptUntilExit.store(true, std::memory_order_relaxed);
}

bool areLinksKeptUntilExit()
{
    return linksKeptUntilExit.load(std::memory_order_relaxed);
}

Connectable::Connectable() : NodeImplWithBase<Node, SharedName>(unusedName()) {}

const SharedName& Connectable::unusedName()
{
    static const SharedName name("(unused connector)");
    return name;
}

} // namespace kq
