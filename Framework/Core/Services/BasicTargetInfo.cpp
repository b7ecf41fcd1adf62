#include "Framework/Core/Services/BasicTargetInfo.h"

#include "Framework/Core/Services/HexDump.h"

#include "Framework/Core/Support/StringUtils.h"

#include <cstdio>
#include <sstream>

namespace {

using eslapi::QEDIParameterInfo_t;

// A format printed with one index, at most 1,023 characters.
std::string formatIndexed(const char* format, uint32_t index)
{
    char text[eslapi::QEDI_TEXT_SIZE];
    std::snprintf(text, sizeof text, format, index);
    return text;
}

} // namespace

BasicTargetInfo::~BasicTargetInfo() = default;

void BasicTargetInfo::ensureFilled()
{
    if (!filled_)
    {
        filled_ = true;
        fill();
    }
}

void BasicTargetInfo::describe(const char* name, const char* description, const char* instanceName,
                               const char* type)
{
    targetName_ = name ? name : "";
    description_ = description ? description : "";
    instanceName_ = instanceName ? instanceName : "";
    componentType_ = type;
    executesSoftware_ = componentType_ == "Core";
}

void BasicTargetInfo::describeAsCluster(const char* name, const char* description, const char* instanceName)
{
    describe(name, description, instanceName, "Cluster");
}

void BasicTargetInfo::describeAsCore(const char* name, const char* description, const char* instanceName)
{
    describe(name, description, instanceName, "Core");
}

void BasicTargetInfo::describeAsPeripheral(const char* name, const char* description, const char* instanceName)
{
    describe(name, description, instanceName, "Peripheral");
}

void BasicTargetInfo::addParameter(const char* name, uint32_t dataType, const char* description, bool runTime,
                                   int64_t minValue, int64_t maxValue, int64_t defaultValue, const char* defaultText)
{
    parameters_.emplace_back(name, dataType, description, runTime ? 1 : 0, minValue, maxValue, defaultValue,
                             defaultText);
}

void BasicTargetInfo::addStringParameter(const char* name, const char* defaultText, bool runTime,
                                         const char* description)
{
    addParameter(name, eslapi::QEDI_PARAM_STRING, description, runTime, 0, 0, 0, defaultText);
}

void BasicTargetInfo::addIntParameter(const char* name, int64_t minValue, int64_t maxValue, int64_t defaultValue,
                                      bool runTime, const char* description)
{
    addParameter(name, eslapi::QEDI_PARAM_INT, description, runTime, minValue, maxValue, defaultValue, "");
}

void BasicTargetInfo::addBoolParameter(const char* name, bool defaultValue, bool runTime, const char* description)
{
    addParameter(name, eslapi::QEDI_PARAM_BOOL, description, runTime, 0, 1, defaultValue ? 1 : 0, "");
}

void BasicTargetInfo::addStringParameters(uint32_t count, const char* nameFormat, const char* defaultText,
                                          bool runTime, const char* descriptionFormat)
{
    for (uint32_t i = 0; i < count; ++i)
        addStringParameter(formatIndexed(nameFormat, i).c_str(), defaultText, runTime,
                           formatIndexed(descriptionFormat, i).c_str());
}

void BasicTargetInfo::addIntParameters(uint32_t count, const char* nameFormat, int64_t minValue, int64_t maxValue,
                                       int64_t defaultValue, bool runTime, const char* descriptionFormat)
{
    for (uint32_t i = 0; i < count; ++i)
        addIntParameter(formatIndexed(nameFormat, i).c_str(), minValue, maxValue, defaultValue, runTime,
                        formatIndexed(descriptionFormat, i).c_str());
}

void BasicTargetInfo::addBoolParameters(uint32_t count, const char* nameFormat, bool defaultValue, bool runTime,
                                        const char* descriptionFormat)
{
    for (uint32_t i = 0; i < count; ++i)
        addBoolParameter(formatIndexed(nameFormat, i).c_str(), defaultValue, runTime,
                         formatIndexed(descriptionFormat, i).c_str());
}

uint32_t BasicTargetInfo::getNumParameters()
{
    ensureFilled();
    return static_cast<uint32_t>(parameters_.size());
}

const eslapi::QEDITargetInfo_t& BasicTargetInfo::getTargetInfo()
{
    ensureFilled();
    if (!targetInfo_)
        targetInfo_.reset(new eslapi::QEDITargetInfo_t(0, targetName_.c_str(), instanceName_.c_str(), "11.6.36",
                                                       description_.c_str(), componentType_.c_str(),
                                                       getNumParameters(), executesSoftware_, 0, "", 0, "", false));
    return *targetInfo_;
}

const QEDIParameterInfo_t* BasicTargetInfo::getParameterInfos()
{
    ensureFilled();
    if (parameterInfos_.empty())
    {
        for (const BasicQEDIParameter& parameter : parameters_)
        {
            parameterInfos_.push_back(parameter.info());
            parameterInfos_.back().id = static_cast<uint32_t>(parameterInfos_.size() - 1);
        }
        parameterInfos_.emplace_back();
    }
    return parameterInfos_.data();
}

std::unique_ptr<QEDIParameterInfo_t[]> BasicTargetInfo::getParameterInfosWithPrefix(const std::string& prefix)
{
    const QEDIParameterInfo_t* infos = getParameterInfos();
    const size_t count = parameters_.size();
    std::unique_ptr<QEDIParameterInfo_t[]> prefixed(new QEDIParameterInfo_t[count + 1]);
    for (size_t i = 0; i <= count; ++i)
    {
        prefixed[i] = infos[i];
        if (i < count)
            eslapi::copyQEDIText(prefixed[i].name, (prefix + infos[i].name).c_str());
    }
    return prefixed;
}

const kq::ParameterGroup& BasicTargetInfo::getParameterGroup()
{
    if (!parameterGroup_)
    {
        parameterGroup_.reset(new kq::ParameterGroup);
        parameterGroup_->targetInfo = &getTargetInfo();
        parameterGroup_->parameterCount = getNumParameters();
        parameterGroup_->parameters = getParameterInfos();
        parameterGroup_->instancePath = instanceName_;
    }
    return *parameterGroup_;
}

const kq::ParameterGroup* BasicTargetInfo::addCpuTarget(uint32_t index)
{
    const std::string name = "cpu" + std::to_string(index);
    subTargets_.emplace_back(new eslapi::QEDITargetInfo_t(getTargetInfo()));
    eslapi::copyQEDIText(subTargets_.back()->instanceName, name.c_str());
    subGroups_.emplace_back(new kq::ParameterGroup);
    kq::ParameterGroup& group = *subGroups_.back();
    group.targetInfo = subTargets_.back().get();
    group.parameterCount = getNumParameters();
    group.parameters = getParameterInfos();
    group.instancePath = name;
    return &group;
}

std::string BasicTargetInfo::dumpParameters() const
{
    std::ostringstream out;
    for (const BasicQEDIParameter& parameter : parameters_)
    {
        const QEDIParameterInfo_t& info = parameter.info();
        out << "PARAMETER {\n";
        out << "        name( " << kq::escapeStringLiteral(info.name, false) << " ),\n";
        out << "        description( " << kq::escapeStringLiteral(info.description, false) << " ),\n";
        switch (info.dataType)
        {
        case 0xFFFFFFFFu:
        case eslapi::QEDI_PARAM_INVALID:
        case eslapi::QEDI_PARAM_STRING:
            out << "        type( string ),\n";
            out << "        default( " << kq::escapeStringLiteral(info.defaultString, false) << " )\n";
            break;
        case eslapi::QEDI_PARAM_BOOL:
            out << "        type( bool ),\n";
            out << "        default( " << (info.defaultValue != 0 ? "true" : "false") << " )\n";
            break;
        case eslapi::QEDI_PARAM_INT:
            out << "        type( uint64_t ),\n";
            out << "        default( ";
            kq::writeHex64(out, static_cast<uint64_t>(info.defaultValue));
            out << " ),    min( ";
            kq::writeHex64(out, static_cast<uint64_t>(info.minValue));
            out << "),    max( ";
            kq::writeHex64(out, static_cast<uint64_t>(info.maxValue));
            out << ")\n";
            break;
        default:
            break;
        }
        out << "        } " << kq::toCIdentifier(info.name) << ";\n";
    }
    return out.str();
}
