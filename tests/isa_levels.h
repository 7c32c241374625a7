// Tests run once per instruction-set level, each level a test of its own: a
// level this processor lacks is reported as skipped, not as passed.
#pragma once

#include "tarnwick.h"

#include <gtest/gtest.h>

#include <string>

class EveryLevel : public ::testing::TestWithParam<pm_isa> {
protected:
    void SetUp() override
    {
        if (!pm_set_isa_level(GetParam()))
            GTEST_SKIP() << "this processor lacks " << pm_isa_name(GetParam());
    }
    void TearDown() override { pm_reset_isa_level(); }
};

inline std::string level_name(const ::testing::TestParamInfo<pm_isa>& info)
{
    std::string name = pm_isa_name(info.param);
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}
