// peak_memory FILE PROGRAM [ARG...]: runs PROGRAM with the standard streams
// as they are, writes its peak resident memory in KiB to FILE, and exits as
// it did (or dies of the same signal).
//
// Why a process between: a child that the test process starts itself with
// posix_spawn shares the test process's memory until it calls exec, and the
// kernel keeps that memory's peak as the child's own. Run in one process,
// the whole test binary is 120 MB by the time it measures a run that needs 2.
// A child forked from this small program starts from its few pages.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: peak_memory FILE PROGRAM [ARG...]\n", stderr);
        return 125;
    }
    const pid_t pid = fork();
    if (pid < 0)
        return 126;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            return 126;
    FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr || std::fprintf(out, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(out) != 0)
        return 126;
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        std::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}
