// Driving an interrupt or control line that may be left unconnected: the
// call is skipped without message when nothing implements the behaviour.
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

template <class Line>
inline void driveLine(Line& line, kq::Signal::State state)
{
    if (!line.setValue.isUnbound())
        line.setValue(state);
}

template <class Line>
inline void driveLine(Line& line, bool asserted)
{
    driveLine(line, asserted ? kq::Signal::Asserted : kq::Signal::Deasserted);
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
