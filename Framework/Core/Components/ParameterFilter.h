// What a parent component makes of a sub-instance's parameters: it hides the
// ones it fixes itself and gives others new descriptions, ranges or defaults.
// Each generated parent derives one filter per sub-instance and fills its
// entries in the constructor.
#pragma once

#include "Framework/Core/Components/ParameterDescription.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <map>
#include <string>
#include <vector>

class ParameterFilter
{
public:
    // Either flag bit in an entry's id hides the parameter; the low 30 bits
    // are the parameter id.
    static const uint32_t HiddenFlags = 0xC0000000u;

    // Keyed by parameter name; a deeper level's parameter carries the dotted
    // path below the filtered sub-instance.
    typedef std::map<std::string, kq::ParameterDescription> Entries;

    virtual ~ParameterFilter() {}

    // Whether some entry hides or re-describes one of the parameters.
    bool changesAny(const eslapi::QEDIParameterInfo_t* infos, uint32_t count, const std::string& prefix) const;
    // Appends the descriptions that stay visible: unchanged, or the entry's
    // description with the parameter's own id and name.
    virtual void filterParameterInfos(const eslapi::QEDIParameterInfo_t* infos, uint32_t count,
                                      const std::string& prefix, std::vector<eslapi::QEDIParameterInfo_t>& out);
    virtual void applyDefault(kq::Params::Ref entry, const std::string& name);
    virtual void clampValue(eslapi::QEDIParameterValue_t& value);
    virtual void clampInitValue(kq::Params::Ref entry, const std::string& name);

    const Entries& getEntries() const { return entries; }

protected:
    Entries entries;
};
