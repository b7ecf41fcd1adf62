// The table behind ObtainInterface: interface ids mapped to the interface on
// offer and its revision.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

#include <map>
#include <string>

namespace eslapi {

class CAInterfaceRegistryIF : public CAInterface
{
public:
    class InterfaceVisitor
    {
    public:
        virtual ~InterfaceVisitor() {}
        virtual void visitInterface(if_name_t ifName, if_rev_t ifRev) = 0;
    };

    virtual void RegisterInterface(if_name_t ifName, if_rev_t ifRev, CAInterface* ifPtr) = 0;
    virtual void UnregisterInterface(if_name_t ifName) = 0;
    // Visits every entry in id order.
    virtual void ForEachInterface(InterfaceVisitor* visitor) = 0;
    virtual const char* GetName() const = 0;

    static if_name_t IFNAME() { return "eslapi.CAInterfaceRegistry"; }
    static if_rev_t IFREVISION() { return 0; }
};

class CAInterfaceRegistry : public CAInterfaceRegistryIF
{
public:
    // Answers "eslapi.CAInterface" with itself, and "eslapi.CAInterfaceRegistry"
    // too when registerAsRegistry is set.
    CAInterfaceRegistry(const char* name, bool registerAsRegistry = true);
    ~CAInterfaceRegistry() override;

    // Null for an unknown id or a revision below minRev.
    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) override;
    // A registration never lowers the revision on offer: one below the
    // present revision is ignored.
    void RegisterInterface(if_name_t ifName, if_rev_t ifRev, CAInterface* ifPtr) override;
    void UnregisterInterface(if_name_t ifName) override;
    void ForEachInterface(InterfaceVisitor* visitor) override;
    const char* GetName() const override;

    // From now on a too high revision request is reported on standard error
    // with this hint; the text is kept by pointer, not copied.
    virtual void SetRevisionErrorMessage(const char* hint);

private:
    struct Entry
    {
        if_rev_t revision;
        CAInterface* pointer;
    };

    std::string name_;
    std::map<std::string, Entry> entries_;
    bool revisionError_ = false;
    const char* revisionHint_ = nullptr;
};

} // namespace eslapi
