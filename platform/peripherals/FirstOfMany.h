// A message that a device says for the first of many like events only: the
// later ones are counted, and the count is said once, at the end of the run,
// so that a loop over an unused window does not flood the console.
#pragma once

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class FirstOfMany
{
public:
    // True for the first event, which the caller says.
    bool first() { return ++events == 1; }

    // The events after the first, which went unsaid, counted from here on
    // again.
    uint64_t takeUnsaid()
    {
        const uint64_t unsaid = events > 1 ? events - 1 : 0;
        events = events > 0 ? 1 : 0;
        return unsaid;
    }

private:
    uint64_t events = 0;
};

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
