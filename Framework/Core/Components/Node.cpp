#include "Framework/Core/Components/Node.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>
#include <unordered_map>

namespace kq {

namespace {

// Never freed, like every shared text: nodes destroyed during the process's
// exit still read their names.
const std::string* emptyText()
{
    static const std::string* const text = new std::string;
    return text;
}

} // namespace

SharedName::SharedName() : text(emptyText()) {}

SharedName::SharedName(std::string_view name)
{
    if (name.empty()) {
        text = emptyText();
        return;
    }
    // Most names come from the same few literals again and again (the
    // behaviours of every port of a protocol): a small table per thread, by
    // where the text lies and checked against the text, spares them the
    // shared table's lock and hash.
    struct Recent
    {
        const char* at;
        const std::string* text;
    };
    static thread_local Recent recent[1024];
    Recent& slot = recent[(reinterpret_cast<uintptr_t>(name.data()) >> 2) & 1023];
    if (slot.at == name.data() && *slot.text == name) {
        text = slot.text;
        return;
    }
    static std::mutex mutex;
    static auto* const texts = new std::unordered_map<std::string_view, std::unique_ptr<const std::string>>;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = texts->find(name);
        if (found == texts->end()) {
            auto kept = std::make_unique<const std::string>(name);
            std::string_view key = *kept;
            found = texts->emplace(key, std::move(kept)).first;
        }
        text = found->second.get();
    }
    slot = {name.data(), text};
}

std::ostream& operator<<(std::ostream& os, const SharedName& name)
{
    return os << name.str();
}

std::string typeNameOf(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(type.name());
}

} // namespace kq
