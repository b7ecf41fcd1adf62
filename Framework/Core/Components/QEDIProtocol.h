// The component side of a debug view: the view asks its component for
// parameters, counters, properties and applications through it, and the
// component reaches the view through "simShutdown" and "qediRefresh".
#pragma once

#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/Port.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>
#include <map>
#include <string>

namespace kq {

class QEDIProtocol : public kq::Port
{
public:
    kq::SlaveConnector<eslapi::QEDIReturn_t(uint32_t, uint32_t, uint32_t*, eslapi::QEDIParameterInfo_t*)> GetParameters;
    kq::SlaveConnector<eslapi::QEDIReturn_t(const std::string&, eslapi::QEDIParameterInfo_t*)> GetParameterInfo;
    kq::SlaveConnector<eslapi::QEDIReturn_t(uint32_t, uint32_t*, eslapi::QEDIParameterValue_t*)> GetParameterValues;
    kq::SlaveConnector<eslapi::QEDIReturn_t(uint32_t, eslapi::QEDIParameterValue_t*, eslapi::QEDIFactoryErrorMessage_t*)> SetParameters;
    kq::SlaveConnector<eslapi::QEDIReturn_t(uint64_t&)> GetInstructionCount;
    kq::SlaveConnector<eslapi::QEDIReturn_t(uint64_t&, bool)> GetCycleCount;
    kq::SlaveConnector<void(const std::string&)> LoadApplicationFile;
    kq::SlaveConnector<eslapi::QEDIReturn_t(const std::string&, std::string&)> GetProperty;
    kq::SlaveConnector<void(std::map<std::string, std::string>&)> GetApplicationsAndCommandLineParams;
    kq::MasterConnector<void()> simShutdown;
    kq::MasterConnector<void(uint32_t)> qediRefresh;

    QEDIProtocol()
    {
        addBehaviour("GetParameters", &GetParameters);
        addBehaviour("GetParameterInfo", &GetParameterInfo);
        addBehaviour("GetParameterValues", &GetParameterValues);
        addBehaviour("SetParameters", &SetParameters);
        addBehaviour("GetInstructionCount", &GetInstructionCount);
        addBehaviour("GetCycleCount", &GetCycleCount);
        addBehaviour("LoadApplicationFile", &LoadApplicationFile);
        addBehaviour("GetProperty", &GetProperty);
        addBehaviour("GetApplicationsAndCommandLineParams", &GetApplicationsAndCommandLineParams);
        addBehaviour("simShutdown", &simShutdown);
        addBehaviour("qediRefresh", &qediRefresh);
    }
};
} // namespace kq
