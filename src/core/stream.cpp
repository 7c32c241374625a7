// The buffered input stream and the scans of formatted input.
#include "tarnwick.h"
#include "kernels.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Line feeds in [p, end): by the level's kernel, else 16 bytes at a time
// where SSE2 is there.
long count_line_feeds(const unsigned char* p, const unsigned char* end)
{
    if (const auto kernel = pm_kernels_now().count_line_feeds)
        return static_cast<long>(kernel(p, static_cast<size_t>(end - p)));
    long lines = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        // Up to 255 blocks per round, so that no byte counter overflows.
        __m128i counts = _mm_setzero_si128();
        const unsigned char* stop = end - p >= 16 * 255 ? p + 16 * 255 : p + (end - p) / 16 * 16;
        for (; p < stop; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, lf));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        lines += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    for (; p < end; ++p)
        lines += *p == '\n';
    return lines;
}

// Counts the line feeds before offset, if counting and not yet counted.
void count_to(pm_stream* s, uint64_t offset)
{
    if (!s->count_lines || offset <= s->lines_to)
        return;
    const uint64_t from = s->lines_to > s->base ? s->lines_to : s->base;
    if (offset > from)
        s->lines += count_line_feeds(s->start + (from - s->base), s->start + (offset - s->base));
    s->lines_to = offset;
}

// Every byte in a descriptor stream's buffer stands at the same place within
// a block of read_align bytes as it does in the file: a read then copies
// from the page cache to a destination of the same alignment. (On some
// processors the kernel's copy runs four times slower when the destination
// is a few bytes past the source's alignment, as it is in a buffer that
// starts 16 bytes into a page.)
constexpr size_t read_align = 64;

// Where in buf the byte at input offset sits when it is the first in hand.
unsigned char* aligned_place(const pm_stream* s, uint64_t offset)
{
    return s->buf + ((s->origin + offset) & (read_align - 1));
}

unsigned char* allocate_buffer(size_t size)
{
    return static_cast<unsigned char*>(std::aligned_alloc(read_align, size));
}

bool read_failed(pm_stream* s, int error)
{
    s->failed = true;
    s->read_errno = error;
    std::snprintf(s->message, sizeof s->message, "read error: %s", std::strerror(error));
    s->eof = true;
    return false;
}

} // namespace

bool pm_open_stream(pm_stream* stream, const char* name)
{
    int fd = 0;
    if (std::strcmp(name, "-") != 0) {
        do
            fd = open(name, O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return false;
    }
    // Room for a window however its first byte is placed.
    auto* buf = allocate_buffer(pm_read_window + read_align);
    if (buf == nullptr) {
        if (fd != 0)
            close(fd);
        errno = ENOMEM;
        return false;
    }
    *stream = pm_stream{};
    stream->pos = stream->end = stream->start = stream->buf = buf;
    stream->fd = fd;
    stream->capacity = pm_read_window + read_align;
    stream->window = pm_read_window;
    stream->keep = pm_no_keep;
    // A regular file can go back by seeking; anything else keeps its bytes.
    struct stat st {};
    const off_t here = lseek(fd, 0, SEEK_CUR);
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && here >= 0) {
        stream->seekable = true;
        stream->origin = static_cast<uint64_t>(here);
        stream->pos = stream->end = stream->start = aligned_place(stream, 0);
    }
    return true;
}

void pm_openmem(pm_stream* stream, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    *stream = pm_stream{};
    stream->pos = stream->start = bytes;
    stream->end = bytes + size;
    stream->fd = -1;
    stream->keep = pm_no_keep;
}

bool pm_close_stream(pm_stream* s)
{
    std::free(s->buf);
    s->buf = nullptr;
    s->pos = s->end = s->start = nullptr;
    const int fd = s->fd;
    s->fd = -1;
    return fd <= 0 || close(fd) == 0;
}

const char* pm_read_error(const pm_stream* s)
{
    return s->failed ? s->message : nullptr;
}

bool pm_fill(pm_stream* s)
{
    if (s->eof || s->fd < 0) {
        s->eof = true;
        return false;
    }
    // What stays: the bytes from the kept offset, if it is in hand. A file
    // keeps them only while they leave most of the buffer free (it can seek
    // back to the rest); a pipe keeps them all, growing the buffer.
    const uint64_t in_hand_end = s->base + static_cast<uint64_t>(s->end - s->start);
    uint64_t from = in_hand_end;
    if (s->keep != pm_no_keep && s->keep >= s->base && s->keep < in_hand_end) {
        const size_t kept = static_cast<size_t>(in_hand_end - s->keep);
        if (s->hold || !s->seekable || kept <= s->window / 2)
            from = s->keep;
    }
    count_to(s, from);
    // The kept bytes stay where they are while a read's worth of room is
    // left after them. Then they move to the buffer's start if they fill at
    // most half of it (the next read may then be smaller than a window),
    // else to a buffer twice as large: either way at least half the buffer
    // is read before they move again, so each byte moves a constant number
    // of times on the average, however much is kept.
    const size_t kept = static_cast<size_t>(in_hand_end - from);
    // (A descriptor stream's bytes in hand are all in buf.)
    const size_t end_at = static_cast<size_t>(s->end - s->buf);
    unsigned char* kept_at = kept == 0 ? aligned_place(s, from) : s->buf + end_at - kept;
    if (static_cast<size_t>(s->buf + s->capacity - (kept_at + kept)) < s->window) {
        if (kept <= s->capacity / 2) {
            std::memmove(aligned_place(s, from), kept_at, kept);
        } else {
            if (kept > SIZE_MAX / 2 - s->window - 2 * read_align || s->capacity > SIZE_MAX / 2)
                return read_failed(s, ENOMEM);
            const size_t capacity =
                (std::max(s->capacity * 2, kept + s->window + read_align) + read_align - 1) / read_align * read_align;
            auto* grown = allocate_buffer(capacity);
            if (grown == nullptr)
                return read_failed(s, ENOMEM);
            unsigned char* old = s->buf;
            s->buf = grown;
            s->capacity = capacity;
            std::memcpy(aligned_place(s, from), kept_at, kept);
            std::free(old);
        }
        kept_at = aligned_place(s, from);
    }
    s->start = kept_at;
    s->base = from;
    s->pos = s->end = kept_at + kept;

    unsigned char* at = kept_at + kept;
    const size_t free_after = static_cast<size_t>(s->buf + s->capacity - at);
    const size_t room = free_after < s->window ? free_after : s->window;
    ssize_t got;
    do
        got = read(s->fd, at, room);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return read_failed(s, errno);
    if (got == 0) {
        s->eof = true;
        return false;
    }
    s->end += got;
    return true;
}

void pm_keep_at(pm_stream* s, uint64_t offset)
{
    count_to(s, offset);
    s->keep_lines = s->lines;
    s->keep = offset;
    s->hold = false;
}

void pm_hold(pm_stream* s, uint64_t offset)
{
    s->keep = offset;
    s->hold = true;
}

bool pm_seek_back(pm_stream* s, uint64_t offset)
{
    if (s->failed || s->keep == pm_no_keep || offset < s->keep)
        return false;
    const uint64_t in_hand_end = s->base + static_cast<uint64_t>(s->end - s->start);
    if (offset > in_hand_end)
        return false;
    // The line feeds counted past offset are counted again.
    if (s->count_lines && s->lines_to > offset) {
        s->lines = s->keep_lines;
        s->lines_to = s->keep;
    }
    if (offset >= s->base) {
        s->pos = s->start + (offset - s->base);
        if (offset < in_hand_end)
            s->eof = false;
        return true;
    }
    if (!s->seekable)
        return false;
    errno = 0;
    if (offset > static_cast<uint64_t>(INT64_MAX) - s->origin ||
        lseek(s->fd, static_cast<off_t>(s->origin + offset), SEEK_SET) < 0)
        return read_failed(s, errno == 0 ? EINVAL : errno);
    s->start = s->pos = s->end = aligned_place(s, offset);
    s->base = offset;
    s->eof = false;
    return true;
}

void pm_count_lines(pm_stream* s)
{
    s->count_lines = true;
    s->lines = 0;
    s->lines_to = pm_tell(s);
}

long pm_line_feeds(pm_stream* s, uint64_t offset)
{
    count_to(s, offset);
    return s->lines;
}

void pm_skip_space(pm_stream* s)
{
    int c;
    do
        c = pm_getc(s);
    while (pm_is_space(c));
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

bool pm_scan_int_bytes(pm_stream* s, int* value)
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
    long long magnitude = 0;
    do {
        if (magnitude <= pm_scan_limit)
            magnitude = magnitude * 10 + (c - '0');
        c = pm_getc(s);
    } while (c >= '0' && c <= '9');
    pm_ungetc(s, c);
    *value = pm_scanned_value(negative, magnitude);
    return true;
}

bool pm_scan_word(pm_stream* s, char* word, size_t max)
{
    pm_skip_space(s);
    size_t length = 0;
    int c = pm_getc(s);
    while (length < max && c != EOF && !pm_is_space(c)) {
        word[length++] = static_cast<char>(c);
        c = pm_getc(s);
    }
    pm_ungetc(s, c);
    word[length] = '\0';
    return length > 0;
}
