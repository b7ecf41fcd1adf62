// The entry points of the built-in plug-ins. The program exports them under
// the plug-ins' internal names ("<<internal><CPIPerClass>>" and the others),
// which the symbols carry; in C++ they have names of their own, since
// "CPIPerClass" also names the CPI code's namespace.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

extern "C" {
eslapi::CAInterface* cpiPerClassEntry() __asm__("CPIPerClass");
eslapi::CAInterface* instPrefetchEntry() __asm__("InstPrefetch");
eslapi::CAInterface* dataPrefetchEntry() __asm__("DataPrefetch");
}
