// Shared by the checkpoint and JSON tests: a scratch checkpoint directory, a
// component state with a member of every field type, and exception texts.
#pragma once

#include "Framework/Core/eslapi/SerializationInterface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace checkpoint_test {

// The text of the exception of type E that body throws.
template <typename E, typename F> std::string messageOf(F body)
{
    try {
        body();
    } catch (const E& e) {
        return e.what();
    }
    ADD_FAILURE() << "no exception thrown";
    return std::string();
}

// A fresh directory, removed with everything in it when the test ends.
class ScratchDirectory
{
public:
    ScratchDirectory()
    {
        char pattern[] = "/tmp/kq_checkpointXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            ADD_FAILURE() << "cannot create a scratch directory";
        path_ = pattern;
    }
    ~ScratchDirectory() { std::system(("rm -rf '" + path_ + "'").c_str()); }

    const std::string& path() const { return path_; }

    std::string read(const std::string& file) const
    {
        std::ifstream in(path_ + "/" + file, std::ios_base::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void write(const std::string& file, const std::string& text) const
    {
        std::ofstream(path_ + "/" + file, std::ios_base::binary | std::ios_base::trunc) << text;
    }

private:
    std::string path_;
};

// Default-constructed, every member is zero or empty; busy() fills them all.
struct DeviceState {
    std::string label;
    bool enabled = false;
    double ratio = 0;
    int64_t offset = 0;
    int32_t delta = 0;
    int16_t trim = 0;
    int8_t bias = 0;
    uint64_t base = 0;
    uint32_t size = 8;
    uint16_t mode = 0;
    uint8_t level = 0;
    std::vector<uint32_t> registers;

    static DeviceState busy()
    {
        DeviceState state;
        state.label = "boot \"stage\" 2\n";
        state.enabled = true;
        state.ratio = 0.375;
        state.offset = -5000000000;
        state.delta = -70000;
        state.trim = -300;
        state.bias = -100;
        state.base = 0xFFFFFFFFFFFFFFFFu;
        state.mode = 65535;
        state.level = 200;
        state.registers = {0, 1, 0xDEADBEEF};
        return state;
    }

    // One call sequence for saving, restoring and comparing; size is left to
    // the preconditions.
    void serialize(cp::SerializationInterface& s)
    {
        s.field("label", label);
        s.field("enabled", enabled);
        s.field("ratio", ratio);
        s.start_object("impl");
        s.field("offset", offset);
        s.field("delta", delta);
        s.field("trim", trim);
        s.field("bias", bias);
        s.end_object("impl");
        s.field("base", base);
        s.field("mode", mode);
        s.field("level", level);
        uint64_t count = registers.size();
        s.start_array("registers", &count);
        registers.resize(count);
        for (uint32_t& value : registers)
            s.field(nullptr, value);
        s.end_array("registers");
    }

    bool operator==(const DeviceState& o) const
    {
        return label == o.label && enabled == o.enabled && ratio == o.ratio && offset == o.offset &&
               delta == o.delta && trim == o.trim && bias == o.bias && base == o.base && size == o.size &&
               mode == o.mode && level == o.level && registers == o.registers;
    }
};

} // namespace checkpoint_test
