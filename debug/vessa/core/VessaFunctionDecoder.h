// Every instance's name-to-handler table: it dispatches each request or
// notification to the handler registered under its method, turns a protocol
// exception of the handler into an error response, and passes responses on
// to the instance's pending requests.
#pragma once

#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaValue.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vessa {
namespace r0master {

class VessaReceivedRequest;

class VessaFunctionDecoder : public VessaInterface
{
public:
    class FunctionMapEntry
    {
    public:
        virtual ~FunctionMapEntry() {}
        virtual void call(VessaReceivedRequest& request) = 0;

        VessaValue functionInfo;
    };

    template <class T>
    class FunctionMapEntryFunctionoid : public FunctionMapEntry
    {
    public:
        FunctionMapEntryFunctionoid(T* object, void (T::*function)(VessaReceivedRequest&))
            : object(object), function(function)
        {
        }
        void call(VessaReceivedRequest& request) override { (object->*function)(request); }

    private:
        T* object;
        void (T::*function)(VessaReceivedRequest&);
    };

    explicit VessaFunctionDecoder(const VessaLogger* logger);
    ~VessaFunctionDecoder() override;

    template <class T>
    void registerFunction(T* object, const std::string& name, void (T::*function)(VessaReceivedRequest&),
                          const std::string& functionInfo, const std::string& logPrefix)
    {
        addEntry(name, std::unique_ptr<FunctionMapEntry>(new FunctionMapEntryFunctionoid<T>(object, function)),
                 functionInfo, logPrefix);
    }
    void unregisterFunction(const std::string& name);
    bool hasFunction(const std::string& name) const { return functions.count(name) != 0; }
    void forwardResponsesTo(VessaInterface* handler) { localResponseHandler = handler; }
    // Offered every request and notification before it is dispatched, until
    // it answers true: for an owner that fills its instance on first use.
    void setFirstUseHook(std::function<bool(const std::string& method)> hook) { firstUse = std::move(hook); }

    void vessaHandleMessage(const uint64_t* message) override;
    void* obtainInterface(uint64_t instId, uint64_t argument) override;
    // The instance's waits are its pending requests.
    void routeClosed(uint64_t instId) override;

    // Where the decoder's own error responses and its functions' responses go.
    VessaInterface* remoteVessaInterface = nullptr;

private:
    void addEntry(const std::string& name, std::unique_ptr<FunctionMapEntry> entry, const std::string& functionInfo,
                  const std::string& logPrefix);
    void dispatch(VessaReceivedRequest& request);
    // A request whose function threw what is no protocol error: logged, and
    // answered with E_internal_error and the exception's text, as its caller
    // waits for an answer.
    void answerFailure(VessaReceivedRequest& request, const char* what);
    void checkArguments(const FunctionMapEntry& entry, VessaReceivedRequest& request);
    void instance_checkFunctionSupport(VessaReceivedRequest& request);
    void instance_getFunctionInfo(VessaReceivedRequest& request);

    std::map<std::string, std::unique_ptr<FunctionMapEntry>> functions;
    VessaInterface* localResponseHandler = nullptr;
    std::function<bool(const std::string& method)> firstUse;
    const VessaLogger* logger;
    bool checkUnsupportedArguments;
};

// The names a function's information declares under "args".
bool functionInfoArgs(const VessaValue& functionInfo, std::vector<std::string>& names);

// The function information text of an add-on's function: args holds the
// argument members and errors the quoted error names, both as relaxed JSON.
std::string functionInfoText(const std::string& descr, const std::string& args, const std::string& errors,
                             const std::string& retvalType, const std::string& retvalDescr);
// The "instId" argument member every instance function declares.
extern const char* const targetInstIdArg;

} // namespace r0master
} // namespace vessa
