// The links of one connector to others. Nearly every connector of a platform
// has one link a side, which this list keeps in place instead of costing an
// allocation per connector; more links spill to the heap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace kq {

template <class T>
class LinkList
{
public:
    LinkList() = default;
    LinkList(const LinkList&) = delete;
    LinkList& operator=(const LinkList&) = delete;
    ~LinkList()
    {
        if (spilled())
            delete[] storage.heap;
    }

    T** begin() { return data(); }
    T** end() { return data() + count; }
    T* const* begin() const { return data(); }
    T* const* end() const { return data() + count; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T* operator[](size_t index) const { return data()[index]; }

    void push_back(T* link)
    {
        if (count == capacity)
            grow();
        data()[count++] = link;
    }
    // Drops the links from first to last, as after std::remove.
    void erase(T** first, T** last)
    {
        std::move(last, end(), first);
        count -= static_cast<uint32_t>(last - first);
    }
    void clear() { count = 0; }
    void swap(LinkList& other)
    {
        std::swap(storage, other.storage);
        std::swap(count, other.count);
        std::swap(capacity, other.capacity);
    }

private:
    union Storage
    {
        T* single;
        T** heap;
    };

    bool spilled() const { return capacity > 1; }
    T** data() { return spilled() ? storage.heap : &storage.single; }
    T* const* data() const { return spilled() ? storage.heap : &storage.single; }
    void grow()
    {
        T** bigger = new T*[capacity * 2];
        std::copy(begin(), end(), bigger);
        if (spilled())
            delete[] storage.heap;
        storage.heap = bigger;
        capacity *= 2;
    }

    Storage storage{nullptr};
    uint32_t count = 0;
    uint32_t capacity = 1;
};

} // namespace kq
