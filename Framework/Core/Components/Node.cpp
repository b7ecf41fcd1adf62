#include "Framework/Core/Components/Node.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace kq {

std::string typeNameOf(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(type.name());
}

} // namespace kq
