// The bit-field types of the power policy unit's registers: for each register
// type a template class that knows the register's defined and constant-one
// bits, and an accessor class with the fields the unit works on.
#pragma once

#include "platform/power/KitsNS.h"

#include <cstdint>

namespace PPUv0NS {

// The shared shape of every type: construction and assignment normalise.
template <class Self, uint32_t Defined, uint32_t Ones>
class PPURegisterType : public kq::BitField<Self, unsigned int>
{
public:
    static constexpr unsigned int definedBits = Defined;
    static constexpr unsigned int constantOnes = Ones;

    PPURegisterType(unsigned int value = 0)
        : kq::BitField<Self, unsigned int>((value & Defined) | Ones)
    {
    }
    using kq::BitField<Self, unsigned int>::operator=;
};

namespace PPU_DISR_t_tmpl_namespace {
template <class = void>
class PPU_DISR_t_tmpl : public PPURegisterType<PPU_DISR_t_tmpl<void>, 0x00FFFFFF, 0>
{
public:
    using PPURegisterType::PPURegisterType;
    using PPURegisterType::operator=;
};
class PPU_DISR_t_with_accessors : public PPU_DISR_t_tmpl<void>
{
public:
    using PPU_DISR_t_tmpl::PPU_DISR_t_tmpl;
    using PPU_DISR_t_tmpl::operator=;
};
} // namespace PPU_DISR_t_tmpl_namespace

namespace PPU_IESR_t_tmpl_namespace {
template <class = void>
class PPU_IESR_t_tmpl : public PPURegisterType<PPU_IESR_t_tmpl<void>, 0x0003FFFF, 0>
{
public:
    using PPURegisterType::PPURegisterType;
    using PPURegisterType::operator=;
};
class PPU_IESR_t_with_accessors : public PPU_IESR_t_tmpl<void>
{
public:
    using PPU_IESR_t_tmpl::PPU_IESR_t_tmpl;
    using PPU_IESR_t_tmpl::operator=;
    // Bits 13:12, the wake-request edge sensitivity: 0 none, 1 and 3 on
    // assertion, 2 on deassertion.
    unsigned int wakeEdge() const { return get<12, 2>(); }
};
} // namespace PPU_IESR_t_tmpl_namespace

namespace PPU_IMR_t_tmpl_namespace {
template <class = void>
class PPU_IMR_t_tmpl : public PPURegisterType<PPU_IMR_t_tmpl<void>, 0x010000FF, 0>
{
public:
    using PPURegisterType::PPURegisterType;
    using PPURegisterType::operator=;
};
class PPU_IMR_t_with_accessors : public PPU_IMR_t_tmpl<void>
{
public:
    using PPU_IMR_t_tmpl::PPU_IMR_t_tmpl;
    using PPU_IMR_t_tmpl::operator=;
    bool staticOffMasked() const { return get<0, 1>() != 0; }
    bool dynamicOffMasked() const { return get<24, 1>() != 0; }
};
} // namespace PPU_IMR_t_tmpl_namespace

namespace PPU_ISR_t_tmpl_namespace {
template <class = void>
class PPU_ISR_t_tmpl : public PPURegisterType<PPU_ISR_t_tmpl<void>, 0x01FF01FF, 0>
{
public:
    using PPURegisterType::PPURegisterType;
    using PPURegisterType::operator=;
};
class PPU_ISR_t_with_accessors : public PPU_ISR_t_tmpl<void>
{
public:
    using PPU_ISR_t_tmpl::PPU_ISR_t_tmpl;
    using PPU_ISR_t_tmpl::operator=;
    // Bit 0: OFF reached with dynamic transitions disabled; bit 16: OFF
    // reached with device channels; bit 22: wake event; bit 24: OFF reached
    // with dynamic transitions enabled.
    void setStaticOff(bool on) { setBit<0>(on); }
    void setChannelOff(bool on) { setBit<16>(on); }
    bool wakeEvent() const { return get<22, 1>() != 0; }
    void setWakeEvent(bool on) { setBit<22>(on); }
    void setDynamicOff(bool on) { setBit<24>(on); }
};
} // namespace PPU_ISR_t_tmpl_namespace

namespace PPU_MISR_t_tmpl_namespace {
template <class = void>
class PPU_MISR_t_tmpl : public PPURegisterType<PPU_MISR_t_tmpl<void>, 0x00000003, 0>
{
public:
    using PPURegisterType::PPURegisterType;
    using PPURegisterType::operator=;
};
class PPU_MISR_t_with_accessors : public PPU_MISR_t_tmpl<void>
{
public:
    using PPU_MISR_t_tmpl::PPU_MISR_t_tmpl;
    using PPU_MISR_t_tmpl::operator=;
};
} // namespace PPU_MISR_t_tmpl_namespace

namespace PPU_PWCR_t_tmpl_namespace {
template <class = void>
class PPU_PWCR_t_tmpl : public PPURegisterType<PPU_PWCR_t_tmpl<void>, 0x0001FFFF, 0>
{
public:
    using PPURegisterType::PPURegisterType;
    using PPURegisterType::operator=;
};
class PPU_PWCR_t_with_accessors : public PPU_PWCR_t_tmpl<void>
{
public:
    using PPU_PWCR_t_tmpl::PPU_PWCR_t_tmpl;
    using PPU_PWCR_t_tmpl::operator=;
};
} // namespace PPU_PWCR_t_tmpl_namespace

namespace PPU_PWPR_t_tmpl_namespace {
template <class = void>
class PPU_PWPR_t_tmpl : public PPURegisterType<PPU_PWPR_t_tmpl<void>, 0x00001307, 0>
{
public:
    using PPURegisterType::PPURegisterType;
    using PPURegisterType::operator=;
};
class PPU_PWPR_t_with_accessors : public PPU_PWPR_t_tmpl<void>
{
public:
    using PPU_PWPR_t_tmpl::PPU_PWPR_t_tmpl;
    using PPU_PWPR_t_tmpl::operator=;
    // Bits 2:0, the requested power mode.
    unsigned int policy() const { return get<0, 3>(); }
    void setPolicy(unsigned int mode) { set<0, 3>(mode); }
    bool dynamicEnable() const { return get<8, 1>() != 0; }
};
} // namespace PPU_PWPR_t_tmpl_namespace

namespace PPU_PWSR_t_tmpl_namespace {
template <class = void>
class PPU_PWSR_t_tmpl : public PPURegisterType<PPU_PWSR_t_tmpl<void>, 0x00001307, 0>
{
public:
    using PPURegisterType::PPURegisterType;
    using PPURegisterType::operator=;
};
class PPU_PWSR_t_with_accessors : public PPU_PWSR_t_tmpl<void>
{
public:
    using PPU_PWSR_t_tmpl::PPU_PWSR_t_tmpl;
    using PPU_PWSR_t_tmpl::operator=;
    // Bits 2:0, the current power mode.
    unsigned int mode() const { return get<0, 3>(); }
    void setMode(unsigned int mode) { set<0, 3>(mode); }
    void setDynamicStatus(bool on) { setBit<8>(on); }
};
} // namespace PPU_PWSR_t_tmpl_namespace

namespace PPU_SCSR_t_tmpl_namespace {
template <class = void>
class PPU_SCSR_t_tmpl : public PPURegisterType<PPU_SCSR_t_tmpl<void>, 0x1FFF3E0F, 0x0000C100>
{
public:
    using PPURegisterType::PPURegisterType;
    using PPURegisterType::operator=;
};
class PPU_SCSR_t_with_accessors : public PPU_SCSR_t_tmpl<void>
{
public:
    using PPU_SCSR_t_tmpl::PPU_SCSR_t_tmpl;
    using PPU_SCSR_t_tmpl::operator=;
    void setDeviceChannels(unsigned int count) { set<0, 4>(count); }
    // Bit 8 + mode: the mode is supported; bit 16 + mode: supported dynamically.
    void setStaticSupport(unsigned int mode, bool on) { setModeBit(8 + mode, on); }
    void setDynamicSupport(unsigned int mode, bool on) { setModeBit(16 + mode, on); }
    unsigned int dynamicSupport() const { return get<16, 8>(); }

private:
    void setModeBit(unsigned int bit, bool on)
    {
        *this = insertUnderMask(*this, on ? 1u << bit : 0u, 1u << bit);
    }
};
} // namespace PPU_SCSR_t_tmpl_namespace

namespace PPU_STSR_t_tmpl_namespace {
template <class = void>
class PPU_STSR_t_tmpl : public PPURegisterType<PPU_STSR_t_tmpl<void>, 0x000000FF, 0>
{
public:
    using PPURegisterType::PPURegisterType;
    using PPURegisterType::operator=;
};
class PPU_STSR_t_with_accessors : public PPU_STSR_t_tmpl<void>
{
public:
    using PPU_STSR_t_tmpl::PPU_STSR_t_tmpl;
    using PPU_STSR_t_tmpl::operator=;
};
} // namespace PPU_STSR_t_tmpl_namespace

namespace PPU_UNLK_t_tmpl_namespace {
template <class = void>
class PPU_UNLK_t_tmpl : public PPURegisterType<PPU_UNLK_t_tmpl<void>, 0x00000001, 0>
{
public:
    using PPURegisterType::PPURegisterType;
    using PPURegisterType::operator=;
};
class PPU_UNLK_t_with_accessors : public PPU_UNLK_t_tmpl<void>
{
public:
    using PPU_UNLK_t_tmpl::PPU_UNLK_t_tmpl;
    using PPU_UNLK_t_tmpl::operator=;
};
} // namespace PPU_UNLK_t_tmpl_namespace

} // namespace PPUv0NS
