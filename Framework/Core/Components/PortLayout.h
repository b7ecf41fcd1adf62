// The names of a port's behaviours, shared by every port that adds the same
// names in the same order: all ports of one protocol hold one layout, sorted
// once, instead of a sorted table each.
#pragma once

#include "Framework/Core/Components/Node.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kq {

class PortLayout
{
public:
    struct Entry
    {
        SharedName name;
        // Where the behaviour's connector stands in the order of addition.
        uint32_t index;
    };

    // The layout of a port without behaviours.
    static const PortLayout* empty();

    // The layout after one more behaviour of that name. Layouts are made
    // once and kept for the process; finding the next one takes no lock.
    const PortLayout* with(const char* name) const;
    const PortLayout* with(const SharedName& name) const;

    // The behaviour's names ordered byte by byte; a name added twice keeps
    // its first connector.
    const std::vector<Entry>& sorted() const { return entries; }
    // The entry of that name, or null.
    const Entry* find(const std::string& name) const;
    // The name added last.
    const SharedName& addedName() const { return added; }
    // The behaviours added, repeated names included.
    uint32_t size() const { return count; }

    // The most behaviours a port that began like this one has come to so
    // far: what the next such port sets room aside for.
    uint32_t expectedSize() const { return origin ? origin->largest.load(std::memory_order_relaxed) : 0; }
    void noteSize(uint32_t size) const;

    PortLayout(const PortLayout&) = delete;
    PortLayout& operator=(const PortLayout&) = delete;

private:
    PortLayout() = default;
    PortLayout(const PortLayout& parent, const SharedName& name);

    const PortLayout* withNew(const SharedName& name) const;

    SharedName added;
    // The layout of the first behaviour on the way here, which keeps the
    // size hint for all the ports that begin with it.
    const PortLayout* origin = nullptr;
    std::vector<Entry> entries;
    uint32_t count = 0;
    mutable std::atomic<uint32_t> largest{0};
    mutable std::atomic<PortLayout*> children{nullptr};
    PortLayout* sibling = nullptr;
};

} // namespace kq
