// The file dialogs through GTK's native chooser, which uses the desktop
// portal when there is one. GTK is started on first use; when it cannot be
// (no display), every dialog counts as cancelled.
#include <gtk/gtk.h>

#include "platform/file_dialogs.h"

namespace platform {
namespace {

// The static runs gtk_init_check once, at the first dialog. A failure is remembered as well, so
// later dialogs return none without another try.
bool gtk_ready() {
    static const bool ready = gtk_init_check(nullptr, nullptr);
    return ready;
}

// Lets GTK take the closed dialog off the screen.
void settle_events() {
    while (gtk_events_pending()) gtk_main_iteration();
}

// The chooser takes over the new filter's floating reference, so nothing is unreferenced here.
void add_filter(GtkFileChooser* chooser, const FileFilter& filter) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const std::string& ext : filter.extensions) {
        // The pattern matches the extension in any letter case.
        std::string pattern = "*.";
        // "mp3" becomes "*.[mM][pP]3": a character with two cases turns into a bracket pair,
        // others are copied. The g_ascii functions ignore the locale and leave non-ASCII bytes
        // unchanged, so UTF-8 text passes through whole.
        for (char c : ext) {
            const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
            if (lower == upper) {
                pattern += c;
            } else {
                pattern += '[';
                pattern += lower;
                pattern += upper;
                pattern += ']';
            }
        }
        gtk_file_filter_add_pattern(f, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, f);
}

// Uses up `dialog`: the reference its creator got is dropped here whether the user accepts or
// cancels, so callers must not touch it afterwards.
std::optional<std::filesystem::path> run(GtkFileChooserNative* dialog) {
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // The name is null when the choice has no local path, and an accepted dialog then still
        // gives none. The string is ours, so it is freed once copied.
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    // Destroying a native dialog hides it but does not drop our reference, hence the separate
    // unref.
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    g_object_unref(dialog);
    settle_events();
    return chosen;
}

class GtkFileDialogs final : public FileDialogs {
public:
    std::optional<std::filesystem::path> open_file(const FileFilter& filter) override {
        if (!gtk_ready()) return std::nullopt;
        GtkFileChooserNative* d =
            gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        add_filter(GTK_FILE_CHOOSER(d), filter);
        return run(d);
    }
    std::optional<std::filesystem::path> save_file(const FileFilter& filter, const std::string& proposed) override {
        if (!gtk_ready()) return std::nullopt;
        GtkFileChooserNative* d =
            gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        add_filter(GTK_FILE_CHOOSER(d), filter);
        // Sets only the text of the name field, so the file need not exist yet.
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), proposed.c_str());
        return run(d);
    }
    std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>& start) override {
        if (!gtk_ready()) return std::nullopt;
        GtkFileChooserNative* d =
            gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
        if (start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), start->c_str());
        return run(d);
    }
};

}  // namespace

FileDialogs& native_file_dialogs() {
    static GtkFileDialogs dialogs;
    return dialogs;
}

}  // namespace platform
