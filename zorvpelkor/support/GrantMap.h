#pragma once

// The memory grants an engine holds: host memory serving guest address
// ranges directly, kept by base without overlaps. A grant replaces whatever
// it overlaps, cutting a grant it lands inside in two, and joins the grants
// it continues. Both engines keep their grants here.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>

namespace pelkor {

class GrantMap {
public:
    // Access bits, as Engine::Read and Engine::Write.
    static constexpr unsigned kRead = 1, kWrite = 2;
    // The security of the accesses a grant serves, as Engine::Security.
    static constexpr unsigned kSecure = 1, kNonSecure = 2, kAnySecurity = 3;
    static constexpr uint64_t kPage = 4096;
    static constexpr uint64_t kAddressSpaceEnd = 1ull << 32;

    struct Grant {
        uint64_t end;
        uint8_t* host; // the host address of the grant's base
        unsigned access;
        unsigned security;
        bool serves(bool nonSecure) const { return security & (nonSecure ? kNonSecure : kSecure); }
    };
    using Pieces = std::map<uint64_t, Grant>;

    explicit GrantMap(size_t maxGrants) : maxGrants_(maxGrants) {}

    // False for a misaligned, empty or out-of-range grant, one without Read
    // or serving no security, and when the map holds too many pieces already.
    bool add(uint64_t base, uint64_t end, uint8_t* host, unsigned access, unsigned security)
    {
        if (base % kPage || end % kPage || end <= base || end > kAddressSpaceEnd || !host || !(access & kRead) ||
            !(security & kAnySecurity))
            return false;
        if (pieces_.size() + 2 > maxGrants_) return false; // the grant and a split of the one it lands in
        trim(base, end);
        auto added = pieces_.emplace(base, Grant{end, host, access & (kRead | kWrite), security & kAnySecurity}).first;
        // A grant that carries on where a neighbour ends, into the host memory
        // after the neighbour's, becomes one piece with it: memory granted
        // page by page stays a few pieces, however much of it there is.
        if (added != pieces_.begin() && continues(*std::prev(added), *added)) {
            std::prev(added)->second.end = added->second.end;
            added = std::prev(pieces_.erase(added));
        }
        auto next = std::next(added);
        if (next != pieces_.end() && continues(*added, *next)) {
            added->second.end = next->second.end;
            pieces_.erase(next);
        }
        return true;
    }

    // Drops [base, end) from every grant.
    void trim(uint64_t base, uint64_t end)
    {
        auto it = pieces_.upper_bound(base);
        if (it != pieces_.begin()) --it;
        while (it != pieces_.end() && it->first < end) {
            const uint64_t grantBase = it->first;
            const Grant g = it->second;
            if (g.end <= base) {
                ++it;
                continue;
            }
            it = pieces_.erase(it);
            if (grantBase < base) pieces_[grantBase] = Grant{base, g.host, g.access, g.security};
            if (g.end > end) pieces_[end] = Grant{g.end, g.host + (end - grantBase), g.access, g.security};
        }
    }

    // The grant holding `address`, with its base; null where none does.
    const Grant* find(uint64_t address, uint64_t& base) const
    {
        auto it = pieces_.upper_bound(address);
        if (it == pieces_.begin()) return nullptr;
        --it;
        if (address >= it->second.end) return nullptr;
        base = it->first;
        return &it->second;
    }

    bool overlaps(uint64_t base, uint64_t end) const
    {
        auto it = pieces_.lower_bound(end);
        return it != pieces_.begin() && std::prev(it)->second.end > base;
    }

    const Pieces& pieces() const { return pieces_; }

private:
    static bool continues(const Pieces::value_type& low, const Pieces::value_type& high)
    {
        const Grant& a = low.second;
        const Grant& b = high.second;
        return a.end == high.first && a.host + (high.first - low.first) == b.host && a.access == b.access &&
               a.security == b.security;
    }

    size_t maxGrants_;
    Pieces pieces_;
};

} // namespace pelkor
