/*
 * Starts a program with posix_spawn, its standard streams redirected to temporary files, a pipe, a
 * full device or nothing, and returns its exit status and what it wrote. Output is collected by
 * reading the files after the child has ended, so the child never blocks on an undrained pipe. The
 * memory measurement reuses the same path with a wrapper program in front of the converter.
 * Failures of the set-up calls checked here are thrown as std::runtime_error.
 */
#include "run_program.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns an open descriptor and sets *path; the caller closes the one and removes the other.
int temp_file(const std::string& contents, std::string* path)
{
    char name[] = "/tmp/andrew2pbm-test-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    *path = name;
    if (!contents.empty() &&
        write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
        throw std::runtime_error("temp write failed");
    // The child inherits the file offset along with the descriptor, so without this rewind it
    // would start at the end and read nothing.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Feeds text into fd one byte per write, pausing so that the reader sees the
// bytes one at a time.
void feed_bytewise(int fd, const std::string& text)
{
    for (char c : text) {
        if (write(fd, &c, 1) != 1)
            break;
        usleep(20);
    }
}

} // namespace

// Args {"--list"} become: peak_memory NAME ANDREW2PBM_EXE --list.
long peak_memory_kb(const std::vector<std::string>& args, const std::string& input)
{
    char name[] = "/tmp/andrew2pbm-test-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    // Only the name is needed: peak_memory opens the file itself to write the number.
    close(fd);
    std::vector<std::string> through = {name, ANDREW2PBM_EXE};
    through.insert(through.end(), args.begin(), args.end());
    run_program(through, input, Stdin::text, Stdout::capture, PEAK_MEMORY_EXE);
    const std::string kb = read_file(name);
    std::remove(name);
    if (kb.empty())
        throw std::runtime_error("peak_memory reported nothing");
    return std::stol(kb);
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

ProgramRun run_program(const std::vector<std::string>& args, const std::string& input, Stdin in_mode,
                       Stdout out_mode, const std::string& program)
{
    // A child that exits early then makes the feeding write fail, which ends the feed, instead of
    // killing the test process.
    std::signal(SIGPIPE, SIG_IGN);
    std::string in_path, out_path, err_path;
    int in_fd = -1;
    int feed[2] = {-1, -1};
    if (in_mode == Stdin::text)
        in_fd = temp_file(input, &in_path);
    else if (in_mode == Stdin::pipe_bytewise && pipe(feed) != 0)
        throw std::runtime_error("pipe failed");
    int out_fd = temp_file("", &out_path);
    int err_fd = temp_file("", &err_path);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in_mode == Stdin::text)
        posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    else if (in_mode == Stdin::pipe_bytewise)
        posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
    else
        posix_spawn_file_actions_addclose(&actions, 0);
    if (out_mode == Stdout::capture)
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    else if (out_mode == Stdout::dev_full)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addclose(&actions, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    // The child must not keep the pipe's write end, or it would never see the end of its own
    // input. Descriptors 0 to 2 are spared because they may be the streams just set.
    for (int fd : {in_fd, out_fd, err_fd, feed[0], feed[1]})
        if (fd > 2)
            posix_spawn_file_actions_addclose(&actions, fd);
    // In a sanitized build: the program keeps its image and pixel row until
    // it exits, by design, which the leak scan at exit would report (and it
    // costs ten times the run); and a failed allocation must come back as
    // null, as it does without the sanitizer, not abort.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env_strings.emplace_back(*e);
    const char* asan = std::getenv("ASAN_OPTIONS");
    env_strings.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0:allocator_may_return_null=1");
    // Pointers are taken only once env_strings is complete, since a later push_back could move the
    // strings.
    std::vector<char*> envp;
    for (std::string& e : env_strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("posix_spawn failed");
    if (in_mode == Stdin::pipe_bytewise) {
        // With the parent's read end closed, the child is the only reader, so its exit is noticed
        // while feeding.
        close(feed[0]);
        feed_bytewise(feed[1], input);
        // This gives the child its end of input, so it must come before the wait.
        close(feed[1]);
    }

    ProgramRun run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 11 reports 139.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    for (int fd : {in_fd, out_fd, err_fd})
        if (fd >= 0)
            close(fd);
    for (const std::string& p : {in_path, out_path, err_path})
        if (!p.empty())
            unlink(p.c_str());
    return run;
}

std::string raw_pbm(int w, int h, const std::vector<std::string>& rows)
{
    std::string pbm = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (const std::string& row : rows) {
        // Each row is padded to whole bytes, leftmost pixel in the top bit: "1000000011" packs to
        // 0x80 0xC0.
        std::string packed((row.size() + 7) / 8, '\0');
        for (size_t i = 0; i < row.size(); ++i)
            if (row[i] == '1')
                packed[i / 8] = static_cast<char>(packed[i / 8] | (0x80 >> (i % 8)));
        pbm += packed;
    }
    return pbm;
}
