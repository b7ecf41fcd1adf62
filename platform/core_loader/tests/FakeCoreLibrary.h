// A stand-in for the core-model library: the test steers what its entry
// points and its factory answer and counts what the loader does with them.
#pragma once

#include <string>

struct FakeCoreControl
{
    int major = 11;
    int minor = 6;
    int build = 36;
    // makeCpuFactory's result, and whether it hands out no factory anyway.
    int makeResult = 0;
    bool makeNullFactory = false;
    std::string makeError;
    std::string lastModel;
    // The groups the factory hands out; group i is the instance path "" for
    // 0 and "part<i>" after it, with i + 1 parameters.
    int groups = 2;
    int factoriesDestroyed = 0;
    int instantiateResult = 0;
    bool instantiateNull = false;
    std::string instantiateError;
};

extern "C" FakeCoreControl* fakeCoreControl();
