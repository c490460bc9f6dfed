// fontconfig is opened at run time (dlopen) rather than linked: the platform
// part is linked by the sound and update parts too, which must never bring a
// font library in, and a system without fontconfig simply has no Japanese font.
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <string_view>
#include <type_traits>

#include "platform/fonts.h"

namespace platform {

namespace {

struct Fontconfig {
    void* library = nullptr;
    decltype(&FcInitLoadConfigAndFonts) init_load = nullptr;
    decltype(&FcPatternCreate) pattern_create = nullptr;
    decltype(&FcPatternAddString) add_string = nullptr;
    decltype(&FcPatternAddInteger) add_integer = nullptr;
    decltype(&FcConfigSubstitute) substitute = nullptr;
    decltype(&FcDefaultSubstitute) default_substitute = nullptr;
    decltype(&FcFontMatch) font_match = nullptr;
    decltype(&FcPatternGetString) get_string = nullptr;
    decltype(&FcPatternGetInteger) get_integer = nullptr;
    decltype(&FcPatternDestroy) pattern_destroy = nullptr;
    decltype(&FcConfigDestroy) config_destroy = nullptr;

    bool load() {
        library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library) return false;
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library, name));
            return fn != nullptr;
        };
        return get(init_load, "FcInitLoadConfigAndFonts") && get(pattern_create, "FcPatternCreate") &&
               get(add_string, "FcPatternAddString") && get(add_integer, "FcPatternAddInteger") &&
               get(substitute, "FcConfigSubstitute") && get(default_substitute, "FcDefaultSubstitute") &&
               get(font_match, "FcFontMatch") && get(get_string, "FcPatternGetString") &&
               get(get_integer, "FcPatternGetInteger") && get(pattern_destroy, "FcPatternDestroy") &&
               get(config_destroy, "FcConfigDestroy");
    }
};

// Loaded once and kept: fontconfig holds process-wide caches, which must not
// be unmapped under it.
const Fontconfig* fontconfig() {
    static const Fontconfig* loaded = [] {
        auto* fc = new Fontconfig;
        if (!fc->load()) {
            delete fc;
            return static_cast<Fontconfig*>(nullptr);
        }
        return fc;
    }();
    return loaded;
}

}  // namespace

std::optional<FontFile> japanese_font_file() {
    static constexpr std::string_view kFamily = "Noto Sans CJK JP";
    const Fontconfig* loaded = fontconfig();
    if (!loaded) return std::nullopt;
    const Fontconfig& fc = *loaded;
    FcConfig* config = fc.init_load();
    if (!config) return std::nullopt;
    std::optional<FontFile> found;
    FcPattern* pattern = fc.pattern_create();
    fc.add_string(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kFamily.data()));
    fc.add_string(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    fc.add_integer(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    fc.substitute(config, pattern, FcMatchPattern);
    fc.default_substitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = fc.font_match(config, pattern, &result)) {
        // fontconfig always answers with some font; take it only when it is the family asked for.
        bool family_ok = false;
        FcChar8* family = nullptr;
        for (int i = 0; fc.get_string(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
            if (std::string_view(reinterpret_cast<const char*>(family)) == kFamily) family_ok = true;
        }
        FcChar8* file = nullptr;
        int index = 0;
        if (family_ok && fc.get_string(match, FC_FILE, 0, &file) == FcResultMatch) {
            if (fc.get_integer(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
            found = FontFile{std::filesystem::path(reinterpret_cast<const char*>(file)), index};
        }
        fc.pattern_destroy(match);
    }
    fc.pattern_destroy(pattern);
    fc.config_destroy(config);
    return found;
}

}  // namespace platform
