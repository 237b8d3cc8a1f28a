// The preview in the real window under the virtual X server: it fills the
// space beside the form and grows with the window, fits the page or its
// width, zooms in steps with scroll bars, keeps the seal's place on the
// page through all of that, counts the pages, turns them with the wheel
// and the keys, and tells an empty window how to start.

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <memory>

#include "app/MainFrame.h"
#include "app/PdfPreviewWindow.h"
#include "infra/Config.h"
#include "signing/ApplicationSession.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/WindowTestBase.h"

namespace {

namespace fs = std::filesystem;
using namespace veloris::test::app;
using Norvik::Config;
using Norvik::Settings;
using Norvik::veloris::app::PageFit;
using Norvik::veloris::signing::ApplicationSession;

// Fixture for the preview in a real window: each test copies the three-page sample into the
// environment's folder as x.pdf and starts a session, so that settings stored through Config
// before the frame is built are the ones it reads.
class PreviewWindowTest : public WindowTestBase {
protected:
    void SetUp() override {
        if (!startToolkit()) GTEST_SKIP() << "needs a display (scripts/run-tests.sh runs under xvfb-run)";
        ASSERT_TRUE(demoCardError().empty()) << demoCardError();
        fs::copy_file(veloris::test::sourceDir() / "examples/mustervertrag.pdf", env_.dir() / "x.pdf");
        session_ = std::make_unique<ApplicationSession>("test");
    }

    // The window is closed before the session is dropped, while the session it was opened under
    // still exists.
    void TearDown() override {
        if (frame_) closeWindow();
        session_.reset();
    }

    // The window with the three-page sample open, the seal shown or not.
    MainFrame& openSample(bool visible) {
        Settings settings;
        settings.load(Config::instance());
        settings.signature.isVisible = visible;
        settings.signature.sigXMLPath = (veloris::test::sourceDir() / "examples/siegel-vorlage.xml").string();
        settings.signature.xpos = 40;
        settings.signature.ypos = 60;
        settings.window.maximized = false;
        settings.save(Config::instance());
        CommandLineRequest request;
        request.startedWithDocument = true;
        request.documentPath = (env_.dir() / "x.pdf").string();
        frame_ = new MainFrame(wxEmptyString, request);
        frame_->Show();
        // Every test starts from the same 1000 × 700 frame, so sizes compared later are relative
        // to this one.
        resize(1000, 700);
        return *frame_;
    }

    // Layout, then yielding and processing pending events, lets size events and deferred calls
    // reach the preview before the caller reads its geometry.
    void resize(int width, int height) {
        frame_->SetSize(width, height);
        frame_->Layout();
        wxYield();
        wxTheApp->ProcessPendingEvents();
    }

    PdfPreviewWindow& preview() { return *frame_->preview(); }

    AppEnvironment env_;
    std::unique_ptr<ApplicationSession> session_;
};

TEST_F(PreviewWindowTest, thePageFillsThePreviewAndGrowsWithTheWindow) {
    openSample(false);
    ASSERT_TRUE(preview().hasPage());
    // A reference to the live geometry, so values read after a resize are the new ones.
    const auto& geometry = preview().geometry();
    EXPECT_EQ(geometry.fit(), PageFit::page);
    const wxSize small = preview().GetClientSize();
    const int smallHeight = geometry.canvasHeight();
    // The whole page, touching two opposite edges of the preview.
    EXPECT_TRUE(geometry.canvasHeight() == small.y || geometry.canvasWidth() == small.x)
        << geometry.canvasWidth() << " x " << geometry.canvasHeight() << " in " << small.x << " x " << small.y;
    EXPECT_LE(geometry.canvasHeight(), small.y);

    resize(1300, 1000);
    EXPECT_GT(preview().GetClientSize().y, small.y) << "the preview takes the new space";
    EXPECT_GT(geometry.canvasHeight(), smallHeight) << "and the page grows with it";
    EXPECT_LE(geometry.canvasHeight(), preview().GetClientSize().y);
    EXPECT_EQ(control<wxStaticText>("pageCountLabel").GetLabel(), "von 3");
}

TEST_F(PreviewWindowTest, fitToWidthAtSeveralWindowWidthsAndZoomStepsWithScrollBars) {
    openSample(false);
    // A view event with no entry chosen must leave the fit unchanged. fitWidth is then called
    // directly.
    click(MainFrame::ID_VIEW);  // nothing chosen: no change
    frame_->fitWidth();
    const auto& geometry = preview().geometry();
    for (const int width : {800, 1100, 1400}) {
        SCOPED_TRACE(width);
        resize(width, 700);
        const int client = preview().GetClientSize().x;
        EXPECT_NEAR(geometry.canvasWidth(), client, 1) << "the page as wide as the preview";
        // The expected height follows the page picture's 1240 × 1754 proportions at the preview's
        // width, within one pixel of rounding.
        EXPECT_NEAR(geometry.canvasHeight(), client * 1754.0 / 1240, 1) << "the whole height, scrolled";
        // After fitWidth the list shows its second entry, index 1, at every window width.
        EXPECT_EQ(control<wxChoice>("viewChoice").GetSelection(), 1);
    }
    // The steps: "+" from the fitted view to the next step, the list follows.
    frame_->fitPage();
    const double fitted = geometry.viewPercent();
    click(MainFrame::ID_ZOOM_IN);
    EXPECT_EQ(geometry.fit(), PageFit::none);
    EXPECT_GT(geometry.viewPercent(), fitted);
    EXPECT_EQ(control<wxChoice>("viewChoice").GetStringSelection(),
              wxString::Format(wxString::FromUTF8("%d\u00a0%%"), static_cast<int>(geometry.viewPercent())));
    // At 200 % the page is larger than the window: scrolled, the page moves.
    preview().setViewPercent(200);
    EXPECT_GT(geometry.canvasWidth(), preview().GetClientSize().x);
    // A throwaway drawing target the size of the client area, since OnDraw needs a DC to pick up
    // the scroll position.
    wxBitmap picture(preview().GetClientSize());
    const auto scrolledTo = [&](int units) {
        preview().Scroll(0, units);
        wxMemoryDC probe(picture);
        preview().OnDraw(probe);  // takes the scroll position
        return geometry.originY();
    };
    // Scroll takes an absolute position, so the order in which the two sides are evaluated does
    // not matter. Ten units moving the origin up by 200 pixels means 20 pixels per unit.
    EXPECT_EQ(scrolledTo(10), scrolledTo(0) - 10 * 20);
}

TEST_F(PreviewWindowTest, theSealKeepsItsPercentPlaceThroughZoomAndResize) {
    openSample(true);
    ASSERT_TRUE(preview().showSeal());
    ASSERT_TRUE(preview().geometry().hasSeal());
    const auto percents = [&] {
        return std::array<double, 4>{preview().sealLeftPercent(), preview().sealTopPercent(),
                                     preview().sealRightPercent(), preview().sealBottomPercent()};
    };
    const std::array<double, 4> placed = percents();
    EXPECT_NEAR(placed[0], 40, 0.1);
    EXPECT_NEAR(placed[1], 60, 0.1);
    // The changes build on each other: two steps in, a smaller window, fit to width, a larger
    // window, one step out, fit to page and a last resize.
    const std::function<void()> changes[] = {
        [&] { frame_->zoomViewIn(); },  [&] { frame_->zoomViewIn(); }, [&] { resize(700, 560); },
        [&] { frame_->fitWidth(); },    [&] { resize(1400, 1000); },   [&] { frame_->zoomViewOut(); },
        [&] { frame_->fitPage(); },     [&] { resize(900, 650); }};
    int step = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE(step++);
        change();
        preview().Refresh();
        wxYield();
        // Compared exactly, not within a tolerance: no zoom or resize may let the stored place
        // drift.
        EXPECT_EQ(percents(), placed);
        // Drawn where the percentages say, on the page as it is shown.
        auto& geometry = const_cast<Norvik::veloris::app::PreviewGeometry&>(preview().geometry());
        const auto drawn = geometry.keepSealOnPage();
        EXPECT_NEAR(drawn.x - geometry.originX(), placed[0] / 100 * geometry.canvasWidth(), 1.0);
        EXPECT_NEAR(drawn.y - geometry.originY(), placed[1] / 100 * geometry.canvasHeight(), 1.0);
    }
}

TEST_F(PreviewWindowTest, pagesTurnWithTheKeysAndTheFieldStaysUsableWithoutTheSeal) {
    openSample(true);
    // SetValue alone sends no wxEVT_CHECKBOX, so the event is built and processed by hand to reach
    // the frame's handler.
    auto& visible = control<wxCheckBox>("visibleCheck");
    visible.SetValue(false);
    wxCommandEvent toggled(wxEVT_CHECKBOX, MainFrame::ID_VISIBLE);
    toggled.SetEventObject(&visible);
    visible.GetEventHandler()->ProcessEvent(toggled);
    EXPECT_FALSE(preview().showSeal());
    EXPECT_TRUE(control<wxSpinCtrl>("pageSpin").IsEnabled()) << "pages are read without a visible signature";
    EXPECT_TRUE(control<wxButton>("lastPageButton").IsEnabled());

    const auto press = [&](int key, bool ctrl = false) {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key;
        event.SetControlDown(ctrl);
        event.SetEventObject(&preview());
        preview().GetEventHandler()->ProcessEvent(event);
    };
    auto& page = control<wxSpinCtrl>("pageSpin");
    struct Case {
        int key;
        int expected;
    };
    // Fitted to the page nothing scrolls, so Page Down turns the page.
    for (const Case c : {Case{WXK_PAGEDOWN, 2}, Case{WXK_END, 3}, Case{WXK_PAGEDOWN, 3}, Case{WXK_PAGEUP, 2},
                         Case{WXK_HOME, 1}, Case{WXK_PAGEUP, 1}}) {
        SCOPED_TRACE(c.key);
        press(c.key);
        EXPECT_EQ(page.GetValue(), c.expected);
    }
    const double fitted = preview().geometry().viewPercent();
    // Ctrl with '+' zooms one step in. Two steps out then end below the fitted view.
    press('+', true);
    EXPECT_GT(preview().geometry().viewPercent(), fitted);
    press('-', true);
    press('-', true);
    EXPECT_LT(preview().geometry().viewPercent(), fitted);
    // The list holds two entries before the percentage steps. The expected selection is therefore
    // 2 plus the index of the rounded view percent in kViewSteps, found by linear search.
    EXPECT_EQ(control<wxChoice>("viewChoice").GetSelection(), 1 + 1 + [&] {
        int index = 0;
        while (Norvik::veloris::app::kViewSteps[static_cast<std::size_t>(index)] !=
               static_cast<int>(std::lround(preview().geometry().viewPercent())))
            ++index;
        return index;
    }());
}

TEST_F(PreviewWindowTest, aScrolledPageIsReadToItsEndBeforeTheWheelTurnsIt) {
    openSample(false);
    frame_->fitWidth();
    auto& page = control<wxSpinCtrl>("pageSpin");
    // The point 5, 5 is on the page. With openSample(false) no seal is shown, so the wheel scrolls
    // or turns pages rather than zooming.
    const auto wheel = [&](int rotation) {
        wxMouseEvent event(wxEVT_MOUSEWHEEL);
        event.SetEventObject(&preview());
        event.m_x = 5;
        event.m_y = 5;
        event.m_wheelRotation = rotation;
        event.m_wheelDelta = 120;
        event.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
        preview().GetEventHandler()->ProcessEvent(event);
    };
    int turns = 0;
    // Turns the wheel down until the page changes, capped at 500 turns so the loop ends even if it
    // never does.
    while (page.GetValue() == 1 && turns < 500) {
        wheel(-120);
        ++turns;
    }
    EXPECT_EQ(page.GetValue(), 2);
    EXPECT_GT(turns, 1) << "the first page scrolled before the next came";
    EXPECT_EQ(preview().GetViewStart().y, 0) << "the next page starts at its top";
    wheel(120);
    EXPECT_EQ(page.GetValue(), 1) << "at the top, turned up: the previous page";
    // Turning up from the top of page 2 lands on page 1 scrolled to its end, not to its top.
    EXPECT_GT(preview().GetViewStart().y, 0) << "met at its end";
}

TEST_F(PreviewWindowTest, anEmptyWindowSaysHowToStart) {
    // An empty request opens the window with no document, so the preview has no page.
    frame_ = new MainFrame(wxEmptyString, CommandLineRequest{});
    frame_->Show();
    wxYield();
    ASSERT_FALSE(preview().hasPage());
    const wxSize size = preview().GetClientSize();
    ASSERT_GT(size.x, 100);
    wxBitmap picture(size);
    {
        // The DC is scoped so it releases the bitmap before ConvertToImage reads it.
        wxMemoryDC dc(picture);
        preview().OnDraw(dc);
    }
    const wxImage image = picture.ConvertToImage();
    int light = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) light += image.GetRed(x, y) > 220 ? 1 : 0;
    EXPECT_GT(light, 200) << "the hint is written on the grey";
}

}  // namespace
