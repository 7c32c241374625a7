// Runs the built converter as a child process and captures what it did.
#pragma once

#include <string>
#include <vector>

enum class Stdin { text, pipe_bytewise, none };
enum class Stdout { capture, dev_full, closed };

struct ProgramRun {
    int status = -1;       // exit status, or 128 + signal
    std::string out;       // standard output (empty unless captured)
    std::string err;       // standard error
};

// Runs the program with args (argv[1] onward). Standard input is the text
// (from a file, or through a pipe one byte per write), or closed.
ProgramRun run_program(const std::vector<std::string>& args, const std::string& input = "",
                       Stdin in_mode = Stdin::text, Stdout out_mode = Stdout::capture,
                       const std::string& program = ANDREW2PBM_EXE);

// The program's peak resident memory, in KiB, when run with args on input.
long peak_memory_kb(const std::vector<std::string>& args, const std::string& input);

std::string read_file(const std::string& path);

// The raw PBM a w x h image of the given rows of '0' and '1' makes.
std::string raw_pbm(int w, int h, const std::vector<std::string>& rows);
