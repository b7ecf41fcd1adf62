// An inclusive address range; {1, 0} is the empty range.
#pragma once

namespace kq {

template <class T>
struct range_t
{
    T first = 1;
    T last = 0;

    bool empty() const { return first > last; }
    bool contains(T value) const { return first <= value && value <= last; }
    bool overlaps(const range_t& other) const
    {
        return !empty() && !other.empty() && first <= other.last && other.first <= last;
    }
    range_t intersect(const range_t& other) const
    {
        range_t result{first > other.first ? first : other.first, last < other.last ? last : other.last};
        return result.empty() ? range_t() : result;
    }
};

} // namespace kq
