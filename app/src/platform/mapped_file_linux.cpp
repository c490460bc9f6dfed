/*
 * Maps a regular file privately and read-only, and unmaps it when the last shared owner goes.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/mapped_file.h"

namespace platform {

std::shared_ptr<const MappedFile> MappedFile::open(const std::filesystem::path& path, size_t cap) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* data = MAP_FAILED;
    size_t size = 0;
    // Length 0 is excluded because mmap() rejects it; any failed test leaves `data` at MAP_FAILED.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<size_t>(st.st_size) <= cap) {
        size = static_cast<size_t>(st.st_size);
        data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);  // the mapping keeps the file
    if (data == MAP_FAILED) return nullptr;
    // The constructor is private, so make_shared could not reach it.
    return std::shared_ptr<const MappedFile>(new MappedFile(data, size));
}

MappedFile::~MappedFile() { ::munmap(data_, size_); }

void MappedFile::release_pages() const { ::madvise(data_, size_, MADV_DONTNEED); }

}  // namespace platform
