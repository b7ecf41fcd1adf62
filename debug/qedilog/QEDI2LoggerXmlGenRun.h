// The run-time form of the QEDI call log, the one the loggers write: each
// call's start tag also carries the calling thread, and a disassembler's
// calls the disassembler's address. Addresses and register values are named
// from the logger's tables.
#pragma once

#include "debug/qedilog/QEDILoggerXmlGenBase.h"

namespace QEDI2Logger {

class QEDILoggerXmlGenRunBase : public QEDILoggerXmlGenBase
{
public:
    void setMemSpaceNames(const std::map<uint32_t, std::string>* names) { memSpaceNames = names; }
    void setRegNames(const std::map<uint32_t, std::string>* names) { regNames = names; }
    void setCacheInfos(const std::map<uint32_t, eslapi::QEDICacheInfo_t>* infos) { cacheInfos = infos; }

    void writeCallStart(const std::string& callName) override { writeCallStartWithThread(callName, 0); }
    void writeCallStartWithThread(const std::string& callName, uint64_t disassemblerAddress);
    // Begins a call, counts it and writes its start tag; returns its number.
    uint32_t startCall(const std::string& callName, uint64_t disassemblerAddress = 0);

protected:
    using QEDILoggerXmlGenBase::QEDILoggerXmlGenBase;

private:
    const std::map<uint32_t, eslapi::QEDICacheInfo_t>* cacheInfos = nullptr;
};

class QEDI2LoggerXmlGenRun : public QEDILoggerXmlGenRunBase
{
public:
    explicit QEDI2LoggerXmlGenRun(const std::string& prefix) : QEDILoggerXmlGenRunBase(prefix, "QEDI 2.0") {}
};

} // namespace QEDI2Logger
