// A mapped file: its bytes as written, none for a missing, empty or too long
// file or a folder, and the bytes still there after its pages are let go.
#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "temp_folder.h"

namespace {

TEST(MappedFile, BytesAsWrittenAndReadableAfterTheirPagesGo) {
    platform_test::Folder dir("tessaryn-mapped-");
    std::string text;
    for (int i = 0; i < 300000; ++i) text.push_back(static_cast<char>('a' + i % 26));
    std::ofstream(dir.path / "font.ttc", std::ios::binary) << text;
    std::ofstream(dir.path / "empty.ttc", std::ios::binary).flush();

    auto mapped = platform::MappedFile::open(dir.path / "font.ttc", text.size());
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->bytes(), text);
    mapped->release_pages();
    EXPECT_EQ(mapped->bytes(), text);

    EXPECT_FALSE(platform::MappedFile::open(dir.path / "font.ttc", text.size() - 1));  // over the cap
    EXPECT_FALSE(platform::MappedFile::open(dir.path / "empty.ttc", 100));
    EXPECT_FALSE(platform::MappedFile::open(dir.path / "missing.ttc", 100));
    EXPECT_FALSE(platform::MappedFile::open(dir.path, 1u << 30));  // a folder
}

}  // namespace
