/*
 * Holds the message helpers, the store of remembered answers, the launch of the desktop opener and
 * the dialogs that the main window's commands call on the GUI thread. Remembered answers live in
 * one wxFileConfig. rememberedAnswers creates it on first use and registers it as the toolkit's
 * global configuration. CDontShowDialog reads that store before it shows itself and writes to it
 * only when its box is ticked. Opening a document first asks the MIME database for an open
 * command, then runs xdg-open asynchronously through OpenerWatch, which reports a failing exit
 * status while the parent window still exists.
 */
#include "app/Dialogs.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/mimetype.h>
#include <wx/process.h>
#include <wx/weakref.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "app/AppArt.h"
#include "app/Translate.h"
#include "infra/ConfigImpl_File.h"
#include "infra/LogStream.h"
#include "signing/ProgramDataFile.h"

using namespace Norvik;

void showWarning(const wxString& text, wxWindow* parent) {
    wxMessageDialog box(parent, text, _("Warnung"), wxOK | wxICON_INFORMATION);
    box.ShowModal();
}

bool askOverwrite(wxWindow* parent) {
    // Return must not replace a file: "Nein" is the default.
    wxMessageDialog box(parent, _("Die Zieldatei existiert bereits!\nWollen Sie diese überschreiben?"),
                        _("Achtung!"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    // Only wxID_YES counts; "Nein" and any other way of closing the box give false.
    return box.ShowModal() == wxID_YES;
}

wxString chooseNewTarget(wxWindow* parent) {
    // Starts in the home folder and filters on *.pdf; the path comes back as the dialog gives it.
    wxFileDialog dialog(parent, _("Neuen Zielpfad auswählen"), wxGetHomeDir(), wxEmptyString, "*.pdf",
                        wxFD_SAVE, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK) return {};
    return dialog.GetPath();
}

bool askOpenSigned(wxWindow* parent, const wxString& note) {
    CDontShowDialog dialog(parent, _("Frage"));
    // Without a note this is the plain question, answered from the store when one is remembered.
    if (note.empty())
        return dialog.ask(kOpenSignedKey, _("Signatur erfolgreich ! Wollen sie das signierte PDF ansehen?")) == kAnswerYes;
    // The note is news the person must see even when the question itself
    // is no longer asked.
    if (CDontShowDialog::rememberedAnswer(kOpenSignedKey)) showWarning(_("Signatur erfolgreich !\n") + note, parent);
    // When the answer is remembered, ask returns it without a window: with kAnswerYes (5103)
    // stored, the warning above shows the note and the result is true.
    return dialog.ask(kOpenSignedKey, _("Signatur erfolgreich !\n") + note + _("\nWollen sie das signierte PDF ansehen?")) ==
           kAnswerYes;
}

namespace {

// "." and the text after the last "." of the path (the whole path when it
// has none), as the warnings name it.
wxString extensionOf(const wxString& path) {
    // The search runs from the end: "/tmp/report.pdf" gives ".pdf", and "notes" gives ".notes".
    const int dot = path.Find('.', true);
    return "." + (dot == wxNOT_FOUND ? path : path.Mid(static_cast<size_t>(dot) + 1));
}

enum class Association { none, noOpenCommand, found };

// Whether the desktop knows a program for the extension (".pdf").
Association associationOf(const wxString& extension, const wxString& path) {
    // Mid(1) drops the leading dot for the lookup; the unique_ptr owns the returned file type, and
    // a null one means the extension is unknown.
    std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension(extension.Mid(1)));
    if (!type) return Association::none;
    wxString command;
    // The open command is built for this path; a failed lookup and an empty command are treated
    // alike.
    if (!type->GetOpenCommand(&command, wxFileType::MessageParameters(path, wxEmptyString)) || command.empty())
        return Association::noOpenCommand;
    return Association::found;
}

// The desktop's opener, watched until it ends: xdg-open finds a type's
// program only when it runs, and says that it found none by its status.
// The toolkit hands the ended process to OnTerminate, which must delete it.
class OpenerWatch : public wxProcess {
public:
    // The weak reference clears itself when the window is destroyed, so a late exit never reaches
    // a window that is gone.
    OpenerWatch(wxWindow* parent, std::function<void(int)> failed) : parent_(parent), failed_(std::move(failed)) {}

    void OnTerminate(int, int status) override {
        // Status 0 means xdg-open found and started a program; any other status is logged, and the
        // callback runs only while the parent lives and a callback was given.
        if (status != 0) {
            logError("velorisPdf: xdg-open ended with status ", status);
            if (parent_ && failed_) failed_(status);
        }
        // Must stay the last statement: no member is touched after the object deletes itself.
        delete this;
    }

private:
    wxWeakRef<wxWindow> parent_;
    std::function<void(int)> failed_;
};

}  // namespace

bool launchOpener(wxWindow* parent, const wxString& path, std::function<void(int status)> failed) {
    // The path is xdg-open's own argument: no shell sees it, so no
    // character in a file name can become a command.
    const wxScopedCharBuffer file = path.fn_str();
    const char* argv[] = {"xdg-open", file.data(), nullptr};
    auto watch = std::make_unique<OpenerWatch>(parent, std::move(failed));
    // An asynchronous start returns the process id, and 0 on failure; in that case the unique_ptr
    // still owns the watcher and deletes it.
    if (wxExecute(const_cast<char**>(argv), wxEXEC_ASYNC, watch.get()) <= 0) return false;
    watch.release();  // deleted by its OnTerminate
    return true;
}

void openWithAssociatedProgram(wxWindow* parent, const wxString& path) {
    const wxString extension = extensionOf(path);
    // The MIME lookup runs first, so an unknown type is reported without starting any process.
    switch (associationOf(extension, path)) {
    case Association::none:
        showWarning(wxString::Format(_("Das Dokument konnte nicht geöffnet werden (Endung: %s unbekannt)!"),
                                     extension),
                    parent);
        return;
    case Association::noOpenCommand:
        showWarning(wxString::Format(_("Mit der Endung '%s' ist kein Programm assoziiert"), extension), parent);
        return;
    case Association::found: {
        const wxString noProgram = wxString::Format(_("Mit der Endung '%s' ist kein Programm assoziiert"), extension);
        // A failed start and a failing exit show the same message; the lambda's raw parent is used
        // only after the watcher has checked that the window still lives.
        if (!launchOpener(parent, path, [parent, noProgram](int) { showWarning(noProgram, parent); }))
            showWarning(noProgram, parent);
        return;
    }
    }
}

void guardedCall(wxWindow* parent, const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        logError("velorisPdf: unexpected failure: ", e.what());
        showWarning(_("Ein unerwarteter Fehler ist aufgetreten: ") + wxString::FromUTF8(e.what()), parent);
    } catch (...) {
        logError("velorisPdf: unexpected failure");
        showWarning(_("Ein unerwarteter Fehler ist aufgetreten."), parent);
    }
}

wxString rememberedAnswersFile() {
    const std::filesystem::path settings(ConfigImpl_File::defaultFilePath("Veloris PDF"));
    // The answers file sits in the same folder as the settings file that ConfigImpl_File names for
    // the product.
    return wxString::FromUTF8((settings.parent_path() / "Veloris PDF.conf").string());
}

namespace {

// The toolkit's configuration object, made for the product's folder on
// first use; the toolkit deletes it at exit.
wxConfigBase* rememberedAnswers() {
    // Get(false) returns the global configuration without creating one, so a configuration already
    // set by anyone is reused.
    if (wxConfigBase* existing = wxConfigBase::Get(false)) return existing;
    const wxString file = rememberedAnswersFile();
    // Creates the whole folder chain, readable only by its owner; its result is not checked, and a
    // store that cannot be written only means questions return.
    wxFileName::Mkdir(wxFileName(file).GetPath(), 0700, wxPATH_MKDIR_FULL);
    // Without an application object, fixed application and vendor names stand in.
    auto* config = new wxFileConfig(wxTheApp ? wxTheApp->GetAppName() : wxString("Veloris PDF"),
                                    wxTheApp ? wxTheApp->GetVendorName() : wxString("Norvik GmbH"), file, wxEmptyString,
                                    wxCONFIG_USE_LOCAL_FILE);
    wxConfigBase::Set(config);
    return config;
}

}  // namespace

std::string manualPath(Norvik::veloris::app::WindowLanguage language) {
    using Norvik::veloris::signing::programDataFile;
    // The English manual is used only when it exists; the error_code overload keeps a failing
    // check from throwing, and such a failure counts as absent.
    if (language == Norvik::veloris::app::WindowLanguage::english) {
        const std::string english = programDataFile(kEnglishManualFileName);
        std::error_code error;
        if (std::filesystem::exists(english, error)) return english;
    }
    return programDataFile(kManualFileName);
}

// PleaseWait --------------------------------------------------------------

PleaseWait::PleaseWait(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "dialog") {
    SetTitle(_("Bitte warten"));
    SetSize(220, 100);
    auto* box = new wxBoxSizer(wxHORIZONTAL);
    // Stretchable panels on both sides keep the text centred horizontally in the borderless 220 ×
    // 100 box.
    box->Add(new wxPanel(this), 1, wxEXPAND);
    auto* text = new wxStaticText(this, wxID_ANY, _("Karte wird gelesen. Bitte warten..."));
    text->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    box->Add(text, 0, wxALIGN_CENTER);
    box->Add(new wxPanel(this), 1, wxEXPAND);
    SetSizer(box);
    Layout();
    CentreOnParent(wxBOTH);
}

// CDontShowDialog ---------------------------------------------------------

wxBEGIN_EVENT_TABLE(CDontShowDialog, wxDialog)
    EVT_BUTTON(wxID_OK, CDontShowDialog::onYes)
    EVT_BUTTON(wxID_CANCEL, CDontShowDialog::onNo)
    EVT_CLOSE(CDontShowDialog::onClose)
wxEND_EVENT_TABLE()

CDontShowDialog::CDontShowDialog(wxWindow* parent, const wxString& caption)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog") {
    messageText_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "question");
    auto* separatorLine = new wxStaticLine(this, wxID_ANY);
    dontAskAgain_ = new wxCheckBox(this, ID_DONT_ASK_AGAIN, _("Diese Frage nicht mehr stellen"));
    auto* yesButton = new wxButton(this, wxID_OK, _("&Ja"));
    auto* noButton = new wxButton(this, wxID_CANCEL, _("&Nein"));
    SetSize(450, 200);
    // Return answers yes.
    yesButton->SetDefault();

    // Five rows of two: spacers, icon and message, spacers, the separator and check box, then the
    // buttons. Rows 0 and 2 grow, which keeps the message centred vertically.
    auto* grid = new wxFlexGridSizer(5, 2, 3, 3);
    grid->AddSpacer(0);
    grid->AddSpacer(0);
    grid->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_QUESTION, wxART_OTHER)), 0,
              wxALL | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(messageText_, 0, wxALL | wxALIGN_CENTER_VERTICAL | wxEXPAND, 5);
    grid->AddSpacer(0);
    grid->AddSpacer(0);
    grid->AddSpacer(0);
    auto* checkBox = new wxBoxSizer(wxVERTICAL);
    checkBox->Add(separatorLine, 0, wxEXPAND | wxALL, 3);
    checkBox->Add(dontAskAgain_, 0, wxALIGN_RIGHT | wxALL, 3);
    grid->Add(checkBox, 1, wxEXPAND | wxRIGHT, 3);
    grid->AddSpacer(0);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(yesButton);
    buttons->Add(noButton, 0, wxLEFT | wxRIGHT, 3);
    grid->Add(buttons, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 3);
    grid->AddGrowableRow(0);
    grid->AddGrowableRow(2);
    grid->AddGrowableCol(1);

    topSizer_ = new wxBoxSizer(wxHORIZONTAL);
    topSizer_->Add(grid, 1, wxEXPAND);
    SetSizer(topSizer_);
}

std::optional<long> CDontShowDialog::rememberedAnswer(const wxString& key) {
    const long stored = rememberedAnswers()->ReadLong(key, -1);
    // -1 is the "not stored" marker, so a stored -1 also reads as not remembered.
    if (stored == -1) return std::nullopt;
    return stored;
}

long CDontShowDialog::ask(const wxString& key, const wxString& message) {
    messageText_->SetLabel(message);
    // The dialog is fitted to the new message before the store is read, even when no window is
    // shown.
    topSizer_->Fit(this);
    Layout();
    wxConfigBase* config = rememberedAnswers();
    questionKey_ = key;
    const long stored = config->ReadLong(key, -1);
    // The stored value comes back as it is, unchecked against kAnswerYes and kAnswerNo.
    if (stored != -1) return stored;

    const int result = ShowModal();
    // The yes button ends the dialog with 1, and the default OK handling may end it with wxID_OK;
    // both mean yes, and everything else, including onNo's 0, means no.
    const long answer = (result == wxID_OK || result == 1) ? kAnswerYes : kAnswerNo;
    // The tick is only read after a shown question, so a remembered answer is never overwritten
    // here.
    if (dontAskAgain_->GetValue()) {
        // A store that cannot be written only means the question comes again.
        config->Write(key, answer);
        config->Flush();
    }
    return answer;
}

void CDontShowDialog::onYes(wxCommandEvent& event) {
    if (IsModal()) EndModal(1);
    // Skip passes the click on to the dialog's default handling after the modal loop has been told
    // to end.
    event.Skip();
}

void CDontShowDialog::onNo(wxCommandEvent& event) {
    if (IsModal()) EndModal(0);
    event.Skip();
}

void CDontShowDialog::onClose(wxCloseEvent& event) {
    // The close box and Alt+F4 are refused, so only the two buttons can answer; a close that
    // cannot be vetoed goes on to the default handling.
    if (event.CanVeto())
        event.Veto();
    else
        event.Skip();
}

// CAboutDialog ------------------------------------------------------------

wxBEGIN_EVENT_TABLE(CAboutDialog, wxDialog)
    EVT_BUTTON(wxID_OK, CAboutDialog::onOk)
wxEND_EVENT_TABLE()

CAboutDialog::CAboutDialog(wxWindow* parent, const wxString& productName)
    : wxDialog(parent, wxID_ANY, productName, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog") {
    auto* picture = new wxStaticBitmap(this, wxID_ANY, aboutPicture());
    auto* name = new wxStaticText(this, wxID_ANY, productName);
    // VELORIS_VERSION must be a string literal, since it is joined to "Version " at compile time.
    auto* version = new wxStaticText(this, wxID_ANY, "Version " VELORIS_VERSION, wxDefaultPosition, wxDefaultSize, 0,
                                     "aboutVersion");
    auto* firstLine = new wxStaticLine(this, wxID_ANY);
    auto* secondLine = new wxStaticLine(this, wxID_ANY);
    auto* ok = new wxButton(this, wxID_OK);  // the toolkit's "&OK", in the user's language

    SetTitle(_("Über ") + productName);
    name->SetFont(wxFont(12, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    ok->SetDefault();

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* head = new wxBoxSizer(wxHORIZONTAL);
    head->Add(picture, 0, wxALL, 3);
    auto* texts = new wxBoxSizer(wxVERTICAL);
    texts->Add(name, 0, wxALIGN_CENTER | wxALL, 3);
    texts->Add(version, 0, wxALIGN_CENTER);
    texts->AddSpacer(20);
    // wxTRANSLATE only marks the middle text for extraction; _() translates all three at run time,
    // so the name and address pass through unchanged unless a catalogue holds them.
    for (const char* line : {"Norvik GmbH", wxTRANSLATE("Software für elektronische Signaturen"), "www.norvik.example"})
        texts->Add(new wxStaticText(this, wxID_ANY, _(line)), 0, wxALIGN_RIGHT | wxRIGHT, 3);
    texts->Add(firstLine, 0, wxEXPAND | wxRIGHT | wxTOP | wxBOTTOM, 3);
    texts->Add(new wxStaticText(this, wxID_ANY,
                                _("Mit wxWidgets, OpenSSL, Xerces-C++, poppler, cairo und zlib")));
    head->Add(texts, 0, wxEXPAND | wxLEFT, 5);
    top->Add(head, 1, wxEXPAND | wxALL, 3);
    top->Add(secondLine, 0, wxEXPAND | wxALL, 3);
    top->Add(new wxStaticText(this, wxID_ANY,
                              "This product includes software developed by the OpenSSL Project\n"
                              "for use in the OpenSSL Toolkit (http://www.openssl.org/)"),
             0, wxALL, 3);
    top->Add(ok, 0, wxALIGN_RIGHT | wxALL, 3);
    // The dialog takes the size its contents need; there is no fixed size here.
    SetSizerAndFit(top);
    Layout();
}

void CAboutDialog::onOk(wxCommandEvent& event) {
    // Ends the modal loop with wxID_OK; when the dialog is not modal, the click just goes on to
    // the default handling.
    if (IsModal()) EndModal(wxID_OK);
    event.Skip();
}
