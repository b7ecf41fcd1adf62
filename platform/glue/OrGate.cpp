#include "platform/glue/OrGate.h"

#include "Framework/Core/Services/CheckpointArrays.h"
#include "platform/peripherals/SignalLines.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

const ComponentType& Component__OrGate::type()
{
    static const ComponentType gate({"OrGate", "Signals", "Or Gate", "11.6.36", "11.6.36", "../#GLUE#", false, {}, {}});
    return gate;
}

Component__OrGate::Component__OrGate(const char* name, scx::SimulationContext* context, const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    enableCheckpoint();
    construct();
}

void Component__OrGate::bindBehaviours()
{
    for (uint32_t index = 0; index < kInputs; ++index)
        input[index].setValue.bindIndexed<&Component__OrGate::inputChanged>(index, this);
}

void Component__OrGate::publishPorts()
{
    publishPort("output", output);
    publishPortArray("input", input);
}

void Component__OrGate::initBody()
{
    for (uint32_t& level : inputLevels)
        level = 1;
    outputLevel = 1;
}

// The levels as received and the level driven. Nothing is driven again: the
// receiver keeps the level it was given, and a source that drives its line
// on restore finds the gate's input already at that level.
void Component__OrGate::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    cp::serializeArray(state, "inputs", inputLevels);
    state.field("output", outputLevel);
    if (state.is_saving())
        return;
    if (outputLevel != combinedLevel())
        throw kq::JSONValue::SerializationException("OR gate output does not follow its inputs");
}

uint32_t Component__OrGate::combinedLevel() const
{
    for (uint32_t inputLevel : inputLevels) {
        if (inputLevel == 0)
            return 0;
    }
    return 1;
}

void Component__OrGate::inputChanged(uint32_t index, kq::Signal::State state)
{
    if (inputLevels[index] == state)
        return;
    inputLevels[index] = state;
    const uint32_t level = combinedLevel();
    if (level == outputLevel)
        return;
    // Stored before the call, so that a receiver calling back sees it.
    outputLevel = level;
    driveLine(output, static_cast<kq::Signal::State>(level));
}

kq::ComponentFactory* OrGate_GetFactory()
{
    return newGeneratedFactory<Component__OrGate>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
