// What a device shows outside its bus window, as lines of text a test
// compares with a table: the debug registers as a debugger lists them, the
// checkpoint it saves, and each word of a register window.
#pragma once

#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Services/CheckpointInterface.h"
#include "Framework/Core/Services/JSONReader.h"
#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/Services/SCXStreamInterface.h"
#include "Framework/Core/Services/tests/CheckpointTestSupport.h"
#include "platform/peripherals/GeneratedComponent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace platform_test {

// "NAME id bits access "description"", one line per register in the
// debugger's order, "ETFR" last; the access is rw, ro or wo, the id "-"
// beyond the ids given.
inline std::vector<std::string> debugRegisterLines(kq::QEDIBase& view, const std::vector<uint32_t>& ids)
{
    std::vector<eslapi::QEDIRegInfo_t> infos(view.getRegisterCount());
    uint32_t count = 0;
    EXPECT_EQ(eslapi::QEDI_STATUS_OK,
              view.QEDIRegGetMap(0xFFFFFFFF, 0, static_cast<uint32_t>(infos.size()), &count, infos.data()));
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < count; ++i) {
        const char* access = infos[i].attribute == eslapi::QEDI_REG_READ_ONLY    ? "ro"
                             : infos[i].attribute == eslapi::QEDI_REG_WRITE_ONLY ? "wo"
                             : infos[i].attribute == eslapi::QEDI_REG_READ_WRITE ? "rw"
                                                                                 : "other";
        char id[16] = "-";
        if (i < ids.size())
            std::snprintf(id, sizeof id, "0x%x", ids[i]);
        lines.push_back(std::string(infos[i].name) + " " + id + " " + std::to_string(infos[i].bitsWide) + " " +
                        access + " \"" + infos[i].description + "\"");
    }
    return lines;
}

// The same for a generated component, whose register map gives the ids.
inline std::vector<std::string> debugRegisterLines(QXT_TKB2_Gardix_GX9_HJV_DUZ::GeneratedComponent& component)
{
    std::vector<uint32_t> ids;
    for (const QXT_TKB2_Gardix_GX9_HJV_DUZ::DebugRegister& described : component.registerMap())
        ids.push_back(described.id);
    return debugRegisterLines(*component.getDebugView(), ids);
}

// A JSON value as lines "path value", members by name and an array's
// elements as "path [count] index=value ..." for those other than 0.
inline void valueLines(const kq::JSONValue& value, const std::string& path, std::vector<std::string>& lines)
{
    auto text = [](const kq::JSONValue& item) -> std::string {
        if (item.isTrue() || item.isFalse())
            return item.isTrue() ? "true" : "false";
        if (item.isString())
            return "\"" + item.get<std::string>() + "\"";
        if (item.isInteger() && item.isUnsigned()) {
            char hex[24];
            std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(item.get<uint64_t>()));
            return hex;
        }
        return item.isInteger() ? std::to_string(item.get<int64_t>()) : "?";
    };
    if (value.isObject()) {
        for (auto member = value.objectBegin(); member != value.objectEnd(); ++member)
            valueLines(member->second, path.empty() ? member->first : path + "." + member->first, lines);
        return;
    }
    if (!value.isArray()) {
        lines.push_back(path + " " + text(value));
        return;
    }
    std::string line = path + " [" + std::to_string(value.arraySize()) + "]";
    for (uint64_t index = 0; index < value.arraySize(); ++index) {
        const kq::JSONValue& element = value.at(index);
        if (!(element.isInteger() && element == uint64_t(0)) && !element.isFalse() &&
            !(element.isString() && element.get<std::string>().empty()))
            line += " " + std::to_string(index) + "=" + text(element);
    }
    lines.push_back(line);
}

// The checkpoint a component saves, as a checkpoint of the simulation writes
// it, in lines: "no checkpoint" for a component that keeps none.
inline std::vector<std::string> checkpointLines(QXT_TKB2_Gardix_GX9_HJV_DUZ::GeneratedComponent& component)
{
    auto* checkpoint = static_cast<cp::CheckpointInterface*>(
        component.getDebugView()->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
    if (!checkpoint)
        return {"no checkpoint"};
    checkpoint_test::ScratchDirectory directory;
    scx::SCXStreamInterface saving(directory.path(), "board.dut");
    EXPECT_TRUE(checkpoint->save(&saving));
    std::istringstream text(directory.read("board.dut-state"));
    kq::JSONStreamReader reader(text);
    kq::JSONValue state;
    EXPECT_TRUE(reader.parse(state, false)) << reader.messages();
    std::vector<std::string> lines;
    valueLines(state, "", lines);
    return lines;
}

// A checkpoint of one component restored into another of its type.
inline void restoreCheckpoint(QXT_TKB2_Gardix_GX9_HJV_DUZ::GeneratedComponent& from,
                              QXT_TKB2_Gardix_GX9_HJV_DUZ::GeneratedComponent& to)
{
    auto checkpointOf = [](QXT_TKB2_Gardix_GX9_HJV_DUZ::GeneratedComponent& component) {
        return static_cast<cp::CheckpointInterface*>(
            component.getDebugView()->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
    };
    checkpoint_test::ScratchDirectory directory;
    scx::SCXStreamInterface saving(directory.path(), "board.dut");
    ASSERT_TRUE(checkpointOf(from)->save(&saving));
    scx::SCXStreamInterface restoring(directory.path(), "board.dut");
    ASSERT_TRUE(checkpointOf(to)->restore(&restoring));
}

// Every word of a register window read in offset order, then each written
// with all ones and read back at once: "offset reset written" for each word
// that reads other than 0 either time.
template <class Read, class Write>
std::vector<std::string> windowSweep(uint32_t bytes, Read read, Write write)
{
    std::vector<uint32_t> resetValues;
    for (uint32_t offset = 0; offset < bytes; offset += 4)
        resetValues.push_back(read(offset));
    std::vector<std::string> lines;
    for (uint32_t offset = 0; offset < bytes; offset += 4) {
        write(offset, 0xFFFFFFFFu);
        const uint32_t written = read(offset);
        if (resetValues[offset / 4] == 0 && written == 0)
            continue;
        char line[48];
        std::snprintf(line, sizeof line, "0x%03x 0x%08x 0x%08x", offset, resetValues[offset / 4], written);
        lines.push_back(line);
    }
    return lines;
}

} // namespace platform_test
