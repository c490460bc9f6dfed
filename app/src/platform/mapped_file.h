// A file's bytes mapped read-only into memory: they are read from the file
// where they are touched, and the pages can be let go between uses without
// losing the bytes (the next touch reads them again).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace platform {

class MappedFile {
public:
    // The file mapped, or none when it is missing, unreadable, empty or longer than `cap` bytes.
    static std::shared_ptr<const MappedFile> open(const std::filesystem::path& path, size_t cap);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }
    // Lets the pages read so far go from the process's memory; the bytes stay readable.
    void release_pages() const;

private:
    MappedFile(void* data, size_t size) : data_(data), size_(size) {}
    void* data_;
    size_t size_;
};

}  // namespace platform
