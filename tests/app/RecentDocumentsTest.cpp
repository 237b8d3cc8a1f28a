// The Datei menu's recent documents and the file fields, on the real
// toolkit: opened documents are offered newest first and open again from
// the menu, one that has gone since leaves the list; the fields keep the
// file name in view with the whole path as tooltip.

#include <wx/menu.h>

#include "tests/app/SigningWindowFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace veloris::test::app;

class RecentDocumentsTest : public SigningFromWindowTest {
public:
    std::vector<std::string> recentLabels() {
        wxMenuItem* first = frame_->GetMenuBar()->FindItem(MainFrame::ID_RECENT_FIRST);
        std::vector<std::string> labels;
        if (!first || !first->GetMenu()) return labels;
        for (wxMenuItem* item : first->GetMenu()->GetMenuItems()) labels.push_back(item->GetItemLabel().utf8_string());
        return labels;
    }

    void chooseRecent(int index) {
        wxCommandEvent event(wxEVT_MENU, MainFrame::ID_RECENT_FIRST + index);
        frame_->GetEventHandler()->ProcessEvent(event);
    }
};

TEST_F(RecentDocumentsTest, openedDocumentsAreOfferedNewestFirstAndOpenAgain) {
    const fs::path second = env_.dir() / "Zweites & letztes.pdf";
    fs::copy_file(document(), second);
    DialogAnswers answers;
    openWindow(document());
    ASSERT_TRUE(frame_->openDocument(wxString::FromUTF8(second.string().c_str())));
    EXPECT_EQ(recentLabels(), (std::vector<std::string>{"&1 Zweites && letztes.pdf", "&2 x.pdf"}));

    // The field shows the end of the path; the tooltip holds all of it.
    auto& field = control<wxTextCtrl>("documentField");
    EXPECT_EQ(field.GetToolTipText().utf8_string(), second.string());
    EXPECT_EQ(field.GetInsertionPoint(), field.GetLastPosition());
    EXPECT_EQ(control<wxTextCtrl>("targetField").GetToolTipText().utf8_string(),
              (env_.dir() / "Zweites & letztes-signed.pdf").string());

    chooseRecent(1);
    EXPECT_EQ(field.GetValue().utf8_string(), document().string());
    EXPECT_EQ(recentLabels(), (std::vector<std::string>{"&1 x.pdf", "&2 Zweites && letztes.pdf"}));

    // A document deleted since: the window says so, the list forgets it.
    fs::remove(second);
    chooseRecent(1);
    EXPECT_EQ(answers.shown.size(), 1u) << answers.all();
    EXPECT_EQ(frame_->settings().recentDocuments, std::vector<std::string>{document().string()});
    closeWindow();
    EXPECT_NE(veloris::test::readText(env_.settingsFile()).find("File1 = string:" + document().string() + "\n"),
              std::string::npos);
}

}  // namespace
