#include "platform/power/KitsNS.h"
#include "platform/power/PPUv0Registers.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace PPUv0NS;

TEST(RegisterMasked, WritesChangeOnlyTheMaskedBitsAndResetRestoresTheWholeValue)
{
    struct Case
    {
        uint32_t resetValue;
        uint32_t mask;
        uint32_t written;
        uint32_t afterWrite;
    } cases[] = {
        {0x12345678, 0x000000FF, 0xFFFFFFFF, 0x123456FF},
        {0x12345678, 0x00000000, 0xFFFFFFFF, 0x12345678},
        {0xFFFF0000, 0x0000FFFF, 0x00001234, 0xFFFF1234},
    };
    for (const Case& c : cases) {
        KitsNS::RegisterMasked reg(c.resetValue, c.mask, KitsNS::RegisterBase::ReadWrite, "R", "");
        EXPECT_EQ(reg.read(), c.resetValue);
        reg.write(c.written);
        EXPECT_EQ(reg.read(), c.afterWrite) << std::hex << c.mask;
        reg.reset();
        EXPECT_EQ(reg.read(), c.resetValue);
    }
}

TEST(RegisterField, KeepsOnlyTheTypesDefinedBitsAndItsConstantOnes)
{
    KitsNS::RegisterField<PPU_SCSR_t_tmpl_namespace::PPU_SCSR_t_with_accessors> scsr(0, 0, "PPU_SCSR", "");
    EXPECT_EQ(scsr.read(), 0x0000C100u);
    scsr.write(0xFFFFFFFF);
    EXPECT_EQ(scsr.read(), 0x1FFFFF0Fu);
    scsr.write(0);
    EXPECT_EQ(scsr.read(), 0x0000C100u) << "no read-modify-write";

    KitsNS::RegisterField<PPU_STSR_t_tmpl_namespace::PPU_STSR_t_with_accessors> stsr(0x1234, 0, "PPU_STSR", "");
    EXPECT_EQ(stsr.read(), 0x34u) << "the reset value is normalised too";
    stsr.write(0xABCD);
    EXPECT_EQ(stsr.read(), 0xCDu);
}

TEST(BitField, FieldOperationsTouchOnlyTheirField)
{
    PPU_PWPR_t_tmpl_namespace::PPU_PWPR_t_with_accessors destination(0x1306), source(0x0005);
    destination.copyField<0, 3>(source);
    EXPECT_EQ(static_cast<uint32_t>(destination), 0x1305u);

    PPU_ISR_t_tmpl_namespace::PPU_ISR_t_with_accessors isr(0x00400001);
    isr.setBit<0>(0x100);
    EXPECT_EQ(static_cast<uint32_t>(isr), 0x00400000u) << "only the flag's low byte counts";
    isr.set<16, 4>(0xFF);
    EXPECT_EQ(static_cast<uint32_t>(isr), 0x004F0000u) << "masked to the field's width, then normalised";
}

} // namespace
