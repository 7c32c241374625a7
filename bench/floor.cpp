// The least work any converter of a raster object must do, as a yardstick:
// read the whole input through a 64 KiB buffer, fill a raster-sized buffer
// with zeros (2 MiB-aligned, huge pages advised), and write the PBM header
// and the buffer to standard output in 1 MiB writes.
//
//   floor FILE
//
// The size is taken from the object's "bits ID WIDTH HEIGHT" line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: floor FILE\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    static char buf[64 * 1024];
    long width = 0;
    long height = 0;
    bool sized = false;
    for (;;) {
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got <= 0)
            break;
        if (!sized) {
            const char* bits = static_cast<const char*>(memmem(buf, static_cast<size_t>(got), "\nbits ", 6));
            long id;
            sized = bits != nullptr && std::sscanf(bits, " bits %ld %ld %ld", &id, &width, &height) == 3;
        }
    }
    close(fd);
    if (!sized || width < 1 || height < 1) {
        std::fprintf(stderr, "floor: no bits line\n");
        return 1;
    }
    const size_t row_bytes = static_cast<size_t>(width + 7) / 8;
    const size_t size = row_bytes * static_cast<size_t>(height);
    constexpr size_t huge = 2 * 1024 * 1024;
    const size_t whole = (size + huge - 1) / huge * huge;
    void* raster = nullptr;
    if (posix_memalign(&raster, huge, whole) != 0)
        return 1;
    madvise(raster, whole, MADV_HUGEPAGE);
    std::memset(raster, 0, size);

    char header[64];
    const int n = std::snprintf(header, sizeof header, "P4\n%ld %ld\n", width, height);
    if (write(1, header, static_cast<size_t>(n)) != n)
        return 1;
    const char* p = static_cast<const char*>(raster);
    for (size_t left = size; left > 0;) {
        const size_t chunk = left < (1u << 20) ? left : (1u << 20);
        const ssize_t put = write(1, p, chunk);
        if (put <= 0)
            return 1;
        p += put;
        left -= static_cast<size_t>(put);
    }
    return 0;
}
