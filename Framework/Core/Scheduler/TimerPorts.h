// The port classes of clock rates and clock timers: the rate control of a
// clock divider, the control of a timer and the callback it calls at expiry,
// in 32-bit and 64-bit cycle counts.
#pragma once

#include "Framework/Core/Components/ClockProtocols.h"

namespace kq {

// "set" and "set64": mul, div.
using ClockRateControl = QXT_TKB2_Gardix_GX9_HJV_DUZ::ClockRateControl_89;
// "cancel", "set" (cycles), "isSet", "remaining" (cycles).
using TimerControl = QXT_TKB2_Gardix_GX9_HJV_DUZ::TimerControl_89;
using TimerControl64 = QXT_TKB2_Gardix_GX9_HJV_DUZ::TimerControl64_89;
// "signal": cycles until the next expiry, 0 for none.
using TimerCallbackPort = QXT_TKB2_Gardix_GX9_HJV_DUZ::TimerCallback_89;
using TimerCallback64Port = QXT_TKB2_Gardix_GX9_HJV_DUZ::TimerCallback64_89;

} // namespace kq
