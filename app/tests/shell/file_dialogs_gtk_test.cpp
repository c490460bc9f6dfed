// The desktop's file chooser itself (GTK, under Xvfb): opened by the dialogs
// the App uses and answered from a GLib timeout while it runs modally, the way
// a user's click would answer it. Skipped without a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "platform/file_dialogs.h"
#include "ui/screenshot.h"

namespace fs = std::filesystem;

namespace {

// What the timeout saw of the chooser, and how it answers.
struct Answer {
    int response = GTK_RESPONSE_CANCEL;
    std::string folder;  // for an accepted save: where to save
    bool seen = false;
    std::string filter_name;
    std::string proposed_name;
    int ticks = 0;
    int seen_at = 0;
    bool finished = false;  // the source has removed itself
};

// Finds the visible chooser window and gives it the response; tries again
// until the chooser is up (at most 20 s). A save is pointed at its folder
// first and answered once the chooser shows that folder.
gboolean answer_chooser(gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    ++answer->ticks;
    GList* windows = gtk_window_list_toplevels();
    bool showing = false;
    for (GList* w = windows; w != nullptr; w = w->next) {
        if (!GTK_IS_FILE_CHOOSER_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(w->data);
        if (!answer->seen) {
            answer->seen = true;
            answer->seen_at = answer->ticks;
            if (GtkFileFilter* f = gtk_file_chooser_get_filter(chooser))
                answer->filter_name = gtk_file_filter_get_name(f);
            if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
                if (gchar* name = gtk_file_chooser_get_current_name(chooser)) {
                    answer->proposed_name = name;
                    g_free(name);
                }
                if (!answer->folder.empty()) gtk_file_chooser_set_current_folder(chooser, answer->folder.c_str());
            }
        }
        bool ready = answer->folder.empty();
        if (!ready && answer->ticks >= answer->seen_at + 2) {
            gchar* now = gtk_file_chooser_get_current_folder(chooser);
            ready = now != nullptr && answer->folder == now;
            g_free(now);
        }
        // Answered again on later ticks while the chooser stays up (it may
        // hold back an answer while it is still busy).
        if (ready) gtk_dialog_response(GTK_DIALOG(w->data), answer->response);
        showing = true;
        break;
    }
    g_list_free(windows);
    answer->finished = (answer->seen && !showing) || answer->ticks > 400;
    return answer->finished ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

TEST(NativeFileDialogs, CancellingTheRealChooserGivesNoPath) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    Answer answer;
    const guint source = g_timeout_add(50, answer_chooser, &answer);
    const auto chosen = platform::native_file_dialogs().open_file({"Tessaryn project", {"tessaryn"}});
    if (!answer.finished) g_source_remove(source);
    ASSERT_TRUE(answer.seen) << "the chooser never showed";
    EXPECT_EQ(chosen, std::nullopt);
    EXPECT_EQ(answer.filter_name, "Tessaryn project");
}

TEST(NativeFileDialogs, AnAcceptedSaveGivesTheFolderAndTheProposedName) {
    if (!ui::display_available()) GTEST_SKIP() << "no display";
    const fs::path folder = fs::temp_directory_path() / ("tessaryn-chooser-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    Answer answer;
    answer.response = GTK_RESPONSE_ACCEPT;
    answer.folder = folder.string();
    const guint source = g_timeout_add(50, answer_chooser, &answer);
    const auto chosen = platform::native_file_dialogs().save_file({"WAV audio", {"wav"}}, "my song.wav");
    if (!answer.finished) g_source_remove(source);
    ASSERT_TRUE(answer.seen) << "the chooser never showed";
    EXPECT_EQ(answer.proposed_name, "my song.wav");
    EXPECT_EQ(answer.filter_name, "WAV audio");
    EXPECT_EQ(chosen, folder / "my song.wav");
    fs::remove_all(folder);
}

}  // namespace
