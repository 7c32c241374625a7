// Real objects cut short at every length and with every byte replaced by each
// of a set of telling bytes: every variant converts to a well-formed image of
// its declared size or is rejected with one known message, never anything
// else.
#include "in_memory.h"
#include "isa_levels.h"
#include "reference.h"
#include "run_program.h"
#include "samples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const unsigned char telling_bytes[] = {'\\', '{', '|', '\n', '\r', ' ', 'z', 'Z', '/', '!',
                                       '0',  '@', 0x80, 0xFF, 0x00};

// Calls check on every truncation and every single-byte replacement.
template <typename Check>
void sweep(const std::string& original, Check check)
{
    for (size_t length = 0; length < original.size(); ++length)
        check(original.substr(0, length));
    std::string variant = original;
    for (size_t i = 0; i < original.size(); ++i) {
        for (unsigned char b : telling_bytes) {
            if (static_cast<unsigned char>(original[i]) == b)
                continue;
            variant[i] = static_cast<char>(b);
            check(variant);
        }
        variant[i] = original[i];
    }
}

TEST(Mutation, InProcessSweep)
{
    REQUIRE_SAMPLES();
    for (const char* name : {"xmas.raster", "fred.raster", "dragon.raster"}) {
        SCOPED_TRACE(name);
        const std::string original = read_file(sample_path(name));
        ASSERT_FALSE(original.empty());
        size_t converted = 0;
        size_t rejected = 0;
        sweep(original, [&](const std::string& input) {
            std::string pbm;
            std::string message;
            Outcome outcome = convert_in_memory(input.data(), input.size(), SIZE_MAX, &pbm, &message);
            if (outcome == Outcome::converted) {
                ++converted;
                ASSERT_TRUE(is_well_formed_pbm(pbm)) << input;
            } else {
                ++rejected;
                ASSERT_EQ(outcome, Outcome::rejected);
                ASSERT_TRUE(is_known_message(message)) << message;
            }
        });
        EXPECT_GT(converted, 0u);
        EXPECT_GT(rejected, 0u);
    }
}

// The converter agrees with a direct transcription through stdio's own
// scans, character reads and push-back on every variant of an object.
void expect_agreement_on_every_variant(const std::string& original)
{
    ASSERT_FALSE(original.empty());
    sweep(original, [&](const std::string& input) {
        std::string pbm, message, ref_pbm, ref_message;
        Outcome outcome = convert_in_memory(input.data(), input.size(), SIZE_MAX, &pbm, &message);
        bool ref_ok = reference_convert(input, &ref_pbm, &ref_message);
        ASSERT_EQ(outcome == Outcome::converted, ref_ok) << input << "\n" << message << " / " << ref_message;
        ASSERT_EQ(message, ref_message) << input;
        ASSERT_EQ(pbm, ref_pbm) << input;
    });
}

TEST(Mutation, AgreesWithStdioReference)
{
    REQUIRE_SAMPLES();
    for (const char* name : {"xmas.raster", "fred.raster"}) {
        SCOPED_TRACE(name);
        expect_agreement_on_every_variant(read_file(sample_path(name)));
    }
}

// Our own example holds every kind of token: it needs no sample folder.
TEST(Mutation, ExampleAgreesWithStdioReference)
{
    expect_agreement_on_every_variant(read_file(EXAMPLE_RASTER));
}

// The program agrees with the in-process conversion on every variant of the
// smallest example: same image, or same message with empty output and
// status 1.
TEST(Mutation, ProgramSweep)
{
    REQUIRE_SAMPLES();
    const std::string original = read_file(sample_path("xmas.raster"));
    ASSERT_FALSE(original.empty());
    sweep(original, [&](const std::string& input) {
        std::string pbm;
        std::string message;
        Outcome outcome = convert_in_memory(input.data(), input.size(), SIZE_MAX, &pbm, &message);
        ProgramRun run = run_program({}, input);
        if (outcome == Outcome::converted) {
            ASSERT_EQ(run.status, 0) << input;
            ASSERT_EQ(run.out, pbm);
            ASSERT_EQ(run.err, "");
        } else {
            ASSERT_EQ(run.status, 1) << input;
            ASSERT_EQ(run.out, "");
            ASSERT_EQ(run.err, "andrew2pbm: " + message + "\n");
        }
    });
}

// Only checking an object, as a listing does, agrees with reading it whole
// on every variant of real objects, at every level: the checkers vouch for a
// row only when the row decoder would take it.
class CheckingAt : public EveryLevel {};
INSTANTIATE_TEST_SUITE_P(Level, CheckingAt, ::testing::ValuesIn(pm_isa_levels), level_name);

TEST_P(CheckingAt, AgreesWithReadingEveryVariant)
{
    std::vector<std::string> names = {EXAMPLE_RASTER};
    if (std::filesystem::is_directory(SAMPLES_DIR))
        for (const char* name : {"xmas.raster", "fred.raster"})
            names.push_back(sample_path(name));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string original = read_file(name);
        ASSERT_FALSE(original.empty());
        sweep(original, [&](const std::string& input) {
            ASSERT_EQ(checking_disagrees(input.data(), input.size(), SIZE_MAX), "") << input;
        });
    }
}

} // namespace
