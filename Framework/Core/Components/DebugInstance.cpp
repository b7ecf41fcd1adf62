#include "Framework/Core/Components/DebugInstance.h"

namespace kq {

namespace {

// Set once while the debug-protocol library starts, before components exist.
DebugInstanceProvider* installedProvider = nullptr;

} // namespace

void DebugInstanceProvider::install(DebugInstanceProvider* provider)
{
    installedProvider = provider;
}

DebugInstanceProvider* DebugInstanceProvider::installed()
{
    return installedProvider;
}

} // namespace kq
