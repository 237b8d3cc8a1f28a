#pragma once
// What the window tests share: the main window under test, closed as the
// user closes it, its controls found by their names, its buttons clicked
// through the window's own event handlers.

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/window.h>

#include <stdexcept>
#include <string>

#include "app/MainFrame.h"

namespace veloris::test::app {

class WindowTestBase : public ::testing::Test {
public:  // the table-driven tests reach them through a fixture reference
    // Closes the window as the user does (its close handler saves the
    // settings) and lets the toolkit destroy it.
    void closeWindow() {
        frame_->Close(true);
        frame_ = nullptr;
        wxTheApp->ProcessPendingEvents();
        wxYield();
    }

    template <typename Control>
    Control& control(const char* name) {
        auto* found = dynamic_cast<Control*>(wxWindow::FindWindowByName(name, frame_));
        if (!found) throw std::runtime_error(std::string("no control ") + name);
        return *found;
    }

    void click(int id) {
        wxWindow* button = frame_->FindWindow(id);
        ASSERT_NE(button, nullptr);
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }

    MainFrame* frame_ = nullptr;
};

}  // namespace veloris::test::app
