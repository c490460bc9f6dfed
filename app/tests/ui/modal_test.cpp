// Modals: the backdrop blocks what lies below; Escape goes to the topmost one only.
#include "ui/modal.h"

#include <gtest/gtest.h>

#include "ui/headless.h"
#include "ui/panels.h"

namespace {

// Checks which layer gets a click or an Escape when modals lie over a clickable area. The helper
// below draws one frame with the area first, then modal a, then modal b on top, and returns what
// each reported in this struct. A dismissal is only a report: the modal stays until the caller
// stops passing it as open. Tests draw a modal for at least one frame before sending it input.
struct Result {
    bool a = false, b = false, below_clicked = false;
};

Result frame(ui::HeadlessWindow& w, bool open_a, bool open_b, bool popup = false) {
    Result r;
    w.frame([&](ui::Frame& f) {
        ui::Panels panels(f);
        panels.central("below", [&](const ImRect&) {
            ui::Response below = ui::interact("below", ImRect(0, 0, 200, 200), ui::Sense::Click);
            r.below_clicked = below.clicked;
        });
        if (open_a) {
            r.a = f.modals->begin("a", f).dismissed;
            ImGui::TextUnformatted("first");
            if (popup) {
                // Opens the menu again whenever it is closed, so it is up before Escape arrives.
                if (ImGui::IsWindowAppearing() || !ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
                if (ImGui::BeginPopup("menu")) {
                    ImGui::TextUnformatted("item");
                    ImGui::EndPopup();
                }
            }
            f.modals->end();
        }
        if (open_b) {
            r.b = f.modals->begin("b", f).dismissed;
            ImGui::TextUnformatted("second");
            f.modals->end();
        }
    });
    return r;
}

}  // namespace

TEST(Modals, EscapeOnlyForTheTopmost) {
    ui::HeadlessWindow w;
    frame(w, true, true);
    w.key(SDLK_ESCAPE);
    Result r = frame(w, true, true);
    EXPECT_FALSE(r.a);
    EXPECT_TRUE(r.b);
    frame(w, true, false);  // the caller closed b
    w.key(SDLK_ESCAPE);
    r = frame(w, true, false);
    EXPECT_TRUE(r.a);
}

TEST(Modals, EscapeIsLeftToAnOpenPopup) {
    ui::HeadlessWindow w;
    frame(w, true, false, true);
    // A second frame, so that the popup is already open when the key comes.
    frame(w, true, false, true);
    w.key(SDLK_ESCAPE);
    Result r = frame(w, true, false, true);
    EXPECT_FALSE(r.a);
}

TEST(Modals, BackdropClickDismissesAndBlocksWhatIsBelow) {
    ui::HeadlessWindow w;
    frame(w, false, false);
    w.click(20, 20);
    Result r = frame(w, false, false);
    r = frame(w, false, false);
    EXPECT_TRUE(r.below_clicked);  // without a modal the click gets through

    frame(w, true, false);
    frame(w, true, false);
    // Inside the clickable area, which spans (0, 0) to (200, 200), but away from the centred
    // modal.
    w.click(20, 20);
    Result pressed = frame(w, true, false);
    Result released = frame(w, true, false);
    // Press and release fall in separate frames; the dismissal may come with either.
    EXPECT_TRUE(pressed.a || released.a);
    EXPECT_FALSE(pressed.below_clicked || released.below_clicked);
}

TEST(Modals, AClickInsideDoesNotDismiss) {
    ui::HeadlessWindow w;
    frame(w, true, false);
    frame(w, true, false);
    // The modal is centred on the 1440 x 900 window.
    w.click(720, 450);
    Result pressed = frame(w, true, false);
    Result released = frame(w, true, false);
    EXPECT_FALSE(pressed.a || released.a);
}
