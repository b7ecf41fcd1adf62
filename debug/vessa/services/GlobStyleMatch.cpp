#include "debug/vessa/services/GlobStyleMatch.h"

#include <bitset>
#include <stdexcept>

namespace {

bool matchFrom(const std::string& pattern, size_t p, const std::string& text, size_t t)
{
    if (p == pattern.size())
        return t == text.size();
    const char c = pattern[p];
    if (c == '*')
        return matchFrom(pattern, p + 1, text, t) || (t < text.size() && matchFrom(pattern, p, text, t + 1));
    if (t == text.size()) {
        if (c == '\\' && p + 1 == pattern.size())
            throw std::runtime_error("In GlobStyleMatch(): '' must not be last char in pattern.");
        return false;
    }
    if (c == '?')
        return matchFrom(pattern, p + 1, text, t + 1);
    if (c == '[') {
        size_t i = p + 1;
        const bool negate = i < pattern.size() && pattern[i] == '!';
        if (negate)
            ++i;
        const size_t first = i;
        std::bitset<256> members;
        bool rangeAnnounced = false;
        signed char previous = 0;
        for (;; ++i) {
            if (i == pattern.size())
                throw std::runtime_error("In GlobStyleMatch(): Runaway ']' in pattern");
            const signed char member = static_cast<signed char>(pattern[i]);
            if (member == ']' && i != first) {
                if (rangeAnnounced)
                    members.set('-');
                break;
            }
            if (member == '-' && i != first && !rangeAnnounced) {
                rangeAnnounced = true;
                continue;
            }
            if (rangeAnnounced) {
                for (int k = previous; k <= member; ++k)
                    members.set(static_cast<unsigned char>(k));
                rangeAnnounced = false;
            } else {
                members.set(static_cast<unsigned char>(member));
            }
            previous = member;
        }
        if (members.test(static_cast<unsigned char>(text[t])) == negate)
            return false;
        return matchFrom(pattern, i + 1, text, t + 1);
    }
    if (c == '\\') {
        if (p + 1 == pattern.size())
            throw std::runtime_error("In GlobStyleMatch(): '' must not be last char in pattern.");
        return text[t] == pattern[p + 1] && matchFrom(pattern, p + 2, text, t + 1);
    }
    return text[t] == c && matchFrom(pattern, p + 1, text, t + 1);
}

} // namespace

bool GlobStyleMatch(const std::string& pattern, const std::string& text)
{
    return matchFrom(pattern, 0, text, 0);
}
