#pragma once

// The code generator a block is written with: Xbyak's, with labels of its
// own. A label is a number and its place an entry of a table; each jump to a
// place not yet bound leaves a note, patched once the block is written.
// Xbyak's own labels keep hash maps per generator, which cost a block's
// translation more than the encoding of its host code does.

#include <xbyak/xbyak.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelkor::isa {

class BlockEmitter : public Xbyak::CodeGenerator {
public:
    // A place in the block's code, bound once by L(). The first use gives it
    // its number: copies made after that name the same place.
    class Label {
        friend class BlockEmitter;
        mutable uint32_t id_ = 0;
    };

    BlockEmitter(size_t bytes, void* at) : Xbyak::CodeGenerator(bytes, at) {}

    // Jumps to registers and memory are Xbyak's.
    using Xbyak::CodeGenerator::jmp;

    void L(const Label& label)
    {
        size_t& place = places_[id(label)];
        if (place != kUnbound) throw Xbyak::Error(Xbyak::ERR_LABEL_IS_REDEFINED);
        place = getSize();
    }
    // Every jump is near (a 32-bit displacement), as the block's paths out
    // of line lie past its end.
    void jmp(const Label& label, LabelType = T_NEAR)
    {
        db(0xE9);
        displacementTo(label);
    }
    void jo(const Label& label, LabelType = T_NEAR) { jumpIf(0x0, label); }
    void jb(const Label& label, LabelType = T_NEAR) { jumpIf(0x2, label); }
    void jc(const Label& label, LabelType = T_NEAR) { jumpIf(0x2, label); }
    void jae(const Label& label, LabelType = T_NEAR) { jumpIf(0x3, label); }
    void je(const Label& label, LabelType = T_NEAR) { jumpIf(0x4, label); }
    void jz(const Label& label, LabelType = T_NEAR) { jumpIf(0x4, label); }
    void jne(const Label& label, LabelType = T_NEAR) { jumpIf(0x5, label); }
    void jnz(const Label& label, LabelType = T_NEAR) { jumpIf(0x5, label); }
    void jbe(const Label& label, LabelType = T_NEAR) { jumpIf(0x6, label); }
    void ja(const Label& label, LabelType = T_NEAR) { jumpIf(0x7, label); }
    void jl(const Label& label, LabelType = T_NEAR) { jumpIf(0xC, label); }
    void jge(const Label& label, LabelType = T_NEAR) { jumpIf(0xD, label); }
    void jle(const Label& label, LabelType = T_NEAR) { jumpIf(0xE, label); }
    void jg(const Label& label, LabelType = T_NEAR) { jumpIf(0xF, label); }

    // The offset of a bound label from the start of the code.
    size_t offsetOf(const Label& label) const { return places_[label.id_]; }

    // Patches the jumps to labels bound after them; an error when a label
    // jumped to was never bound.
    void resolveJumps()
    {
        for (const Jump& jump : jumps_) {
            const size_t place = places_[jump.label];
            if (place == kUnbound) throw Xbyak::Error(Xbyak::ERR_LABEL_IS_NOT_FOUND);
            rewrite(jump.at, static_cast<uint32_t>(place - (jump.at + 4)), 4);
        }
        jumps_.clear();
    }

private:
    static constexpr size_t kUnbound = ~size_t{0};
    // A jump whose displacement, at `at`, waits for its label's place.
    struct Jump {
        uint32_t label;
        size_t at;
    };

    uint32_t id(const Label& label)
    {
        if (!label.id_) {
            label.id_ = static_cast<uint32_t>(places_.size());
            places_.push_back(kUnbound);
        }
        return label.id_;
    }
    void jumpIf(uint8_t condition, const Label& label)
    {
        db(0x0F);
        db(0x80 | condition);
        displacementTo(label);
    }
    void displacementTo(const Label& label)
    {
        const uint32_t target = id(label);
        const size_t at = getSize();
        const size_t place = places_[target];
        if (place == kUnbound) jumps_.push_back(Jump{target, at});
        dd(place == kUnbound ? 0 : static_cast<uint32_t>(place - (at + 4)));
    }

    // Entry 0 stands for no label.
    std::vector<size_t> places_{kUnbound};
    std::vector<Jump> jumps_;
};

} // namespace pelkor::isa
