// A fixed-length array of a component's checkpoint state: saved element by
// element (an array of numbers in the run's own snapshots all at once), and
// on restore refused unless the stored array has the same length.
#pragma once

#include "Framework/Core/Services/BinarySerialization.h"
#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/eslapi/SerializationInterface.h"

#include <cstdint>
#include <string>

namespace cp {

template <class T>
void serializeArray(SerializationInterface& state, const char* name, T* values, uint64_t length)
{
    // The run's own snapshots take an array of numbers whole.
    if constexpr (kWholeArrays<T>) {
        if (auto* writer = dynamic_cast<BinaryWriter*>(&state))
            return writer->values(name, values, length);
        if (auto* reader = dynamic_cast<BinaryReader*>(&state))
            return reader->values(name, values, length);
    }
    uint64_t stored = length;
    state.start_array(name, &stored);
    if (stored != length)
        throw kq::JSONValue::SerializationException(std::string("\"") + name + "\" of another length");
    for (uint64_t index = 0; index < length; ++index)
        state.field(nullptr, values[index]);
    state.end_array(name);
}

template <class T, size_t N>
void serializeArray(SerializationInterface& state, const char* name, T (&values)[N])
{
    serializeArray(state, name, values, N);
}

} // namespace cp
