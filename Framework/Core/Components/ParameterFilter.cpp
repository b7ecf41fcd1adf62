#include "Framework/Core/Components/ParameterFilter.h"

namespace {

std::string lookupPrefixOf(const std::string& prefix)
{
    return prefix.empty() ? std::string() : prefix + ".";
}

} // namespace

bool ParameterFilter::changesAny(const eslapi::QEDIParameterInfo_t* infos, uint32_t count,
                                 const std::string& prefix) const
{
    std::string lookupPrefix = lookupPrefixOf(prefix);
    // The entries are in name order, so those below the prefix, if any, start
    // where the prefix would: most groups are of none of them.
    Entries::const_iterator below = entries.lower_bound(lookupPrefix);
    if (below == entries.end() || below->first.compare(0, lookupPrefix.size(), lookupPrefix) != 0)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (entries.count(lookupPrefix + infos[i].name))
            return true;
    }
    return false;
}

void ParameterFilter::filterParameterInfos(const eslapi::QEDIParameterInfo_t* infos, uint32_t count,
                                           const std::string& prefix,
                                           std::vector<eslapi::QEDIParameterInfo_t>& out)
{
    std::string lookupPrefix = lookupPrefixOf(prefix);
    out.reserve(out.size() + count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const eslapi::QEDIParameterInfo_t& info = infos[i];
        Entries::const_iterator found = entries.find(lookupPrefix + info.name);
        if (found == entries.end())
        {
            out.push_back(info);
            continue;
        }
        if (found->second.id & HiddenFlags)
            continue;
        eslapi::QEDIParameterInfo_t replaced = found->second.record();
        replaced.id = info.id;
        eslapi::copyQEDIText(replaced.name, info.name);
        out.push_back(replaced);
    }
}

void ParameterFilter::applyDefault(kq::Params::Ref entry, const std::string& name)
{
    Entries::const_iterator found = entries.find(name);
    if (found == entries.end())
        return;
    if (found->second.dataType == eslapi::QEDI_PARAM_STRING)
        entry.assignCString(found->second.defaultString);
    else
        entry.setInt64(found->second.defaultValue);
}

void ParameterFilter::clampValue(eslapi::QEDIParameterValue_t& value)
{
    for (const auto& item : entries)
    {
        const kq::ParameterDescription& info = item.second;
        if ((info.id & ~HiddenFlags) != value.parameterID)
            continue;
        if (value.dataType == eslapi::QEDI_PARAM_INT)
            value.intValue = kq::limitToRange(value.intValue, info.minValue, info.maxValue);
    }
}

void ParameterFilter::clampInitValue(kq::Params::Ref entry, const std::string& name)
{
    Entries::const_iterator found = entries.find(name);
    if (found == entries.end() || found->second.dataType != eslapi::QEDI_PARAM_INT)
        return;
    uint64_t value = 0;
    entry.getUInt64(value);
    entry.setInt64(kq::limitToRange(static_cast<int64_t>(value), found->second.minValue, found->second.maxValue));
}
