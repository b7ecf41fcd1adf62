// A bounded, repeatable mutation loop: every seed, then a fixed number of
// mutants made from the seeds with a fixed random seed. A target that
// crashes, hangs or breaks one of its own checks fails the test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace kq_test {

using FuzzInput = std::vector<uint8_t>;

class Mutator
{
public:
    explicit Mutator(uint32_t seed) : random(seed) {}

    FuzzInput mutate(const std::vector<FuzzInput>& seeds)
    {
        FuzzInput data = seeds[pick(seeds.size())];
        const unsigned rounds = 1 + unsigned(pick(4));
        for (unsigned i = 0; i < rounds; ++i)
            mutateOnce(data, seeds);
        return data;
    }

private:
    size_t pick(size_t bound) { return bound ? std::uniform_int_distribution<size_t>(0, bound - 1)(random) : 0; }

    void mutateOnce(FuzzInput& data, const std::vector<FuzzInput>& seeds)
    {
        static const uint8_t interesting[] = {0, 1, 0x7F, 0x80, 0xFF, 0x40, 0x10, 0x20};
        switch (pick(8)) {
        case 0:
            if (!data.empty())
                data[pick(data.size())] ^= uint8_t(1u << pick(8));
            break;
        case 1:
            if (!data.empty())
                data[pick(data.size())] = uint8_t(random());
            break;
        case 2:
            if (!data.empty())
                data[pick(data.size())] = interesting[pick(sizeof interesting)];
            break;
        case 3: // a 16-bit field nudged, as lengths and offsets are
            if (data.size() >= 2) {
                size_t at = pick(data.size() - 1);
                uint16_t value = uint16_t(data[at] << 8 | data[at + 1]) + uint16_t(int(pick(5)) - 2);
                data[at] = uint8_t(value >> 8);
                data[at + 1] = uint8_t(value);
            }
            break;
        case 4:
            data.resize(pick(data.size() + 1));
            break;
        case 5: {
            size_t at = pick(data.size() + 1);
            FuzzInput extra(1 + pick(16));
            for (uint8_t& byte : extra)
                byte = uint8_t(random());
            data.insert(data.begin() + long(at), extra.begin(), extra.end());
            break;
        }
        case 6:
            if (!data.empty()) {
                size_t at = pick(data.size());
                data.erase(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + 1 + pick(8))));
            }
            break;
        default: { // the tail of another seed spliced in
            const FuzzInput& other = seeds[pick(seeds.size())];
            size_t at = pick(data.size() + 1);
            size_t from = pick(other.size() + 1);
            data.resize(at);
            data.insert(data.end(), other.begin() + long(from), other.end());
            break;
        }
        }
    }

    std::mt19937 random;
};

inline void fuzz(const std::vector<FuzzInput>& seeds, unsigned mutants, uint32_t seed,
                 const std::function<void(const FuzzInput&)>& target)
{
    for (const FuzzInput& input : seeds)
        target(input);
    Mutator mutator(seed);
    for (unsigned i = 0; i < mutants; ++i)
        target(mutator.mutate(seeds));
}

} // namespace kq_test
