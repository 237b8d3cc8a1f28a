#pragma once
// The small dialogs and message functions the main window's commands share,
// and the paths of the help commands. Everything here runs on the GUI
// thread; every dialog but PleaseWait is modal and is destroyed by its
// caller right after use.

#include <wx/dialog.h>
#include <wx/string.h>

#include <functional>
#include <optional>
#include <string>

#include "app/WindowLanguage.h"

class wxCheckBox;
class wxSizer;
class wxStaticText;
class wxWindow;

// A modal box with the caption "Warnung" and the information icon.
void showWarning(const wxString& text, wxWindow* parent);

// "Die Zieldatei existiert bereits!" with yes and no; true on yes.
bool askOverwrite(wxWindow* parent);

// A save dialog for a new output path; empty when cancelled.
wxString chooseNewTarget(wxWindow* parent);

// The question after a successful signature, with its remembered answer at
// kOpenSignedKey; true on yes. A note (what the conversion left out) stands
// between the success and the question, and is shown on its own when the
// answer is remembered.
bool askOpenSigned(wxWindow* parent, const wxString& note = wxEmptyString);

// Opens the file with the program the desktop associates with its type.
// The path is handed over as one argument, never through a shell.
void openWithAssociatedProgram(wxWindow* parent, const wxString& path);

// Starts the desktop's opener (xdg-open) for the file, not waiting for it.
// When it ends with a failure (no program for the file's type, or the
// program failed), failed runs on the GUI thread, unless parent is gone by
// then. False when the opener cannot be started at all.
bool launchOpener(wxWindow* parent, const wxString& path, std::function<void(int status)> failed);

// Runs a window command so that nothing escapes into the toolkit: a failure
// is logged and shown as a German warning on parent.
void guardedCall(wxWindow* parent, const std::function<void()>& command);

// Remembered answers of questions asked with CDontShowDialog.
inline constexpr const char* kOpenSignedKey = "/Confirmations/OpenSigned";
inline constexpr long kAnswerYes = 5103;  // wxID_YES
inline constexpr long kAnswerNo = 5104;   // wxID_NO

// The toolkit's configuration object for the remembered answers: a file in
// the product's XDG configuration folder ($XDG_CONFIG_HOME/Norvik GmbH/
// Veloris PDF/), created on first use and owned by the toolkit.
wxString rememberedAnswersFile();

// The product's web page, opened by "Nach Updates suchen...".
inline constexpr const char* kProductPageAddress = "https://www.norvik.example/veloris-pdf";
inline constexpr const char* kManualFileName = "velorisPDF_handbuch.pdf";
inline constexpr const char* kEnglishManualFileName = "velorisPDF_manual.pdf";

// Where the manual is looked for: beside the running program, and for an
// installed program in its data folder (<prefix>/share/veloris-pdf). The
// first existing one; the one beside the program when neither exists.
// An English window gets the English manual where it is installed, the
// German one otherwise.
std::string manualPath(Norvik::veloris::app::WindowLanguage language);

// Shown without a modal loop while the card is read at start.
class PleaseWait : public wxDialog {
public:
    explicit PleaseWait(wxWindow* parent);
};

// A yes/no question whose answer can be remembered.
class CDontShowDialog : public wxDialog {
public:
    enum { ID_DONT_ASK_AGAIN = 1000 };

    CDontShowDialog(wxWindow* parent, const wxString& caption);

    // kAnswerYes or kAnswerNo as the user answers; without asking, the value
    // stored at key when there is one (any stored value that is not
    // kAnswerYes counts as no for the callers).
    long ask(const wxString& key, const wxString& message);
    // The answer stored at key; none while the question is still asked.
    static std::optional<long> rememberedAnswer(const wxString& key);

private:
    void onYes(wxCommandEvent& event);
    void onNo(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);

    wxStaticText* messageText_ = nullptr;
    wxCheckBox* dontAskAgain_ = nullptr;
    wxSizer* topSizer_ = nullptr;
    wxString questionKey_;

    wxDECLARE_EVENT_TABLE();
};

class CAboutDialog : public wxDialog {
public:
    CAboutDialog(wxWindow* parent, const wxString& productName);

private:
    void onOk(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
