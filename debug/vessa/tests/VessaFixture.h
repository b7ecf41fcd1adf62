// The fixture of the service tests: one connection with the instance a test
// asks and the client instance that asks it. Where a test needs the
// simulation engine's instance, it is made first, as the program makes it.
#pragma once

#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vessa_test {

class VessaFixture : public ::testing::Test
{
protected:
    enum Engine
    {
        NoEngine,
        EngineFirst
    };

    VessaFixture(const std::string& targetName, const std::string& clientName, Engine engineInstance = NoEngine)
        : connection(new vessa::r0master::VessaCoreConnection),
          engine(engineInstance == EngineFirst
                     ? new vessa::r0master::VessaInstance(connection.get(), "framework.SimulationEngine", 0)
                     : nullptr),
          target(new vessa::r0master::VessaInstance(connection.get(), targetName, 0)),
          client(new vessa::r0master::VessaInstance(connection.get(), clientName, 0))
    {
    }
    ~VessaFixture() override
    {
        client.reset();
        target.reset();
        connection.reset();
    }

    Answer ask(const std::string& function, const std::string& params = "{}")
    {
        return call(*client, target->getInstanceId(), function, params);
    }
    // The answer as one text: the result, or the error's name and message.
    std::string answer(const std::string& function, const std::string& params = "{}")
    {
        const Answer a = ask(function, params);
        return a.status ? std::string(vessa::errorCodeName(a.status)) + " " + a.text : a.text;
    }
    // The client's function "ec_collect" records every callback in the collector.
    void collectCallbacks()
    {
        collector.owner = client.get();
        client->getDecoder().registerFunction(&collector, "ec_collect", &Collector::collect, "{}", "t");
    }

    std::unique_ptr<vessa::r0master::VessaCoreConnection> connection;
    std::unique_ptr<vessa::r0master::VessaInstance> engine;
    std::unique_ptr<vessa::r0master::VessaInstance> target;
    std::unique_ptr<vessa::r0master::VessaInstance> client;
    Collector collector;
};

} // namespace vessa_test
