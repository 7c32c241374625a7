// Micro-benchmarks: the row decoder on dense, run-heavy and mixed rows
// (input bytes per second), unpacking plus writing a row (pixels per
// second), and memcpy over the same bytes as the machine's yardstick.
#include "andrew_raster.h"
#include "rows.h"
#include "edge.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t width = 20000;
constexpr size_t row_bytes = width / 8;
constexpr int rows_per_text = 64;

// Many rows of one kind, so that one pass is far larger than a single row.
std::string make_text(const char* kind)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<unsigned char> row(row_bytes), line(row_bytes);
    std::string text;
    for (int r = 0; r < rows_per_text; ++r) {
        if (std::strcmp(kind, "dense") == 0) {
            for (unsigned char& b : row)
                b = static_cast<unsigned char>(byte(rng));
            bench::encode_dense(row, text);
        } else if (std::strcmp(kind, "runs") == 0) {
            // long runs of white and black, as on a page's margins and rules
            for (size_t i = 0; i < row_bytes; ++i)
                row[i] = (i / 97 + static_cast<size_t>(r)) % 3 == 0 ? 0xFF : 0x00;
            bench::encode_page(row, text);
        } else {
            // a line of text: strokes, runs and repeats mixed
            bench::page_row(rng, 20000 / 14 + static_cast<size_t>(r) % 30, 20000, row, line);
            bench::encode_page(row, text);
        }
    }
    return text;
}

// The instruction-set levels, as the registry lists them.
constexpr int last_level = static_cast<int>(std::size(pm_isa_levels)) - 1;

// Runs the benchmark at the level its range `arg` names, labelled with what
// and the level's name: false, the benchmark skipped, where the processor
// lacks it.
bool at_level(benchmark::State& state, int arg, const std::string& what)
{
    const pm_isa level = pm_isa_levels[state.range(arg)];
    state.SetLabel(what + pm_isa_name(level));
    if (!pm_set_isa_level(level)) {
        state.SkipWithError("not on this processor");
        return false;
    }
    return true;
}

void decode(benchmark::State& state, const char* kind)
{
    if (!at_level(state, 0, ""))
        return;
    const std::string text = make_text(kind);
    std::vector<unsigned char> raster(row_bytes);
    for (auto _ : state) {
        pm_stream in;
        pm_openmem(&in, text.data(), text.size());
        for (int r = 0; r < rows_per_text; ++r)
            if (decode_raster_row(&in, raster.data(), static_cast<int>(row_bytes)) != '|')
                state.SkipWithError("row did not decode");
        benchmark::DoNotOptimize(raster.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_DecodeDense(benchmark::State& state) { decode(state, "dense"); }
void BM_DecodeRuns(benchmark::State& state) { decode(state, "runs"); }
void BM_DecodeMixed(benchmark::State& state) { decode(state, "mixed"); }

void BM_UnpackAndWriteRow(benchmark::State& state)
{
    // Written as the program writes standard output: through a 128 KiB
    // buffer.
    FILE* sink = std::fopen("/dev/null", "wb");
    static char buffer[128 * 1024];
    std::setvbuf(sink, buffer, _IOFBF, sizeof buffer);
    std::vector<unsigned char> packed(row_bytes);
    std::mt19937 rng(3);
    for (unsigned char& b : packed)
        b = static_cast<unsigned char>(rng());
    std::vector<bit> row(width);
    for (auto _ : state) {
        pm_unpackrow(packed.data(), row.data(), width);
        pbm_writepbmrow(sink, row.data(), static_cast<int>(width), 0);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(width));
    std::fclose(sink);
}

// The rasters of the sample documents, one after another.
std::string sample_rasters()
{
    std::string all;
    for (const char* name : {"adew-overview.doc", "calcr.d", "ezscan.help", "glied-mail.d"}) {
        FILE* f = std::fopen((std::string(ANDREW2PBM_SAMPLES_DIR "/documents/") + name).c_str(), "rb");
        if (f == nullptr)
            continue;
        std::string text;
        char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, got);
        std::fclose(f);
        for (size_t at = text.find("\\begindata{raster,"); at != std::string::npos;
             at = text.find("\\begindata{raster,", at + 1)) {
            const size_t end = text.find("\\enddata{raster,", at);
            const size_t line = end == std::string::npos ? end : text.find('\n', end);
            if (line != std::string::npos)
                all.append(text, at, line + 1 - at);
        }
    }
    return all;
}

// Reading the sample documents' rasters whole (range 1) or only checking
// them, as a listing does (range 0), at a level (range 1, as for decode).
void BM_SampleRasters(benchmark::State& state)
{
    const bool whole = state.range(0) == 1;
    if (!at_level(state, 1, whole ? "read, " : "checked, "))
        return;
    const std::string text = sample_rasters();
    if (text.empty()) {
        state.SkipWithError("no samples");
        return;
    }
    for (auto _ : state) {
        pm_stream in;
        pm_openmem(&in, text.data(), text.size());
        while (in.pos != in.end) {
            int w, h;
            unsigned char* bits = nullptr;
            const char* message = whole ? parse_raster_object(&in, &w, &h, &bits)
                                        : check_raster_object(&in, &w, &h);
            std::free(bits);
            if (message != nullptr) {
                state.SkipWithError(message);
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Only the row checker, on the sample documents' raster rows: those of at
// most 32 bytes (range 0 is 0) or the wider ones (1), at a level
// (range 1). Bytes per second of rows checked.
void BM_CheckSampleRows(benchmark::State& state)
{
    const bool wide = state.range(0) == 1;
    if (!at_level(state, 1, wide ? "wide rows, " : "narrow rows, "))
        return;
    const std::string text = sample_rasters();
    struct Rows {
        size_t from;
        int n;
        size_t height;
    };
    std::vector<Rows> all;
    size_t bytes = 0;
    pm_stream in;
    for (size_t at = text.find("\\begindata{raster,"); at != std::string::npos;
         at = text.find("\\begindata{raster,", at + 1)) {
        int w, h;
        pm_openmem(&in, text.data() + at, text.size() - at);
        if (parse_raster_header(&in, &w, &h) != nullptr)
            continue;
        const Rows rows{at + static_cast<size_t>(pm_tell(&in)), (w + 7) / 8, static_cast<size_t>(h)};
        if ((rows.n > 32) == wide) {
            all.push_back(rows);
            bytes += text.find("\\enddata{raster,", rows.from) - rows.from;
        }
    }
    if (all.empty()) {
        state.SkipWithError("no samples");
        return;
    }
    size_t checked = 0;
    for (auto _ : state)
        for (const Rows& rows : all) {
            pm_openmem(&in, text.data() + rows.from, text.size() - rows.from);
            checked += check_raster_rows(&in, rows.n, rows.height);
        }
    benchmark::DoNotOptimize(checked);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// The yardstick: copying as many bytes as one pass of dense input.
void BM_Memcpy(benchmark::State& state)
{
    const std::string text = make_text("dense");
    std::string copy(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

} // namespace

BENCHMARK(BM_DecodeDense)->DenseRange(0, last_level);
BENCHMARK(BM_DecodeRuns)->DenseRange(0, last_level);
BENCHMARK(BM_DecodeMixed)->DenseRange(0, last_level);
BENCHMARK(BM_SampleRasters)->ArgsProduct({{0, 1}, benchmark::CreateDenseRange(0, last_level, 1)});
BENCHMARK(BM_CheckSampleRows)->ArgsProduct({{0, 1}, benchmark::CreateDenseRange(0, last_level, 1)});
BENCHMARK(BM_UnpackAndWriteRow);
BENCHMARK(BM_Memcpy);
BENCHMARK_MAIN();
