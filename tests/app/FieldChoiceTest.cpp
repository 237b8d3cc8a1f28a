// Prepared signature fields in the window, with the real toolkit under the
// virtual X server and the demo card: the preview outlines the empty fields
// of the shown page, a click on one (or the list "Signaturfeld") makes it
// the place of the signature with the seal fixed in it, "kein Feld (neues
// Feld)" gives the seal back its place, a document with one empty field
// proposes it, and signing goes into the chosen field through the same run
// as the command line's, checked by pdfsig, mutool, openssl, qpdf and
// pikepdf's reading of the fields.

#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/spinctrl.h>

#include "app/PdfPreviewWindow.h"
#include "tests/app/SigningWindowFixture.h"
#include "tests/support/PreparedContracts.h"

namespace {

using namespace veloris::test::app;
using Norvik::veloris::app::ClientRect;
using veloris::test::formFieldsByPikepdf;
using veloris::test::readText;

class FieldChoiceTest : public SigningFromWindowTest {
public:
    void SetUp() override {
        SigningFromWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directory(contracts());
        ASSERT_EQ(veloris::test::makePreparedContracts(contracts()), "");
    }

    // The visible signature with the seal template, as a dropped template
    // switches it on.
    void showSeal(DialogAnswers& answers) {
        answers.buttons.push_back(wxID_YES);  // "Wollen sie das PDF sichtbar signieren?"
        ASSERT_TRUE(drop({(env_.dir() / "siegel.XML").string()}));
        ASSERT_TRUE(frame_->preview()->geometry().hasSeal()) << answers.all();
    }

    fs::path contracts() const { return env_.dir() / "contracts"; }
    fs::path contract(const std::string& name) const { return contracts() / (name + ".pdf"); }

    // A left click on the preview at a client point, as the toolkit delivers it.
    void clickPreview(int x, int y) {
        PdfPreviewWindow& preview = *frame_->preview();
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetPosition(wxPoint(x, y));
        down.SetEventObject(&preview);
        preview.GetEventHandler()->ProcessEvent(down);
        wxMouseEvent up(wxEVT_LEFT_UP);
        up.SetPosition(wxPoint(x, y));
        up.SetEventObject(&preview);
        preview.GetEventHandler()->ProcessEvent(up);
    }

    // The centre of the outline of the i-th outline drawn on the shown page.
    ClientRect outline(std::size_t i) {
        const auto& geometry = frame_->preview()->geometry();
        return geometry.onClient(geometry.outlines().at(i));
    }

    void chooseInList(int selection) {
        auto& list = control<wxChoice>("fieldChoice");
        list.SetSelection(selection);
        wxCommandEvent event(wxEVT_CHOICE, MainFrame::ID_FIELD);
        event.SetEventObject(&list);
        event.SetInt(selection);
        list.GetEventHandler()->ProcessEvent(event);
    }

    // Whether the seal as drawn lies within the outline (a pixel of rounding allowed).
    static bool inside(const ClientRect& seal, const ClientRect& field) {
        return seal.x >= field.x - 1 && seal.y >= field.y - 1 && seal.x + seal.width <= field.x + field.width + 1 &&
               seal.y + seal.height <= field.y + field.height + 1;
    }

    // The signed file checked as the command line's are, and the field it
    // went into as pdfsig and pikepdf name it.
    void expectSignedInto(const fs::path& signedFile, const fs::path& input, const std::string& field) {
        expectValid(signedFile);
        EXPECT_EQ(veloris::test::cli::signatureInFieldProblems(signedFile, field), "");
        // The same fields with the same rectangles; the chosen one signed.
        std::vector<std::string> expected = formFieldsByPikepdf(input);
        for (std::string& line : expected) {
            if (!line.starts_with(field + "\t")) continue;
            line.replace(line.find("\tempty\t-\t-"), 10, "\tsigned\t/ETSI.CAdES.detached\t-");
        }
        EXPECT_EQ(formFieldsByPikepdf(signedFile), expected);
    }
};

TEST_F(FieldChoiceTest, aClickOnAnOutlinedFieldPutsTheSealIntoItAndKeinFeldGivesItBack) {
    DialogAnswers answers;
    openWindow(contract("two-fields"));
    MainFrame& frame = *frame_;
    PdfPreviewWindow& preview = *frame.preview();
    showSeal(answers);

    // Two empty fields: listed after "kein Feld (neues Feld)", outlined on
    // page 1, none chosen (a document with two proposes neither).
    auto& list = control<wxChoice>("fieldChoice");
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.GetString(0).utf8_string(), "kein Feld (neues Feld)");
    EXPECT_EQ(list.GetString(2).utf8_string(), "Unterschrift Auftragnehmer (Seite 1)");
    EXPECT_EQ(list.GetSelection(), 0);
    EXPECT_FALSE(frame.chosenField());
    ASSERT_EQ(preview.geometry().outlines().size(), 2u);

    auto& geometry = const_cast<Norvik::veloris::app::PreviewGeometry&>(preview.geometry());
    const double freeX = preview.sealX(), freeY = preview.sealY(), freeZoom = preview.zoom();

    // A click on the second outline: the field is chosen and holds the seal.
    const ClientRect second = outline(1);
    clickPreview(second.x + second.width / 2, second.y + second.height / 2);
    ASSERT_EQ(frame.chosenField(), std::optional<std::size_t>(1));
    EXPECT_EQ(list.GetSelection(), 2);
    EXPECT_TRUE(inside(geometry.keepSealOnPage(), second));
    EXPECT_FALSE(control<wxSpinCtrl>("zoomSpin").IsEnabled());
    EXPECT_FALSE(control<wxCheckBox>("convertCheck").IsEnabled()) << "a conversion would remove the form";

    // The seal cannot be dragged out of the field, nor zoomed there.
    const ClientRect held = geometry.keepSealOnPage();
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition(wxPoint(held.x + 5, held.y + 5));
    preview.GetEventHandler()->ProcessEvent(down);
    wxMouseEvent drag(wxEVT_MOTION);
    drag.SetPosition(wxPoint(held.x - 150, held.y - 300));
    drag.SetLeftDown(true);
    preview.GetEventHandler()->ProcessEvent(drag);
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.SetPosition(wxPoint(held.x + 5, held.y + 5));
    wheel.m_wheelRotation = 120;
    preview.GetEventHandler()->ProcessEvent(wheel);
    EXPECT_TRUE(inside(geometry.keepSealOnPage(), second));
    EXPECT_EQ(frame.chosenField(), std::optional<std::size_t>(1));

    // "kein Feld (neues Feld)": the seal where it was, free again.
    chooseInList(0);
    EXPECT_FALSE(frame.chosenField());
    EXPECT_DOUBLE_EQ(preview.sealX(), freeX);
    EXPECT_DOUBLE_EQ(preview.sealY(), freeY);
    EXPECT_DOUBLE_EQ(preview.zoom(), freeZoom);
    EXPECT_TRUE(control<wxSpinCtrl>("zoomSpin").IsEnabled());
    EXPECT_FALSE(geometry.sealFixed());
}

TEST_F(FieldChoiceTest, theFieldChosenByClickTakesTheVisibleSignature) {
    DialogAnswers answers;
    answers.pins = {kDemoPin};
    const fs::path input = contract("two-fields");
    openWindow(input);
    showSeal(answers);
    control<wxCheckBox>("convertCheck").SetValue(false);
    const ClientRect first = outline(0);
    clickPreview(first.x + first.width / 2, first.y + first.height / 2);
    ASSERT_EQ(frame_->chosenField(), std::optional<std::size_t>(0));
    click(MainFrame::ID_SIGN);

    const fs::path target = contracts() / "two-fields-signed.pdf";
    ASSERT_TRUE(fs::exists(target)) << answers.all() << env_.log();
    expectSignedInto(target, input, "Unterschrift Auftraggeber");
    EXPECT_NE(readText(target).find("/Subtype/Image", fs::file_size(input)), std::string::npos) << "the seal is drawn";
    EXPECT_NE(env_.log().find("velorisPdf: Signing into the field \"Unterschrift Auftraggeber\" on page 1"),
              std::string::npos);

    // The signed file is shown next: its one empty field left is proposed.
    ASSERT_EQ(frame_->emptyFields().size(), 1u);
    EXPECT_EQ(frame_->emptyFields()[0].name, "Unterschrift Auftragnehmer");
    EXPECT_EQ(frame_->chosenField(), std::optional<std::size_t>(0));
}

TEST_F(FieldChoiceTest, theOnlyEmptyFieldIsProposedAndTakesAnInvisibleSignature) {
    DialogAnswers answers;
    answers.pins = {kDemoPin};
    const fs::path input = contract("top-level");
    openWindow(input);
    toggleVisible(false);
    EXPECT_EQ(frame_->chosenField(), std::optional<std::size_t>(0));
    EXPECT_EQ(control<wxChoice>("fieldChoice").GetSelection(), 1);
    click(MainFrame::ID_SIGN);

    const fs::path target = contracts() / "top-level-signed.pdf";
    ASSERT_TRUE(fs::exists(target)) << answers.all() << env_.log();
    expectSignedInto(target, input, "Unterschrift Auftraggeber");
    EXPECT_EQ(readText(target).find("/Subtype/Image", fs::file_size(input)), std::string::npos)
        << "an invisible signature draws no seal";
    // Nothing empty is left to choose.
    EXPECT_TRUE(frame_->emptyFields().empty());
    EXPECT_FALSE(control<wxChoice>("fieldChoice").IsEnabled());
}

TEST_F(FieldChoiceTest, aFieldChosenInTheListShowsItsPage) {
    DialogAnswers answers;
    openWindow(contract("page-two"));
    showSeal(answers);
    // One empty field: proposed, and its page is shown with the seal in it.
    EXPECT_EQ(control<wxSpinCtrl>("pageSpin").GetValue(), 2);
    ASSERT_EQ(frame_->preview()->geometry().outlines().size(), 1u);
    auto& geometry = const_cast<Norvik::veloris::app::PreviewGeometry&>(frame_->preview()->geometry());
    EXPECT_TRUE(inside(geometry.keepSealOnPage(), outline(0)));
    EXPECT_TRUE(frame_->preview()->showSeal());
    // On the first page the field is not outlined and the seal not shown.
    frame_->showPage(1);
    EXPECT_TRUE(frame_->preview()->geometry().outlines().empty());
    EXPECT_FALSE(frame_->preview()->showSeal());
    chooseInList(1);
    EXPECT_EQ(control<wxSpinCtrl>("pageSpin").GetValue(), 2);
    EXPECT_TRUE(frame_->preview()->showSeal());
}

}  // namespace
