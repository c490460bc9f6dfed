/*
 * Exercises the voice library against real files: saving, scanning, renaming, duplicating,
 * installing, exporting and deleting voices, plus the name functions that need no disk. Each
 * fixture test works under its own temporary root, which SetUp makes the library's home through
 * APPDATA before the folder is asked for. Voices are saved through the library or written straight
 * into its folder, and the tests then compare what a scan reports with what lies on disk. The two
 * can differ, because a voice's name is stored inside the file while the file name only starts out
 * from it.
 */
#include "voices/voice_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace voice_library;

namespace {

class VoiceLibraryTest : public ::testing::Test {
protected:
    // mkdtemp fills in the X's in place, so the template has to be a writable array. The appdata
    // folder is named here but not created; the test of a missing folder depends on that.
    void SetUp() override {
        char tmpl[] = "/tmp/tessaryn-voices-XXXXXX";
        root_ = fs::path(mkdtemp(tmpl));
        setenv("APPDATA", (root_ / "appdata").c_str(), 1);
    }
    // The error_code overload keeps a failed cleanup from throwing out of the test.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The name goes inside the file, whatever path it is saved to, so a test can give a file one
    // name and its voice another.
    static VoiceFile voice_named(std::string name, std::string description = "") {
        VoiceProfile p = VoiceProfile::default_profile();
        p.name = std::move(name);
        return VoiceFile::create(p, std::nullopt, "", std::move(description));
    }
    fs::path folder() { return *voices_folder(); }
    // Keeps the order of the scan, so comparing with a list also checks how the library sorts.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const LibraryVoice& v : scan_voice_library(folder())) out.push_back(v.name);
        return out;
    }
    // Directory order is unspecified, hence the sort. It goes by bytes: a space comes before a
    // dot, so "Warm (2).tessarynvoice" precedes "Warm.tessarynvoice". A missing folder sets ec and
    // gives an empty list.
    std::vector<std::string> files() {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder(), ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path root_;
};

// Characters that cannot stand in a file name become underscores, and a name with nothing left
// becomes "voice". The end is not trimmed repeatedly: "warm .. " loses its last space and then its
// dots, but keeps the space before them. CON and NUL are reserved on Windows in any case, while
// "Console" merely begins like one.
TEST(VoiceLibraryNames, FileStems) {
    struct Case {
        const char* name;
        const char* stem;
    };
    const Case cases[] = {
        {"Mika", "Mika"}, {"a/b", "a_b"},     {"...", "voice"},       {"   ", "voice"},
        {"", "voice"},    {"a: b?", "a_ b_"}, {"warm .. ", "warm "},  {"x .", "x "},
        {"CON", "CON_"},  {"nul", "nul_"},    {"Console", "Console"},
    };
    for (const Case& c : cases) EXPECT_EQ(voice_file_stem(c.name), c.stem) << c.name;
    EXPECT_TRUE(same_voice_name("Mika", "mIKA"));
    EXPECT_FALSE(same_voice_name("Mika", "Mika "));
    EXPECT_FALSE(same_voice_name("\xC3\x89va", "\xC3\xA9va"));  // only ASCII letters fold
}

TEST_F(VoiceLibraryTest, EmptyOrMissingFolderListsNothingAndCreatesNothing) {
    EXPECT_TRUE(scan_voice_library(folder()).empty());
    EXPECT_FALSE(fs::exists(folder()));
    auto bad = install_voice_file(root_ / "missing.tessarynvoice");
    ASSERT_FALSE(bad);
    EXPECT_FALSE(fs::exists(folder()));  // a broken file makes no folder
}

// Blanks around the name are dropped, and the given name replaces the "x" or "y" of the profile.
// The second save finds "mika" by ignoring case and writes to the same path, so the file stays
// mika.tessarynvoice while the name inside becomes "Mika".
TEST_F(VoiceLibraryTest, SavingReplacesTheVoiceOfTheSameNameInAnyCase) {
    auto first = save_new_voice(voice_named("x"), "  mika ");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->filename(), "mika.tessarynvoice");
    auto second = save_new_voice(voice_named("y"), "Mika");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(names(), (std::vector<std::string>{"Mika"}));
    EXPECT_FALSE(save_new_voice(voice_named("z"), "  "));
    EXPECT_EQ(save_new_voice(voice_named("z"), " ").error(), "give the voice a name");
}

// No voice is called "Mika" yet, but its file name is held by a voice of another name. That file
// must survive, so the new one is numbered from 2.
TEST_F(VoiceLibraryTest, ANewNameTakesTheNextFreeFileName) {
    fs::create_directories(folder());
    ASSERT_TRUE(voice_named("Someone else").save(folder() / "Mika.tessarynvoice"));
    auto written = save_new_voice(voice_named("q"), "Mika");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->filename(), "Mika (2).tessarynvoice");
    EXPECT_EQ(names(), (std::vector<std::string>{"Mika", "Someone else"}));
}

// Plain byte order would put "Zed" before "beta". The extension counts in any case, and neither
// the broken file nor the text file stops the scan.
TEST_F(VoiceLibraryTest, ScanSortsByLowerCaseAndSkipsBrokenFiles) {
    fs::create_directories(folder());
    ASSERT_TRUE(voice_named("beta").save(folder() / "b.tessarynvoice"));
    ASSERT_TRUE(voice_named("Alpha").save(folder() / "a.TESSARYNVOICE"));
    ASSERT_TRUE(voice_named("").save(folder() / "Zed.tessarynvoice"));  // blank name: the stem
    std::ofstream(folder() / "broken.tessarynvoice") << "{ not json";
    std::ofstream(folder() / "notes.txt") << "hello";
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "beta", "Zed"}));
}

TEST_F(VoiceLibraryTest, RenameRules) {
    auto mika = save_new_voice(voice_named(""), "Mika");
    ASSERT_TRUE(save_new_voice(voice_named(""), "Other"));
    // The pointer v leads into this vector, so it is good only until voices is assigned again;
    // after the later scan the voice is looked up afresh.
    auto voices = scan_voice_library(folder());
    const LibraryVoice* v = find_voice_by_path(voices, *mika);
    ASSERT_NE(v, nullptr);

    // Another voice's name, in other capitals: refused, and nothing changes.
    auto taken = rename_voice(*v, "OTHER");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "a voice called \"OTHER\" already exists");
    // Its own name in other capitals: rewritten in place.
    ASSERT_TRUE(rename_voice(*v, " mika "));
    // Only the name inside has changed: the file keeps its capital M while the scan now reads
    // "mika".
    EXPECT_EQ(files(), (std::vector<std::string>{"Mika.tessarynvoice", "Other.tessarynvoice"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"mika", "Other"}));
    // A new name moves the file.
    voices = scan_voice_library(folder());
    ASSERT_TRUE(rename_voice(*find_voice_by_name(voices, "mika"), "Rin"));
    EXPECT_EQ(files(), (std::vector<std::string>{"Other.tessarynvoice", "Rin.tessarynvoice"}));
}

TEST_F(VoiceLibraryTest, DuplicateCountsCopies) {
    ASSERT_TRUE(save_new_voice(voice_named(""), "Mika"));
    auto voices = scan_voice_library(folder());
    auto one = duplicate_voice(voices[0]);
    // The list is now out of date and still holds only "Mika", yet the copy made a moment ago must
    // be counted.
    auto two = duplicate_voice(voices[0]);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(*one, "Mika copy");
    EXPECT_EQ(*two, "Mika copy 2");
    EXPECT_EQ(names(), (std::vector<std::string>{"Mika", "Mika copy", "Mika copy 2"}));
    voices = scan_voice_library(folder());
    // In the sorted scan, index 1 is "Mika copy". Deleting does not touch the list, so the same
    // entry can be tried again below.
    ASSERT_TRUE(delete_voice_file(voices[1]));
    EXPECT_EQ(names(), (std::vector<std::string>{"Mika", "Mika copy 2"}));
    EXPECT_FALSE(delete_voice_file(voices[1]));  // already gone
}

// The copy takes the file name of its source, "Warm", while the returned name, "Warm male", comes
// from inside the file.
TEST_F(VoiceLibraryTest, InstallingTwiceMakesOneCopyAndAnotherFileGetsANumber) {
    fs::create_directories(root_ / "shared" / "other");
    fs::path shared = root_ / "shared" / "Warm.tessarynvoice";
    ASSERT_TRUE(voice_named("Warm male", "from a friend").save(shared));
    auto name = install_voice_file(shared);
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, "Warm male");
    ASSERT_TRUE(install_voice_file(shared));
    EXPECT_EQ(files(), (std::vector<std::string>{"Warm.tessarynvoice"}));

    // Same file name but different content, so this one must not be taken for the voice already
    // installed.
    fs::path different = root_ / "shared" / "other" / "Warm.tessarynvoice";
    ASSERT_TRUE(voice_named("Warm female").save(different));
    ASSERT_TRUE(install_voice_file(different));
    EXPECT_EQ(files(), (std::vector<std::string>{"Warm (2).tessarynvoice", "Warm.tessarynvoice"}));

    // A file already in the library installs without a copy.
    ASSERT_TRUE(install_voice_file(folder() / "Warm.tessarynvoice"));
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(VoiceLibraryTest, ExportOntoItselfCopiesNothing) {
    auto saved = save_new_voice(voice_named(""), "Mika");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(export_voice_file(*saved, *saved));
    EXPECT_EQ(files(), (std::vector<std::string>{"Mika.tessarynvoice"}));
    fs::path out = root_ / "Mika-export.tessarynvoice";
    // Exporting the saved file once more and loading the result also shows that the export onto
    // itself left it readable.
    ASSERT_TRUE(export_voice_file(*saved, out));
    auto back = load_voice_file(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->profile.name, "Mika");
}

TEST_F(VoiceLibraryTest, TwoFilesOfOneNameAreBothListedAndFoundByPath) {
    fs::create_directories(folder());
    ASSERT_TRUE(voice_named("Mika").save(folder() / "a.tessarynvoice"));
    ASSERT_TRUE(voice_named("Mika").save(folder() / "b.tessarynvoice"));
    auto voices = scan_voice_library(folder());
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_NE(find_voice_by_path(voices, folder() / "b.tessarynvoice"), nullptr);
    // A path with a "." in it must lead to the same entry, so spelling alone does not decide.
    EXPECT_EQ(find_voice_by_path(voices, folder() / "." / "b.tessarynvoice"),
              find_voice_by_path(voices, folder() / "b.tessarynvoice"));
    // The path names the file to leave out, as when a voice is checked against all others. The
    // file b still holds "Mika", matched despite the blank and the small letter.
    EXPECT_TRUE(voice_name_taken(voices, " mika", folder() / "a.tessarynvoice"));  // the other one has it
    EXPECT_FALSE(voice_name_taken(voices, "Rin"));
}

}  // namespace
