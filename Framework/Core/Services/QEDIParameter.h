// Parameter descriptions of hand-written component types, one object per
// parameter, copied into debug-interface records on request.
#pragma once

#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>

class QEDIParameter
{
public:
    // id 0; texts cut to 1,023 characters. environmentVariable, when not
    // null, names a variable that must be set for the parameter to be
    // offered; it is kept by pointer.
    QEDIParameter(const char* name, uint32_t dataType, const char* description, uint32_t isRunTime, int64_t minValue,
                  int64_t maxValue, int64_t defaultValue, const char* defaultString,
                  const char* environmentVariable = nullptr);
    QEDIParameter(const QEDIParameter& other) = default;
    QEDIParameter& operator=(const QEDIParameter& other) = default;
    virtual ~QEDIParameter() {}

    virtual QEDIParameter* clone() const = 0;

    bool isEnabled() const;

    eslapi::QEDIParameterInfo_t& info() { return info_; }
    const eslapi::QEDIParameterInfo_t& info() const { return info_; }
    const char* environmentVariable() const { return environmentVariable_; }

private:
    eslapi::QEDIParameterInfo_t info_;
    const char* environmentVariable_;
};

// The element type of parameter lists.
class BasicQEDIParameter : public QEDIParameter
{
public:
    using QEDIParameter::QEDIParameter;

    QEDIParameter* clone() const override { return new BasicQEDIParameter(*this); }
};

// Takes name and description in ROT13 form, so that the declaring code need
// not hold the plain texts.
class ROT13QEDIParameter : public BasicQEDIParameter
{
public:
    ROT13QEDIParameter(const char* name, uint32_t dataType, const char* description, uint32_t isRunTime,
                       int64_t minValue, int64_t maxValue, int64_t defaultValue, const char* defaultString);

    // A plain copy, with the texts already turned back.
    QEDIParameter* clone() const override { return new BasicQEDIParameter(*this); }
};
