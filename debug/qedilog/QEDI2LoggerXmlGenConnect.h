// The connect-time form of the QEDI call log: each call's start tag stands on
// one line with its number and time, and no thread.
#pragma once

#include "debug/qedilog/QEDILoggerXmlGenBase.h"

namespace QEDI2Logger {

class QEDI2LoggerXmlGenConnect : public QEDILoggerXmlGenBase
{
public:
    explicit QEDI2LoggerXmlGenConnect(const std::string& prefix) : QEDILoggerXmlGenBase(prefix, "QEDI 2.0") {}
};

} // namespace QEDI2Logger
