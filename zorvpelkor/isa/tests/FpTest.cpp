// The exact single-precision arithmetic (the path every FP instruction takes
// when the quick one cannot: other rounding modes, special operands, tiny or
// huge results) against the host's IEEE unit switched to the guest's
// rounding mode, which computes the same operations with its own flags:
// results and the exception flags, on a table of edge values and on random
// operands, in every rounding mode. The host detects underflow after
// rounding and the guest before, which differ only for results that round
// to the smallest normal value: there UFC is not compared.
#include "zorvpelkor/isa/Fp.h"
#include "zorvpelkor/isa/FpQuick.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace pelkor::isa {
namespace {

constexpr uint32_t IOC = 1, DZC = 2, OFC = 4, UFC = 8, IXC = 16;
constexpr uint32_t kDefaultNaN = 0x7FC00000;

using quick::asBits;
using quick::asFloat;

struct Result {
    uint32_t bits;
    uint32_t flags;
};

const Rounding kModes[] = {ROUND_NEAREST, ROUND_UP, ROUND_DOWN, ROUND_ZERO};

int hostMode(Rounding mode)
{
    switch (mode) {
    case ROUND_UP: return FE_UPWARD;
    case ROUND_DOWN: return FE_DOWNWARD;
    case ROUND_ZERO: return FE_TOWARDZERO;
    default: return FE_TONEAREST;
    }
}

// The operation on the host in the mode; a NaN it makes is the default NaN
// the guest makes for an invalid operation.
Result onHost(Rounding mode, const std::function<float()>& operation)
{
    std::fesetround(hostMode(mode));
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile float result = operation();
    const int raised = std::fetestexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
    const uint32_t bits = asBits(result);
    const uint32_t flags = ((raised & FE_INVALID) ? IOC : 0) | ((raised & FE_DIVBYZERO) ? DZC : 0) |
                           ((raised & FE_OVERFLOW) ? OFC : 0) | ((raised & FE_UNDERFLOW) ? UFC : 0) |
                           ((raised & FE_INEXACT) ? IXC : 0);
    return {std::isnan(asFloat(bits)) ? kDefaultNaN : bits, flags};
}

void expectSame(const Result& host, uint32_t bits, uint32_t flags, const std::string& what)
{
    EXPECT_EQ(bits, host.bits) << what;
    uint32_t compared = IOC | DZC | OFC | IXC;
    if ((host.bits & 0x7FFFFFFF) != 0x00800000) compared |= UFC;
    EXPECT_EQ(flags & compared, host.flags & compared) << what;
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

std::string describe(const char* operation, Rounding mode, std::initializer_list<uint32_t> operands)
{
    std::string text = std::string(operation) + " in mode " + std::to_string(mode) + ":";
    for (uint32_t operand : operands) text += " " + hex(operand);
    return text;
}

// Zeros, denormals, the edges of the normal range, infinities, values a
// rounding step apart, and their negations.
std::vector<uint32_t> edgeValues()
{
    const uint32_t magnitudes[] = {
        0x00000000, 0x00000001, 0x00000002, 0x007FFFFF, 0x00800000, 0x00800001, 0x00FFFFFF, 0x01000000,
        0x0C000000, 0x1F800000, 0x33800000, 0x33800001, 0x34000000, 0x3F7FFFFF, 0x3F800000, 0x3F800001,
        0x3FC00000, 0x3FFFFFFF, 0x40400000, 0x4B000000, 0x4B7FFFFF, 0x5F800000, 0x7E800000, 0x7F000000,
        0x7F7FFFFE, 0x7F7FFFFF, 0x7F800000};
    std::vector<uint32_t> values;
    for (uint32_t magnitude : magnitudes) {
        values.push_back(magnitude);
        values.push_back(magnitude | 0x80000000);
    }
    return values;
}

// Random finite values, half of them near 1 so that sums keep bits of both.
std::vector<uint32_t> randomValues(unsigned count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint32_t> values;
    while (values.size() < count) {
        uint32_t bits = random();
        if (values.size() % 2) bits = (bits & 0x807FFFFF) | ((0x7C + bits % 8) << 23);
        if ((bits & 0x7F800000) != 0x7F800000) values.push_back(bits);
    }
    return values;
}

std::vector<uint32_t> operandValues()
{
    std::vector<uint32_t> values = edgeValues();
    const std::vector<uint32_t> random = randomValues(40, 1);
    values.insert(values.end(), random.begin(), random.end());
    return values;
}

TEST(FpArithmeticTest, BinaryOperationsRoundAndFlagAsTheHostUnitDoesInEveryMode)
{
    const std::vector<uint32_t> values = operandValues();
    struct Operation {
        uint32_t op;
        const char* name;
        float (*host)(float, float);
    };
    const Operation operations[] = {
        {FP_VADD, "add", [](float x, float y) { return x + y; }},
        {FP_VSUB, "subtract", [](float x, float y) { return x - y; }},
        {FP_VMUL, "multiply", [](float x, float y) { return x * y; }},
        {FP_VDIV, "divide", [](float x, float y) { return x / y; }},
    };
    for (const Operation& operation : operations)
        for (Rounding mode : kModes)
            for (uint32_t a : values)
                for (uint32_t b : values) {
                    volatile float x = asFloat(a), y = asFloat(b);
                    const Result host = onHost(mode, [&] { return operation.host(x, y); });
                    uint32_t flags = 0;
                    const uint32_t bits = fpBinary(operation.op, a, b, mode << 22, flags);
                    expectSame(host, bits, flags, describe(operation.name, mode, {a, b}));
                }
}

TEST(FpArithmeticTest, FusedMultiplyAddRoundsOnceAsTheHostUnitDoes)
{
    std::vector<uint32_t> values = edgeValues();
    const std::vector<uint32_t> random = randomValues(12, 2);
    values.insert(values.end(), random.begin(), random.end());
    // 1 + 2^-23 plus 2^-24 - 2^-70: the double nearest to the sum lies
    // halfway between two single values, and the sum below it.
    const uint32_t halfway[3] = {0x3F800001, 0x39800001, 0x397FFFFF};
    for (Rounding mode : kModes) {
        std::vector<std::vector<uint32_t>> cases = {{halfway[0], halfway[1], halfway[2]}};
        for (uint32_t addend : values)
            for (uint32_t a : values)
                for (uint32_t b : random) cases.push_back({addend, a, b});
        for (const std::vector<uint32_t>& c : cases) {
            volatile float z = asFloat(c[0]), x = asFloat(c[1]), y = asFloat(c[2]);
            const Result host = onHost(mode, [&] { return std::fma(float(x), float(y), float(z)); });
            uint32_t flags = 0;
            const uint32_t bits = fpFused(c[0], c[1], c[2], mode << 22, flags);
            expectSame(host, bits, flags, describe("fused", mode, {c[0], c[1], c[2]}));
        }
    }
}

TEST(FpArithmeticTest, SquareRootRoundsAsTheHostUnitDoes)
{
    const std::vector<uint32_t> values = operandValues();
    for (Rounding mode : kModes)
        for (uint32_t a : values) {
            volatile float x = asFloat(a);
            const Result host = onHost(mode, [&] { return std::sqrt(float(x)); });
            uint32_t flags = 0;
            const uint32_t bits = fpSqrt(a, mode << 22, flags);
            expectSame(host, bits, flags, describe("square root", mode, {a}));
        }
}

TEST(FpArithmeticTest, IntegersConvertAsTheHostUnitConvertsThem)
{
    std::vector<uint32_t> values = {0, 1, 0x00FFFFFF, 0x01000001, 0x01000003, 0x7FFFFFBF, 0x7FFFFFC0, 0x7FFFFFFF,
                                    0x80000000, 0x80000001, 0xFFFFFF7F, 0xFFFFFFFF};
    const std::vector<uint32_t> random = randomValues(60, 3);
    values.insert(values.end(), random.begin(), random.end());
    for (Rounding mode : kModes)
        for (uint32_t a : values)
            for (bool isSigned : {false, true}) {
                volatile int32_t s = static_cast<int32_t>(a);
                volatile uint32_t u = a;
                const Result host =
                    onHost(mode, [&] { return isSigned ? static_cast<float>(s) : static_cast<float>(u); });
                uint32_t flags = 0;
                const uint32_t bits = fpFromInt(a, isSigned, mode << 22, flags);
                expectSame(host, bits, flags, describe(isSigned ? "from signed" : "from unsigned", mode, {a}));
                // Fixed point with sixteen fraction bits: the integer scaled, rounded alike.
                volatile double scaled = std::ldexp(isSigned ? double(int32_t(a)) : double(a), -16);
                const Result fixedHost = onHost(mode, [&] { return static_cast<float>(scaled); });
                flags = 0;
                const uint32_t fixed = fpFromFixed(a, 16, !isSigned, true, mode << 22, flags);
                expectSame(fixedHost, fixed, flags, describe("from fixed", mode, {a}));
            }
}

// The quick path on the host's unit: wherever it takes an operation, its
// result and flags are the exact path's, with the inexact flag clear or
// already set; and it takes every product with a zero factor, which
// firmware meets at the start of each sum.
TEST(FpQuickPathTest, MultipliesAndFusedAddsAgreeWithTheExactPathWhereTaken)
{
    const std::vector<uint32_t> values = operandValues();
    for (uint32_t fpscr : {0u, IXC}) {
        for (uint32_t a : values)
            for (uint32_t b : values) {
                uint32_t quickFlags = 0, quickBits = 0, exactFlags = 0;
                const uint32_t exactBits = fpBinary(FP_VMUL, a, b, fpscr, exactFlags);
                if (!quick::multiply(a, b, fpscr, quickBits, quickFlags)) continue;
                EXPECT_EQ(quickBits, exactBits) << describe("quick multiply", ROUND_NEAREST, {a, b});
                EXPECT_EQ(quickFlags | fpscr, exactFlags | fpscr) << describe("quick multiply", ROUND_NEAREST, {a, b});
            }
        for (uint32_t addend : values)
            for (uint32_t a : values)
                for (uint32_t b : {0x00000000u, 0x80000000u, 0x3FC00000u, 0xC0400000u}) {
                    uint32_t quickFlags = 0, quickBits = 0, exactFlags = 0;
                    const uint32_t exactBits = fpFused(addend, a, b, fpscr, exactFlags);
                    if (!quick::fused(addend, a, b, fpscr, quickBits, quickFlags)) continue;
                    EXPECT_EQ(quickBits, exactBits) << describe("quick fused", ROUND_NEAREST, {addend, a, b});
                    EXPECT_EQ(quickFlags | fpscr, exactFlags | fpscr)
                        << describe("quick fused", ROUND_NEAREST, {addend, a, b});
                }
    }
    // Zero factors with normal numbers and zeros, and every plain addend.
    struct Case {
        uint32_t addend, a, b;
    };
    const Case zeroProducts[] = {
        {0x3F800000, 0x00000000, 0x40400000}, {0x3F800000, 0x80000000, 0x40400000}, {0x00000000, 0x00000000, 0xC0400000},
        {0x80000000, 0x80000000, 0x40400000}, {0x80000000, 0x00000000, 0x40400000}, {0x00000000, 0x00000000, 0x00000000},
        {0xC1200000, 0x40400000, 0x80000000}, {0x00800000, 0x7F7FFFFF, 0x00000000},
    };
    for (const Case& c : zeroProducts)
        for (uint32_t fpscr : {0u, IXC}) {
            uint32_t quickFlags = 0, quickBits = 0, exactFlags = 0;
            EXPECT_TRUE(quick::multiply(c.a, c.b, fpscr, quickBits, quickFlags)) << describe("multiply", ROUND_NEAREST, {c.a, c.b});
            EXPECT_EQ(quickBits, fpBinary(FP_VMUL, c.a, c.b, fpscr, exactFlags));
            EXPECT_TRUE(quick::fused(c.addend, c.a, c.b, fpscr, quickBits, quickFlags))
                << describe("fused", ROUND_NEAREST, {c.addend, c.a, c.b});
            EXPECT_EQ(quickBits, fpFused(c.addend, c.a, c.b, fpscr, exactFlags));
            EXPECT_EQ(quickFlags, 0u);
        }
}

} // namespace
} // namespace pelkor::isa
