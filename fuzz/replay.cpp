// Runs saved inputs through the fuzz target without libFuzzer:
//   fuzz_replay FILE...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// Both fuzz targets define this same symbol, so a replay program links exactly one of them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "fuzz_replay: can't open %s\n", argv[i]);
            return 1;
        }
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The return value is ignored because a failed check calls std::abort, ending the replay
        // at that input with later files not run.
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // Reached only once every named file has opened and run, so argc - 1 is the true count, 0
    // without arguments.
    std::printf("replayed %d inputs\n", argc - 1);
    return 0;
}
