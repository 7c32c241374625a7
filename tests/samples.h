// Real Andrew Toolkit objects and documents, read in place from the sample
// folder outside the project. Where the folder is absent (a clone of the
// project alone), the tests that need it are skipped, with the reason.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

inline std::string sample_path(const std::string& name)
{
    return std::string(SAMPLES_DIR) + "/" + name;
}

#define REQUIRE_SAMPLES()                                           \
    if (!std::filesystem::is_directory(SAMPLES_DIR))                \
    GTEST_SKIP() << "no sample folder at " SAMPLES_DIR              \
                    " (configure with -DANDREW2PBM_SAMPLES_DIR=...)"
