#include "platform/display/GUIPoll.h"

#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Scheduler/AsyncSignal.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <algorithm>

GUIPoll::GUIPoll(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
    : kq::Component(name, context), signalHandler(new kq::AsyncCallback), signalRaiser(new kq::AsyncControl)
{
    params["delay_ms"].getUInt32(delay_ms);
    params["has_gui"].getBool(has_gui);

    publishPeerPort("gui_callback", &guiCallback);
    guiCallback.gui_callback.addDefaultBinding(kq::makeBinding<&GUIPoll::ignoreCallback>(this));

    updateCallback = new kq::AsyncSignal(getHierarchicalName() + ":updateCallback", context);
    addSubcomponent(updateCallback);
    signalHandler->signal.bind<&GUIPoll::update>(this);
    updateCallback->findPort("async_callback")->connectTo(*signalHandler);
    signalRaiser->connectTo(*updateCallback->findPort("async_control"));

    controlPort.init.bind<&GUIPoll::init>(this);
    controlPort.terminate.bind<&GUIPoll::terminate>(this);
    controlPort.idle.bind<&GUIPoll::idle>(this);
}

GUIPoll::~GUIPoll()
{
    if (!stop)
        stopPolling();
}

void GUIPoll::init()
{
    if (!has_gui || thread.joinable())
        return;
    stop = false;
    wakeup.reset();
    thread = std::thread(&GUIPoll::poll, this);
}

void GUIPoll::terminate()
{
    stopPolling();
}

void GUIPoll::stopPolling()
{
    stop = true;
    wakeup.set();
    if (thread.joinable())
        thread.join();
}

void GUIPoll::poll()
{
    while (!stop) {
        if (!raised) {
            raised = true;
            signalRaiser->signal();
        }
        due = true;
        // A period of 0 asks for updates as often as the host's timer gives
        // them, not for a thread that never sleeps.
        wakeup.wait(std::max<uint32_t>(delay_ms, 1));
    }
}

void GUIPoll::update()
{
    raised = false;
    due = false;
    guiCallback.gui_callback();
}

void GUIPoll::idle()
{
    if (!due)
        return;
    due = false;
    guiCallback.gui_callback();
}

GUIPollFactory::GUIPollFactory()
{
    appendBuiltinParameterGroup("GUIPoll");
}

kq::ComponentBase* GUIPollFactory::instantiate(const std::string& name, scx::SimulationContext* context,
                                               const kq::Params& params)
{
    return new GUIPoll(name, context, params);
}
