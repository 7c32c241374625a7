// The buffered input stream and the scans of formatted input.
#include "tarnwick.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes asked of the system per read: large enough that system calls cost
// little (a 100 MB input reads 1.4 ms faster than with 64 KiB), small
// enough to stay in the cache (512 KiB is slower again).
constexpr size_t read_buffer_size = 128 * 1024;

// The unit of memory for a whole input, and the first a pipe gets: one huge
// page.
constexpr size_t whole_input_start = 2 * 1024 * 1024;

bool is_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int open_input(const char* name)
{
    int fd = 0;
    if (std::strcmp(name, "-") != 0) {
        do
            fd = open(name, O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            pm_syserror("can't open", name);
    }
    return fd;
}

} // namespace

pm_stream* pm_openr(const char* name)
{
    const int fd = open_input(name);
    auto* stream = static_cast<pm_stream*>(std::malloc(sizeof(pm_stream)));
    auto* buf = static_cast<unsigned char*>(std::malloc(read_buffer_size));
    if (stream == nullptr || buf == nullptr)
        pm_error("out of memory");
    *stream = pm_stream{buf, buf, false, fd, buf};
    return stream;
}

void pm_openmem(pm_stream* stream, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    *stream = pm_stream{bytes, bytes + size, false, -1, nullptr};
}

bool pm_fill(pm_stream* s)
{
    if (s->eof || s->fd < 0) {
        s->eof = true;
        return false;
    }
    ssize_t got;
    do
        got = read(s->fd, s->buf, read_buffer_size);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        pm_syserror("read error", nullptr);
    if (got == 0) {
        s->eof = true;
        return false;
    }
    s->pos = s->buf;
    s->end = s->buf + got;
    return true;
}

void pm_close(pm_stream* s)
{
    if (s->fd >= 0 && close(s->fd) != 0)
        pm_syserror("read error", nullptr);
    std::free(s->buf);
    std::free(s);
}

void pm_skip_space(pm_stream* s)
{
    int c;
    do
        c = pm_getc(s);
    while (is_space(c));
    pm_ungetc(s, c);
}

bool pm_match(pm_stream* s, const char* text)
{
    for (; *text != '\0'; ++text) {
        int c = pm_getc(s);
        if (c != static_cast<unsigned char>(*text)) {
            pm_ungetc(s, c);
            return false;
        }
    }
    return true;
}

bool pm_scan_int(pm_stream* s, int* value)
{
    pm_skip_space(s);
    int c = pm_getc(s);
    bool negative = c == '-';
    if (c == '-' || c == '+')
        c = pm_getc(s);
    if (c < '0' || c > '9') {
        pm_ungetc(s, c);
        return false;
    }
    // Accumulate in long long, held just past the int range so it cannot
    // overflow however many digits follow.
    constexpr long long limit = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    do {
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (c - '0');
        c = pm_getc(s);
    } while (c >= '0' && c <= '9');
    pm_ungetc(s, c);
    if (magnitude > limit)
        magnitude = limit;
    long long signed_value = negative ? -magnitude : magnitude;
    if (signed_value > INT_MAX)
        signed_value = INT_MAX;
    *value = static_cast<int>(signed_value);
    return true;
}

bool pm_scan_word(pm_stream* s, char* word, size_t max)
{
    pm_skip_space(s);
    size_t length = 0;
    int c = pm_getc(s);
    while (length < max && c != EOF && !is_space(c)) {
        word[length++] = static_cast<char>(c);
        c = pm_getc(s);
    }
    pm_ungetc(s, c);
    word[length] = '\0';
    return length > 0;
}

void pm_readwhole(const char* name, const unsigned char** data, size_t* size)
{
    const int fd = open_input(name);
    struct stat st {};
    if (fstat(fd, &st) != 0)
        pm_syserror("read error", nullptr);

    // Read to the end into memory of our own, backed by huge pages where the
    // system offers them (faster to work through than the file's own pages
    // mapped, and a document of 100 MB would otherwise take 25,000 faults).
    // A file's memory is sized from the file, a pipe's doubled in place as
    // it fills: the pages move, the bytes are not copied.
    size_t capacity = whole_input_start;
    if (S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<uint64_t>(st.st_size) < SIZE_MAX / 2)
        capacity = (static_cast<size_t>(st.st_size) / whole_input_start + 1) * whole_input_start;
    size_t used = 0;
    void* map = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        pm_error("out of memory");
#ifdef MADV_HUGEPAGE
    madvise(map, capacity, MADV_HUGEPAGE);  // a hint: failure changes nothing
#endif
    auto* buf = static_cast<unsigned char*>(map);
    for (;;) {
        if (used == capacity) {
            if (capacity > SIZE_MAX / 2)
                pm_error("out of memory");
            map = mremap(buf, capacity, 2 * capacity, MREMAP_MAYMOVE);
            if (map == MAP_FAILED)
                pm_error("out of memory");
            buf = static_cast<unsigned char*>(map);
            capacity *= 2;
#ifdef MADV_HUGEPAGE
            madvise(buf, capacity, MADV_HUGEPAGE);
#endif
        }
        ssize_t got;
        do
            got = read(fd, buf + used, capacity - used);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            pm_syserror("read error", nullptr);
        if (got == 0)
            break;
        used += static_cast<size_t>(got);
    }
    if (fd != 0 && close(fd) != 0)
        pm_syserror("read error", nullptr);
    *data = buf;
    *size = used;
}
