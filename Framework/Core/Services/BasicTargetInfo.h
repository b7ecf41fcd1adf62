// The description of a hand-written component type: its target information,
// its parameters and its sub-targets, declared once in fill() and handed to
// factories and debuggers as debug-interface records.
#pragma once

#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Services/QEDIParameter.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BasicTargetInfo
{
public:
    BasicTargetInfo() = default;
    virtual ~BasicTargetInfo();
    BasicTargetInfo(const BasicTargetInfo&) = delete;
    BasicTargetInfo& operator=(const BasicTargetInfo&) = delete;

    // Declares the type with the describe and add operations below; runs
    // once, before the first query.
    virtual void fill() = 0;

    uint32_t getNumParameters();
    const eslapi::QEDITargetInfo_t& getTargetInfo();
    // One record per parameter, numbered by position, then a default record.
    const eslapi::QEDIParameterInfo_t* getParameterInfos();
    // The same records with prefix before each name.
    std::unique_ptr<eslapi::QEDIParameterInfo_t[]> getParameterInfosWithPrefix(const std::string& prefix);
    const kq::ParameterGroup& getParameterGroup();
    // The group of the sub-target "cpu<index>"; kept by this object.
    const kq::ParameterGroup* addCpuTarget(uint32_t index);

    // The parameters as declaration text. Does not run fill().
    std::string dumpParameters() const;

protected:
    void describeAsCluster(const char* name, const char* description, const char* instanceName);
    void describeAsCore(const char* name, const char* description, const char* instanceName);
    void describeAsPeripheral(const char* name, const char* description, const char* instanceName);

    void addStringParameter(const char* name, const char* defaultText, bool runTime, const char* description);
    void addIntParameter(const char* name, int64_t minValue, int64_t maxValue, int64_t defaultValue, bool runTime,
                         const char* description);
    void addBoolParameter(const char* name, bool defaultValue, bool runTime, const char* description);
    // count parameters whose name and description are the formats printed
    // with the index 0, 1, ...
    void addStringParameters(uint32_t count, const char* nameFormat, const char* defaultText, bool runTime,
                             const char* descriptionFormat);
    void addIntParameters(uint32_t count, const char* nameFormat, int64_t minValue, int64_t maxValue,
                          int64_t defaultValue, bool runTime, const char* descriptionFormat);
    void addBoolParameters(uint32_t count, const char* nameFormat, bool defaultValue, bool runTime,
                           const char* descriptionFormat);

private:
    void ensureFilled();
    void describe(const char* name, const char* description, const char* instanceName, const char* type);
    void addParameter(const char* name, uint32_t dataType, const char* description, bool runTime, int64_t minValue,
                      int64_t maxValue, int64_t defaultValue, const char* defaultText);

    std::string targetName_;
    std::string instanceName_;
    std::string description_;
    std::string componentType_;
    bool executesSoftware_ = false;
    std::vector<BasicQEDIParameter> parameters_;
    bool filled_ = false;

    std::unique_ptr<eslapi::QEDITargetInfo_t> targetInfo_;
    std::vector<eslapi::QEDIParameterInfo_t> parameterInfos_;
    std::unique_ptr<kq::ParameterGroup> parameterGroup_;
    std::vector<std::unique_ptr<eslapi::QEDITargetInfo_t>> subTargets_;
    std::vector<std::unique_ptr<kq::ParameterGroup>> subGroups_;
};
