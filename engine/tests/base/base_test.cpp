// The shared base: number helpers, UTF-8 handling and safe file I/O.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "base/files.h"
#include "base/numeric.h"
#include "base/text.h"

namespace {

// Each row casts one input to three types, because their limits bite at different points: 3e9
// saturates int32_t but fits int64_t, and -1.9 becomes -1 when signed but 0 as uint8_t. Fractions
// are cut toward zero, so 255.99 gives 255.
TEST(Numeric, SaturateCastTable) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int32_t i32;
        uint8_t u8;
        int64_t i64;
    };
    const Case cases[] = {
        {0.0, 0, 0, 0},
        {-0.0, 0, 0, 0},
        {1.9, 1, 1, 1},
        {-1.9, -1, 0, -1},
        {nan, 0, 0, 0},
        {inf, INT32_MAX, 255, INT64_MAX},
        {-inf, INT32_MIN, 0, INT64_MIN},
        {3e9, INT32_MAX, 255, 3000000000LL},
        {255.99, 255, 255, 255},
        {9.3e18, INT32_MAX, 255, INT64_MAX},
        {-9.3e18, INT32_MIN, 0, INT64_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numeric::saturate_cast<int32_t>(c.in), c.i32) << c.in;
        EXPECT_EQ(numeric::saturate_cast<uint8_t>(c.in), c.u8) << c.in;
        EXPECT_EQ(numeric::saturate_cast<int64_t>(c.in), c.i64) << c.in;
    }
    // This double is exactly 2^64, one above UINT64_MAX, which no double can represent. A plain
    // cast of it would be undefined behaviour.
    EXPECT_EQ(numeric::saturate_cast<uint64_t>(1.8446744073709552e19), UINT64_MAX);
    // The float literal rounds up to 2147483648, so the input is already one above INT32_MAX.
    EXPECT_EQ(numeric::saturate_cast<int32_t>(2147483647.0f), INT32_MAX);
}

TEST(Numeric, RoundingKeepsTiesApart) {
    // Halves go to the even neighbour, in both directions; halves-away rounding
    // would give 3, 1, -3 and -1 for the first four.
    const std::pair<double, double> cases[] = {{2.5, 2.0},   {0.5, 0.0},    {-2.5, -2.0}, {-0.5, -0.0}, {3.5, 4.0},
                                               {-1.5, -2.0}, {2.4999, 2.0}, {2.6, 3.0},   {-2.6, -3.0}, {1e300, 1e300}};
    // 1e300 is far outside every 64-bit integer, so rounding by way of an integer cast would fail
    // on that row.
    for (const auto& [in, out] : cases) EXPECT_EQ(numeric::round_even(in), out) << in;
    // EXPECT_EQ takes -0.0 and 0.0 as equal, so the kept sign needs a check of its own.
    EXPECT_TRUE(std::signbit(numeric::round_even(-0.5)));
}

// The time is multiplied by the rate, rounded, and held between 0 and the last argument: 0.5 *
// 48000 is 24000, while 1.0 with a limit of 10 gives 10. The result can equal the limit, so it may
// point one past the last sample of a buffer that long. NaN and negative times give 0.
TEST(Numeric, SampleIndex) {
    EXPECT_EQ(numeric::sample_index(0.5, 48000, 100000), 24000u);
    EXPECT_EQ(numeric::sample_index(std::nan(""), 48000, 10), 0u);
    EXPECT_EQ(numeric::sample_index(-1.0, 48000, 10), 0u);
    EXPECT_EQ(numeric::sample_index(1.0, 48000, 10), 10u);
    EXPECT_EQ(numeric::sample_index(2.5 / 48000, 48000, 10), 2u);  // ties to even
}

TEST(Numeric, TotalOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The values stand in the expected order, so comparing indexes gives the answer for every
    // pair, and a value is never less than itself. The built-in < could not pass: it finds -0.0
    // and 0.0 equal and is false whenever a NaN takes part.
    const double values[] = {-nan, -INFINITY, -1.0, -0.0, 0.0, 1e-300, 1.0, INFINITY, nan};
    for (size_t i = 0; i < std::size(values); ++i)
        for (size_t j = 0; j < std::size(values); ++j)
            EXPECT_EQ(numeric::total_order_less(values[i], values[j]), i < j) << i << " " << j;
}

// The flag admits words: "inf" is refused without it and read with it, while "abc" is refused even
// so. Magnitude is no reason to refuse, as 1e999 gives infinity and 1e-999 gives 0. The whole text
// must be the number, so a leading space, a hex prefix or a decimal comma yields no value.
TEST(ParseDecimal, Table) {
    struct Case {
        const char* text;
        bool special;
        std::optional<double> value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"12", false, 12},         {"-1.5", false, -1.5}, {"+3", false, 3},     {"1e3", false, 1000},
        {".5", false, 0.5},        {"5.", false, 5},      {"", false, {}},      {"1e", false, {}},
        {" 1", false, {}},         {"0x10", false, {}},   {"inf", false, {}},   {"inf", true, inf},
        {"-Infinity", true, -inf}, {"1e999", false, inf}, {"1e-999", false, 0}, {"abc", true, {}},
        {"+", false, {}},          {"1,5", false, {}},
    };
    for (const auto& k : cases) EXPECT_EQ(text::parse_decimal(k.text, k.special), k.value) << k.text;
    // NaN does not equal itself, so it cannot be a row of the table above.
    EXPECT_TRUE(std::isnan(*text::parse_decimal("NaN", true)));
}

// How many replacement characters appear is part of what is checked. A cut-off but well-begun
// sequence, E3 81, becomes one. In ED A0 80 the second byte may not follow ED, so each of the
// three bytes is replaced by itself.
TEST(Text, Utf8Validation) {
    struct Case {
        std::string in;
        bool valid;
        std::string repaired;
    };
    // The literal with FF is split before "b" because b is a hex digit and would be drawn into the
    // escape.
    const Case cases[] = {
        {"abc", true, "abc"},
        {"\xE3\x81\x82", true, "\xE3\x81\x82"},
        {"\xEF\xBF\xBD", true, "\xEF\xBF\xBD"},
        {"a\xFF"
         "b",
         false,
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xE3\x81", false, "\xEF\xBF\xBD"},                              // truncated
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x9F\x8E\xB5", true, "\xF0\x9F\x8E\xB5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(text::to_valid_utf8(c.in), c.repaired) << c.in;
    }
}

// ASCII is checked eight bytes at a time: a bad byte or a character of
// several bytes at every offset of a long ASCII run, and at its ends.
TEST(Text, Utf8ValidationInsideAsciiRuns) {
    // Lengths up to 24 cover zero to three whole blocks of eight, with every remainder between
    // them.
    for (size_t length = 0; length <= 24; ++length) {
        const std::string run(length, 'k');
        EXPECT_TRUE(text::is_valid_utf8(run)) << length;
        for (size_t at = 0; at <= length; ++at) {
            const std::string bad = run.substr(0, at) + "\xFF" + run.substr(at);
            EXPECT_FALSE(text::is_valid_utf8(bad)) << length << " " << at;
            EXPECT_EQ(text::to_valid_utf8(bad), run.substr(0, at) + "\xEF\xBF\xBD" + run.substr(at));
            // The character is three bytes long, so at some offsets it crosses a block edge:
            // placed at 6, it fills bytes 6, 7 and 8.
            const std::string kana = run.substr(0, at) + "\xE3\x81\x82" + run.substr(at);
            EXPECT_TRUE(text::is_valid_utf8(kana)) << length << " " << at;
            // A lead byte cut off by the end of the text, after the run.
            EXPECT_FALSE(text::is_valid_utf8(run.substr(0, at) + "\xE3\x81")) << length << " " << at;
        }
    }
}

// Gives each test an empty folder named after it and removes the folder afterwards. SetUp also
// deletes before it creates, because several tests count the folder's entries and leftovers of an
// interrupted run would upset the count.
class FilesTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("tessaryn-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(FilesTest, AtomicSaveReplacesAndLeavesNoTemporaryFile) {
    auto path = dir / "a.json";
    ASSERT_TRUE(files::save_file_atomic(path, "old", files::NO_LOAD_CAP));
    ASSERT_TRUE(files::save_file_atomic(path, "new text", files::NO_LOAD_CAP));
    auto back = files::read_file_capped(path, 100);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, "new text");
    // The one entry is a.json; a temporary left beside it would make two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(FilesTest, FailedSaveKeepsTheOldFile) {
    auto path = dir / "sub";
    std::filesystem::create_directories(path / "x");  // renaming a file over a non-empty folder fails
    auto r = files::save_file_atomic(path, "data", files::NO_LOAD_CAP);
    EXPECT_FALSE(r);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    // The save fails at the rename, when its temporary already exists, so a count of 1 shows that
    // the failure path removes it too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    // A missing parent folder is a failure; the save does not create it.
    EXPECT_FALSE(files::save_file_atomic(dir / "missing" / "f", "x", files::NO_LOAD_CAP));
}

// The cap is the largest size accepted: 1001 bytes are read with a cap of 1001 and refused with
// 1000.
TEST_F(FilesTest, CappedReadRefusesLargerFiles) {
    auto path = dir / "big";
    ASSERT_TRUE(files::save_file_atomic(path, std::string(1001, 'x'), files::NO_LOAD_CAP));
    EXPECT_TRUE(files::read_file_capped(path, 1001));
    auto r = files::read_file_capped(path, 1000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the file is too large");
    EXPECT_FALSE(files::read_file_capped(dir / "nope", 10));
}

TEST_F(FilesTest, NothingLargerThanTheLoadCapIsSavedAndTheOldFileStays) {
    auto path = dir / "capped";
    ASSERT_TRUE(files::save_file_atomic(path, "old", 10));
    auto r = files::save_file_atomic(path, std::string(11, 'x'), 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the file would be too large to open again (more than 10 bytes)");
    // Written in pieces: refused as the piece that passes the cap arrives.
    {
        // The inner scope destroys the unfinished save before the folder's entries are counted
        // below.
        auto save = files::AtomicSave::begin(path, 10);
        ASSERT_TRUE(save) << save.error();
        ASSERT_TRUE(save->write("123456"));
        // Six bytes are already in, and these five make 11, one over the cap.
        auto w = save->write("7890a");
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error(), files::too_large_to_open_text(10));
        // Once a write has been refused the commit fails as well, so the six bytes accepted
        // earlier cannot replace the old file.
        EXPECT_FALSE(save->commit());
    }
    EXPECT_EQ(files::read_file_capped(path, 10).value_or("?"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary file left
    // Exactly the cap is saved, and opens again.
    ASSERT_TRUE(files::save_file_atomic(path, std::string(10, 'y'), 10));
    EXPECT_EQ(files::read_file_capped(path, 10).value_or("?"), std::string(10, 'y'));
    // 256 << 20 is 268435456 bytes, which the text gives in MiB, whereas the cap of 10 above was
    // given in bytes.
    EXPECT_EQ(files::too_large_to_open_text(size_t{256} << 20),
              "the file would be too large to open again (more than 256 MiB)");
}

TEST_F(FilesTest, OnlyOurTemporariesOfEndedProcessesAreRemoved) {
    // A pid above the kernel's largest (4194304) belongs to no process.
    const std::string gone = "a.json.tessaryn-999999999-0123456789abcdef.tmp";
    // This process and its parent are both running, so their temporaries must stay. The parent's
    // shows that sparing only the caller's own pid would not be enough.
    const std::string live = "a.json.tessaryn-" + std::to_string(::getpid()) + "-0123456789abcdef.tmp";
    const std::string parent = "a.json.tessaryn-" + std::to_string(::getppid()) + "-0123456789abcdef.tmp";
    // A removable name is a file name, ".tessaryn-", a process id, a dash, sixteen lowercase hex
    // digits and ".tmp". Each of these departs from that form somewhere.
    const std::string not_ours[] = {
        "a.json.tmp",
        "a.json.0123456789abcdef.tmp",                      // no process id
        "a.json.tessaryn-999999999-0123456789ABCDEF.tmp",   // not our digits
        "a.json.tessaryn-999999999-0123456789abcde.tmp",    // too few
        "a.json.tessaryn-999999999-0123456789abcdef.tmp~",  // another end
        ".tessaryn-999999999-0123456789abcdef.tmp",         // no file name before it
        "notes.txt",
    };
    auto put = [&](const std::string& name) { std::ofstream(dir / name) << "x"; };
    put(gone);
    put(live);
    put(parent);
    for (const auto& n : not_ours) put(n);
    // A link and a folder with a gone process's name are not ours to remove.
    const std::string link = "b.json.tessaryn-999999998-0123456789abcdef.tmp";
    std::filesystem::create_symlink(dir / "notes.txt", dir / link);
    const std::string folder = "c.json.tessaryn-999999997-0123456789abcdef.tmp";
    std::filesystem::create_directory(dir / folder);

    // Only the regular file with the ended process's id qualifies, hence a count of 1.
    EXPECT_EQ(files::remove_stale_temporaries(dir), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / gone));
    for (const auto& n : not_ours) EXPECT_TRUE(std::filesystem::exists(dir / n)) << n;
    // symlink_status looks at the link itself; exists() would follow it and answer for notes.txt.
    for (const auto& n : {live, parent, link, folder})
        EXPECT_TRUE(std::filesystem::symlink_status(dir / n).type() != std::filesystem::file_type::not_found) << n;
}

}  // namespace

// A thread body's report of what it caught: an allocation failure says that
// memory ran out (std::bad_alloc's own what() names no cause).
TEST(ExceptionText, NamesWhatWentWrong) {
    // Throws its argument for real, because current_exception() gives a null pointer outside a
    // handler. Taking the argument as auto keeps its concrete type, so the derived allocation
    // error and the plain int arrive as they are.
    auto text_of = [](auto thrown) {
        try {
            throw thrown;
        } catch (...) {
            return exception_text(std::current_exception());
        }
    };
    EXPECT_EQ(text_of(std::bad_alloc()), "not enough memory");
    // This type derives from std::bad_alloc and must get the same text.
    EXPECT_EQ(text_of(std::bad_array_new_length()), "not enough memory");
    EXPECT_EQ(text_of(std::runtime_error("the disk is full")), "the disk is full");
    // An int has no what() to quote, so a fixed text stands in.
    EXPECT_EQ(text_of(7), "unknown failure");
}
