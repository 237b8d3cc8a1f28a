#pragma once
// The window under test for signing: a main window on the real toolkit and
// the demo card, and a hook that answers every modal dialog the window
// opens without showing it, recording what each one said.

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/MainFrame.h"
#include "app/PinDialog.h"
#include "signing/ApplicationSession.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/WindowTestBase.h"
#include "tests/cli/CliTestSupport.h"

namespace veloris::test::app {

namespace fs = std::filesystem;

const char* const kDemoPin = "123456";

// One modal dialog as the window opened it.
struct ShownDialog {
    std::string kind;     // "message", "pin", "question", "file"
    std::string caption;  // message boxes
    std::string text;     // message boxes: the message; PIN dialog: the question
    long style = 0;
    std::string noLabel;  // message boxes with yes and no: the no button's label
};

// Answers every modal dialog of the window without showing it. Message
// boxes get the next scripted answer (OK when the script is empty), the PIN
// dialog the next scripted PIN (cancel for an empty entry), the question
// after signing "no", file dialogs "cancel".
class DialogAnswers : public wxModalDialogHook {
public:
    DialogAnswers() { Register(); }
    ~DialogAnswers() override { Unregister(); }

    std::deque<int> buttons;
    std::deque<std::string> pins;
    std::deque<std::string> files;  // chosen in the next file dialogs
    std::vector<ShownDialog> shown;

    bool saw(const std::string& text) const {
        for (const ShownDialog& d : shown)
            if (d.text == text) return true;
        return false;
    }
    std::string all() const {
        std::string out;
        for (const ShownDialog& d : shown) out += "[" + d.kind + "|" + d.caption + "|" + d.text + "] ";
        return out;
    }

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            shown.push_back({"message", box->GetCaption().utf8_string(), box->GetMessage().utf8_string(),
                             box->GetMessageDialogStyle(), box->GetNoLabel().utf8_string()});
            const long style = box->GetMessageDialogStyle();
            if (!buttons.empty()) {
                const int answer = buttons.front();
                buttons.pop_front();
                return answer;
            }
            return (style & wxYES_NO) ? wxID_NO : wxID_OK;
        }
        if (auto* pin = dynamic_cast<PinDialog*>(dialog)) {
            auto* question = dynamic_cast<wxStaticText*>(pin->FindWindow("pinQuestion"));
            shown.push_back({"pin", "", question ? question->GetLabel().utf8_string() : "", 0, ""});
            const std::string answer = pins.empty() ? std::string() : pins.front();
            if (!pins.empty()) pins.pop_front();
            if (answer.empty()) return wxID_CANCEL;
            pin->pinField()->SetValue(wxString::FromUTF8(answer.c_str()));
            return wxID_OK;
        }
        if (auto* question = dynamic_cast<CDontShowDialog*>(dialog)) {
            auto* text = dynamic_cast<wxStaticText*>(question->FindWindow("question"));
            shown.push_back({"question", "", text ? text->GetLabel().utf8_string() : "", 0, ""});
            return kAnswerNo;
        }
        if (auto* file = dynamic_cast<wxFileDialog*>(dialog)) {
            shown.push_back({"file", file->GetMessage().utf8_string(), file->GetWildcard().utf8_string(), 0, ""});
            if (files.empty()) return wxID_CANCEL;
            const wxString wanted = wxString::FromUTF8(files.front().c_str());
            files.pop_front();
            file->SetPath(wanted);
            // The toolkit's chooser takes the path over while its loop runs.
            for (int turn = 0; turn < 200 && file->GetPath() != wanted; ++turn) {
                wxYield();
                wxMilliSleep(5);
            }
            return wxID_OK;
        }
        shown.push_back({"other", "", "", 0, ""});
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

class SigningFromWindowTest : public WindowTestBase {
public:  // the cases' set-up steps reach the window through these
    void SetUp() override {
        if (!startToolkit()) GTEST_SKIP() << "needs a display (scripts/run-tests.sh runs under xvfb-run)";
        ASSERT_TRUE(demoCardError().empty()) << demoCardError();
        fs::copy_file(veloris::test::sourceDir() / "examples/mustervertrag.pdf", document());
        fs::copy_file(veloris::test::sourceDir() / "examples/siegel-vorlage.xml", env_.dir() / "siegel.XML");
        delete wxConfigBase::Set(nullptr);
        session_ = std::make_unique<Norvik::veloris::signing::ApplicationSession>("test");
    }

    void TearDown() override {
        if (frame_) closeWindow();
        session_.reset();
        delete wxConfigBase::Set(nullptr);
    }

    MainFrame& openWindow(const fs::path& documentPath) {
        CommandLineRequest request;
        if (!documentPath.empty()) {
            request.startedWithDocument = true;
            request.documentPath = wxString::FromUTF8(documentPath.string().c_str());
        }
        frame_ = new MainFrame(wxEmptyString, request);
        frame_->setFallbackCaFile(caFile().string());
        frame_->Show();
        wxYield();
        return *frame_;
    }




    void toggleVisible(bool on) {
        auto& check = control<wxCheckBox>("visibleCheck");
        check.SetValue(on);
        wxCommandEvent event(wxEVT_CHECKBOX, MainFrame::ID_VISIBLE);
        event.SetEventObject(&check);
        event.SetInt(on ? 1 : 0);
        check.GetEventHandler()->ProcessEvent(event);
    }

    // A drop onto the window as the toolkit delivers it.
    bool drop(const std::vector<std::string>& names) {
        wxArrayString list;
        for (const std::string& name : names) list.push_back(wxString::FromUTF8(name.c_str()));
        auto* target = dynamic_cast<wxFileDropTarget*>(frame_->GetDropTarget());
        if (!target) throw std::runtime_error("the window takes no drops");
        return target->OnDropFiles(10, 10, list);
    }

    // in signed by veloris-sign on the window's demo card into out (in its
    // own folders: its start would rotate this session's log).
    void signWithProgram(const fs::path& in, const fs::path& out) {
        veloris::test::writeText(env_.dir() / "pin.txt", std::string(kDemoPin) + "\n");
        const auto signedFile = veloris::test::run(
            {veloris::test::cli::signerProgram().string(), "--pin-file", (env_.dir() / "pin.txt").string(),
             "--ca-file", caFile().string(), "-o", out.string(), in.string()},
            {}, {"APPDATA=" + (env_.dir() / "cli").string()});
        ASSERT_EQ(signedFile.exitCode, 0) << signedFile.err;
    }

    std::string field(const char* name) { return control<wxTextCtrl>(name).GetValue().utf8_string(); }

    fs::path document() const { return env_.dir() / "x.pdf"; }
    fs::path caFile() const { return demoCardFolder() / "CAs.pem"; }

    void expectValid(const fs::path& signedFile) {
        const veloris::test::cli::Verdict verdict = veloris::test::cli::verifySignedFile(signedFile, caFile());
        EXPECT_EQ(verdict.signatures, 1) << verdict.details;
        EXPECT_EQ(verdict.pdfsigValid, 1) << verdict.details;
        EXPECT_EQ(verdict.opensslVerified, 1) << verdict.details;
        EXPECT_TRUE(verdict.coversAllButContents) << verdict.details;
        EXPECT_TRUE(verdict.qpdfClean) << verdict.details;
    }

    AppEnvironment env_;
    std::unique_ptr<Norvik::veloris::signing::ApplicationSession> session_;
};

}  // namespace veloris::test::app
