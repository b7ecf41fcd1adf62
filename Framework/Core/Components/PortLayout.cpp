#include "Framework/Core/Components/PortLayout.h"

#include <algorithm>
#include <cstring>

namespace kq {

namespace {

std::vector<PortLayout::Entry>::const_iterator lowerBound(const std::vector<PortLayout::Entry>& entries,
                                                         const std::string& name)
{
    return std::lower_bound(entries.begin(), entries.end(), name,
                            [](const PortLayout::Entry& entry, const std::string& wanted) {
                                return entry.name.str() < wanted;
                            });
}

} // namespace

const PortLayout* PortLayout::empty()
{
    // Never freed, like every layout: ports destroyed during the process's
    // exit still read theirs.
    static const PortLayout* const root = new PortLayout;
    return root;
}

PortLayout::PortLayout(const PortLayout& parent, const SharedName& name)
    : added(name), origin(parent.origin ? parent.origin : this), entries(parent.entries), count(parent.count + 1)
{
    auto at = lowerBound(entries, name);
    if (at == entries.end() || !at->name.sameAs(name))
        entries.insert(at, Entry{name, parent.count});
}

const PortLayout* PortLayout::with(const char* name) const
{
    // The first letters tell most protocols' first behaviours apart.
    for (const PortLayout* child = children.load(std::memory_order_acquire); child; child = child->sibling) {
        const char* text = child->added.str().c_str();
        if (text[0] == name[0] && std::strcmp(text, name) == 0)
            return child;
    }
    return withNew(SharedName(name));
}

const PortLayout* PortLayout::with(const SharedName& name) const
{
    for (const PortLayout* child = children.load(std::memory_order_acquire); child; child = child->sibling) {
        if (child->added.sameAs(name))
            return child;
    }
    return withNew(name);
}

const PortLayout* PortLayout::withNew(const SharedName& name) const
{
    auto* made = new PortLayout(*this, name);
    PortLayout* head = children.load(std::memory_order_acquire);
    while (true) {
        // Another thread may have added the same name meanwhile.
        for (PortLayout* child = head; child; child = child->sibling) {
            if (child->added.sameAs(name)) {
                delete made;
                return child;
            }
        }
        made->sibling = head;
        if (children.compare_exchange_weak(head, made, std::memory_order_acq_rel, std::memory_order_acquire))
            return made;
    }
}

const PortLayout::Entry* PortLayout::find(const std::string& name) const
{
    auto at = lowerBound(entries, name);
    return at == entries.end() || at->name != name ? nullptr : &*at;
}

void PortLayout::noteSize(uint32_t size) const
{
    if (origin && size > origin->largest.load(std::memory_order_relaxed))
        origin->largest.store(size, std::memory_order_relaxed);
}

} // namespace kq
