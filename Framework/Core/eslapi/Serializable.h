// An object whose state can be serialized member by member; every generated
// component is one.
#pragma once

namespace cp {

class SerializationInterface;

class Serializable
{
public:
    virtual ~Serializable() {}
    virtual void serialize(const char* name, SerializationInterface* serializer) = 0;
};

} // namespace cp
