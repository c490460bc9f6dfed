// The "licenses" folder the build puts beside the program: every text there
// and not empty, each the very file installed on this machine. The libraries
// are found on their own road here: the shared objects this test program has
// loaded (it links the same shell library as the program, so it loads the
// same set) and the static Dear ImGui, mapped to their Debian packages through
// dpkg's file lists rather than through dpkg-query as the build does.
#include <gtest/gtest.h>
#include <link.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef TESSARYN_LICENSES_DIR

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The forms under which dpkg may have recorded a file: as given, with /usr
// taken off or put on (merged /lib and /usr/lib), and resolved.
std::vector<std::string> recorded_forms(const std::string& path) {
    std::vector<std::string> forms{path};
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (!ec) forms.push_back(real.string());
    for (size_t i = 0, n = forms.size(); i < n; ++i) {
        const std::string& f = forms[i];
        forms.push_back(f.starts_with("/usr/") ? f.substr(4) : "/usr" + f);
    }
    return forms;
}

// The package of each of `paths` (absent when none lists it).
std::map<std::string, std::string> owning_packages(const std::vector<std::string>& paths) {
    std::map<std::string, std::string> wanted;  // form -> original path
    for (const std::string& p : paths)
        for (const std::string& form : recorded_forms(p)) wanted.emplace(form, p);
    std::map<std::string, std::string> owners;
    for (const fs::directory_entry& e : fs::directory_iterator("/var/lib/dpkg/info")) {
        const std::string name = e.path().filename().string();
        if (!name.ends_with(".list")) continue;
        std::string package = name.substr(0, name.size() - 5);
        if (size_t colon = package.find(':'); colon != std::string::npos) package.resize(colon);
        std::ifstream in(e.path());
        std::string line;
        while (std::getline(in, line)) {
            auto it = wanted.find(line);
            if (it != wanted.end()) owners.emplace(it->second, package);
        }
    }
    return owners;
}

int collect_object(dl_phdr_info* info, size_t, void* data) {
    auto* out = static_cast<std::vector<std::string>*>(data);
    if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/') out->push_back(info->dlpi_name);
    return 0;
}

// A licence text copied from `installed`: there, not empty, byte for byte.
void expect_copied(const fs::path& copy, const fs::path& installed) {
    ASSERT_TRUE(fs::is_regular_file(copy)) << copy;
    const std::string text = read_file(copy);
    EXPECT_FALSE(text.empty()) << copy;
    EXPECT_EQ(text, read_file(installed)) << copy << " is not " << installed;
}

const fs::path kFolder = TESSARYN_LICENSES_DIR;
// Taken before any test runs: later tests may load more (the test engine).
const std::vector<std::string> kLoadedAtStart = [] {
    std::vector<std::string> loaded;
    dl_iterate_phdr(collect_object, &loaded);
    return loaded;
}();

TEST(Licences, FontsFromTheirPackages) {
    const fs::path fonts = fs::path(TESSARYN_SOURCE_DIR) / "node_modules" / "@expo-google-fonts";
    for (const char* font : {"barlow-semi-condensed", "jetbrains-mono", "unbounded"})
        expect_copied(kFolder / (std::string(font) + ".txt"), fonts / font / "LICENSE_FONT");
}

TEST(Licences, DictionaryAndDearImgui) {
    const std::string imgui = TESSARYN_IMGUI_LIB;
    const std::string dictionary = TESSARYN_DICTIONARY;
    const auto owners = owning_packages({imgui, dictionary});
    ASSERT_TRUE(owners.contains(imgui)) << imgui;
    ASSERT_TRUE(owners.contains(dictionary)) << dictionary;
    expect_copied(kFolder / "dear-imgui.txt", fs::path("/usr/share/doc") / owners.at(imgui) / "copyright");
    expect_copied(kFolder / "pronunciation-dictionary.txt",
                  fs::path("/usr/share/doc") / owners.at(dictionary) / "copyright");
    // Each is the licence it claims to be.
    EXPECT_NE(read_file(kFolder / "dear-imgui.txt").find("imgui"), std::string::npos);
    EXPECT_NE(read_file(kFolder / "pronunciation-dictionary.txt").find("Carnegie Mellon"), std::string::npos);
}

TEST(Licences, EveryLoadedLibrary) {
    const std::vector<std::string>& loaded = kLoadedAtStart;
    ASSERT_GT(loaded.size(), 20u);  // SDL, GTK, FFmpeg, curl and what they need
    const auto owners = owning_packages(loaded);
    std::set<std::string> packages;
    for (const std::string& lib : loaded) {
        auto it = owners.find(lib);
        // Every library the program loads comes from a package, whose licence ships.
        ASSERT_NE(it, owners.end()) << lib << " belongs to no package";
        packages.insert(it->second);
    }
    for (const std::string& package : packages)
        expect_copied(kFolder / "libraries" / (package + ".txt"), fs::path("/usr/share/doc") / package / "copyright");
    // Nothing beyond the program's libraries: the static Dear ImGui is the one addition.
    const auto imgui_owner = owning_packages({TESSARYN_IMGUI_LIB});
    ASSERT_EQ(imgui_owner.size(), 1u);
    packages.insert(imgui_owner.begin()->second);
    size_t copies = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(kFolder / "libraries")) {
        ++copies;
        EXPECT_TRUE(packages.contains(e.path().stem().string())) << e.path();
    }
    EXPECT_EQ(copies, packages.size());
}

}  // namespace

#endif
