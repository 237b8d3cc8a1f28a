/*
 * Runs the signing window: a page preview and signature panel on the left, and on the right a form
 * for the document, target file, seal, page, field, signer, reason, place, kind, conversion,
 * timestamp and level. Opening a document renders its first page in the background, lists its
 * empty signature fields, starts verification when the file has signatures, and decides whether
 * conversion must be refused. Page rendering, signer listing, signing and long-term extension all
 * wait inside a WorkScope. A close request during such a wait is vetoed in onClose, stops the
 * work, and the window closes once the outermost wait is over. settings_ is loaded in
 * initialiseWindow, filled from the form by collectFormIntoSettings, and saved in onClose.
 */
#include "app/MainFrame.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/mimetype.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "app/AppArt.h"
#include "app/BackgroundWait.h"
#include "app/Dialogs.h"
#include "app/FileDropTarget.h"
#include "app/PageRenderJob.h"
#include "app/PdfPreviewWindow.h"
#include "app/PinDialog.h"
#include "app/SignatureDetailsDialog.h"
#include "app/SignaturePanel.h"
#include "app/SignatureTexts.h"
#include "app/VerificationJob.h"
#include "app/SigningProgress.h"
#include "app/SignerListing.h"
#include "app/TsaPassword.h"
#include "app/ToolkitLanguage.h"
#include "app/WindowPlacement.h"
#include "app/Translate.h"
#include "infra/Config.h"
#include "longterm/LevelSigning.h"
#include "signing/ApplicationSession.h"
#include "signing/ConversionGuard.h"
#include "infra/LogStream.h"
#include "render/PageRendering.h"
#include "signing/OutcomeText.h"
#include "signing/SealAppearance.h"
#include "signing/SealFile.h"
#include "signing/SignatureOrder.h"
#include "signing/SigningRun.h"
#include "signing/SignedFileName.h"
#include "verify/SignatureReport.h"

using namespace Norvik;
using namespace Norvik::veloris;

namespace {

// Written into settings_.version by applySettingsToForm, so the settings saved at close carry it;
// the title set afterwards in initialiseWindow reads it from there.
constexpr const char* kWindowVersion = "1.11.14.11";
// Background colour of the preview, set once in the constructor.
const wxColour kPreviewBackground(146, 146, 146);
// The first entry of the list "Signaturfeld": a field of the program's own.
constexpr const char* kNoField = wxTRANSLATE("kein Feld (neues Feld)");

// Texts between the window (wide) and the settings and files (narrow, UTF-8).
std::string narrow(const wxString& text) { return std::string(text.utf8_str()); }
wxString wide(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

}  // namespace

// Marks a handler's wait for background work: a close request meanwhile
// calls stop instead of destroying the window, and the window closes when
// the outermost wait is over and its handler has returned.
class MainFrame::WorkScope {
public:
    // Installs stop as the frame's stopWork_ and keeps the one it replaces, so scopes nest. While
    // an inner wait runs, onClose calls the inner stop; when the inner wait ends, the outer stop
    // is back in place.
    WorkScope(MainFrame& frame, std::function<void()> stop)
        : frame_(frame), previous_(std::exchange(frame.stopWork_, std::move(stop))) {}
    // Restores the enclosing scope's stop first, so the checks below see whether any wait is still
    // running.
    ~WorkScope() {
        frame_.stopWork_ = std::move(previous_);
        // A handed-over document parked in pendingHandOver_ is delivered only after the outermost
        // wait ends and no close is pending. The exchange empties the field, so the document is
        // delivered once.
        if (!frame_.stopWork_ && !frame_.closeAfterWork_ && !frame_.pendingHandOver_.empty())
            frame_.CallAfter([frame = &frame_] { frame->receiveHandedDocument(std::exchange(frame->pendingHandOver_, {})); });
        // Inner scopes return here because an outer wait still holds stopWork_. The outermost
        // scope also returns here when no close was requested during the work.
        if (frame_.stopWork_ || !frame_.closeAfterWork_) return;
        // Queued, so the handler that waited finishes before the window goes.
        frame_.CallAfter([frame = &frame_] {
            // Cleared before Close(true). onClose then finds no stopWork_, saves the settings and
            // lets the window go.
            frame->closeAfterWork_ = false;
            frame->Close(true);
        });
    }
    // Not copyable: each copy's destructor would restore stopWork_ and might queue a second close.
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;

private:
    // A reference, so a scope lives only as a local inside a frame method and never outlives the
    // frame.
    MainFrame& frame_;
    std::function<void()> previous_;
};

// Several ids share one handler: both seal buttons and the seal menu item go to onSelectSeal, and
// the zoom and fit commands go to onViewCommand, which switches on the id. The range entry gives
// every recent-menu item, ID_RECENT_FIRST up to kMaxRecentDocuments ids later, to
// onRecentDocument.
wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_MENU(ID_NEW, MainFrame::onMenuNew)
    EVT_MENU(ID_SELECT_DOCUMENT, MainFrame::onSelectDocument)
    EVT_MENU(ID_SETTINGS, MainFrame::onSettings)
    EVT_MENU_RANGE(ID_RECENT_FIRST, ID_RECENT_FIRST + kMaxRecentDocuments - 1, MainFrame::onRecentDocument)
    EVT_MENU(wxID_EXIT, MainFrame::onExit)
    EVT_MENU(ID_MANUAL, MainFrame::onManual)
    EVT_MENU(ID_ABOUT, MainFrame::onAbout)
    EVT_MENU(ID_PRODUCT_PAGE, MainFrame::onProductPage)
    EVT_BUTTON(ID_DOCUMENT_BUTTON, MainFrame::onSelectDocument)
    EVT_CHECKBOX(ID_VISIBLE, MainFrame::onVisibleToggled)
    EVT_CHECKBOX(ID_TIMESTAMP, MainFrame::onTimestampToggled)
    EVT_SPINCTRL(ID_PAGE, MainFrame::onPageChanged)
    EVT_BUTTON(ID_LAST_PAGE, MainFrame::onLastPage)
    EVT_SPINCTRL(ID_ZOOM, MainFrame::onZoomChanged)
    EVT_CHOICE(ID_SIGNER, MainFrame::onSignerChanged)
    EVT_CHOICE(ID_FIELD, MainFrame::onFieldChosen)
    EVT_BUTTON(ID_REFRESH, MainFrame::refreshSignerList)
    EVT_RADIOBUTTON(wxID_ANY, MainFrame::onRadio)
    EVT_BUTTON(ID_SIGN, MainFrame::onSign)
    EVT_BUTTON(ID_TEMPLATE, MainFrame::onSelectSeal)
    EVT_BUTTON(ID_SEAL_BUTTON, MainFrame::onSelectSeal)
    EVT_MENU(ID_SELECT_SEAL, MainFrame::onSelectSeal)
    EVT_BUTTON(ID_TARGET_BUTTON, MainFrame::onChooseTarget)
    EVT_CHOICE(ID_VIEW, MainFrame::onViewChosen)
    EVT_BUTTON(ID_ZOOM_IN, MainFrame::onViewCommand)
    EVT_BUTTON(ID_ZOOM_OUT, MainFrame::onViewCommand)
    EVT_MENU(ID_ZOOM_IN, MainFrame::onViewCommand)
    EVT_MENU(ID_ZOOM_OUT, MainFrame::onViewCommand)
    EVT_MENU(ID_FIT_PAGE, MainFrame::onViewCommand)
    EVT_MENU(ID_FIT_WIDTH, MainFrame::onViewCommand)
    EVT_CLOSE(MainFrame::onClose)
wxEND_EVENT_TABLE()

MainFrame::MainFrame(const wxString& title, const CommandLineRequest& request)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "frame"),
      request_(request) {
    SetIcon(windowIcon());
    mainPanel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    buildMenus();
    preview_ = new PdfPreviewWindow(mainPanel_);
    signaturePanel_ = new SignaturePanel(mainPanel_);
    // Created before any document can open, because initialiseWindow may open one from the command
    // line and start its verification.
    verification_ = std::make_unique<app::VerificationJob>(*this);
    buildControls();

    SetTitle(_("Visuelle PDF Signatur"));
    preview_->SetMinSize(wxSize(300, -1));
    preview_->SetBackgroundColour(kPreviewBackground);
    for (wxButton* button : {documentButton_, targetButton_, sealButton_})
        button->SetMinSize(wxSize(35, button->GetBestSize().y));
    // Starting state: page, seal and zoom controls stay off until a document or a visible
    // signature turns them on. The sign button waits for a document and a signer.
    pageSpin_->Disable();
    sealField_->Disable();
    sealButton_->Disable();
    zoomSpin_->Disable();
    // Selects the single empty entry that buildControls put into the signer list.
    signerChoice_->SetSelection(0);
    refreshButton_->SetSize(refreshButton_->GetBestSize());
    qualifiedRadio_->SetValue(true);
    convertCheck_->SetValue(true);
    signButton_->Disable();
    SetMinSize(wxSize(560, 500));

    // Layout comes after every control exists. initialiseWindow comes last because it loads the
    // settings into these controls and may open the command-line document.
    buildLayout();
    initialiseWindow();
}

MainFrame::~MainFrame() = default;

// An unchanged path does nothing. A new path triggers a fresh verification of the open document
// while the signature panel is shown, so the new CA file counts for its signatures.
void MainFrame::setFallbackCaFile(const std::string& path) {
    const bool changed = path != fallbackCaFile_;
    fallbackCaFile_ = path;
    if (changed && signaturePanel_->IsShown()) verifySignatures(documentField_->GetValue());
}

// The menu items reach their handlers through the event table ids. The recent submenu starts empty
// and is filled by rebuildRecentMenu.
void MainFrame::buildMenus() {
    menuBar_ = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(ID_NEW, _("&Neu...\tCtrl+N"), _("Startet eine neue Dokumentenumgebung"));
    file->Append(ID_SELECT_DOCUMENT, _("PDF D&okument auswählen ..."));
    file->Append(ID_SELECT_SEAL, _("Signatursiegel auswählen ..."));
    recentMenu_ = new wxMenu;
    file->AppendSubMenu(recentMenu_, _("&Zuletzt geöffnet"));
    file->AppendSeparator();
    file->Append(ID_SETTINGS, _("Einstellungen\u00a0…"));
    file->AppendSeparator();
    file->Append(wxID_EXIT, _("B&eenden\tAlt+F4"), _("Beendet die Applikation"));
    auto* view = new wxMenu;
    view->Append(ID_FIT_PAGE, _("An &Seite anpassen"));
    view->Append(ID_FIT_WIDTH, _("An &Breite anpassen"));
    view->AppendSeparator();
    view->Append(ID_ZOOM_IN, _("&Vergrößern\tCtrl++"));
    view->Append(ID_ZOOM_OUT, _("Ver&kleinern\tCtrl+-"));
    auto* help = new wxMenu;
    help->Append(ID_MANUAL, _("&Dokumentation ..."));
    help->AppendSeparator();
    help->Append(ID_PRODUCT_PAGE, _("Nach &Updates suchen..."));
    help->AppendSeparator();
    help->Append(ID_ABOUT, _("Über ..."));
    menuBar_->Append(file, _("&Datei"));
    menuBar_->Append(view, _("&Ansicht"));
    menuBar_->Append(help, _("&Hilfe"));
    SetMenuBar(menuBar_);
}

// Every control is a child of mainPanel_. The ids given here are the ones the event table
// dispatches on; controls created with wxID_ANY are only read when needed.
void MainFrame::buildControls() {
    wxWindow* p = mainPanel_;
    documentField_ = new wxTextCtrl(p, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    documentButton_ = new wxButton(p, ID_DOCUMENT_BUTTON, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    targetField_ = new wxTextCtrl(p, wxID_ANY, wxEmptyString);
    targetButton_ = new wxButton(p, ID_TARGET_BUTTON, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    visibleCheck_ = new wxCheckBox(p, ID_VISIBLE, _("sichtbare Signatur"));
    templateButton_ = new wxButton(p, ID_TEMPLATE, _("Vorlage"));
    // Range 1 to 1 until openDocument widens it to the document's page count.
    pageSpin_ = new wxSpinCtrl(p, ID_PAGE, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS | wxALIGN_RIGHT, 1, 1, 1);
    lastPageButton_ = new wxButton(p, ID_LAST_PAGE, _("letzte Seite"));
    pageCountLabel_ = new wxStaticText(p, wxID_ANY, wxString::Format(_("von %d"), 1));
    wxArrayString views;
    views.push_back(_("An Seite anpassen"));
    views.push_back(_("An Breite anpassen"));
    // Two fit entries come first, then one entry per kViewSteps. showViewInList and onViewChosen
    // rely on index 2 being the first step.
    for (const int step : app::kViewSteps) views.push_back(wxString::Format(_("%d\u00a0%%"), step));
    viewChoice_ = new wxChoice(p, ID_VIEW, wxDefaultPosition, wxDefaultSize, views);
    viewChoice_->SetSelection(0);
    zoomOutButton_ = new wxButton(p, ID_ZOOM_OUT, _("\u2212"), wxDefaultPosition, wxDefaultSize,
                                  wxBU_EXACTFIT);
    zoomOutButton_->SetToolTip(_("Verkleinern"));
    zoomInButton_ = new wxButton(p, ID_ZOOM_IN, "+", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    zoomInButton_->SetToolTip(_("Vergrößern"));
    sealField_ = new wxTextCtrl(p, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    sealButton_ = new wxButton(p, ID_SEAL_BUTTON, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    // The seal zoom in percent, from 1 to 100, starting at 50. initialiseWindow sets the minimum
    // to 1 again and keeps the maximum.
    zoomSpin_ = new wxSpinCtrl(p, ID_ZOOM, "50", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS | wxALIGN_RIGHT, 1, 100, 50);
    const wxString noSigner[] = {wxEmptyString};
    // One empty entry, so the constructor's SetSelection(0) has something to select before
    // updateSlots fills the list.
    signerChoice_ = new wxChoice(p, ID_SIGNER, wxDefaultPosition, wxDefaultSize, 1, noSigner);
    refreshButton_ = new wxBitmapButton(p, ID_REFRESH, windowIconBitmap());
    reasonField_ = new wxTextCtrl(p, wxID_ANY, wxEmptyString);
    locationField_ = new wxTextCtrl(p, wxID_ANY, wxEmptyString);
    qualifiedRadio_ = new wxRadioButton(p, wxID_ANY, _("qualifizierte Signatur"), wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    advancedRadio_ = new wxRadioButton(p, wxID_ANY, _("fortgeschrittene Signatur"));
    convertCheck_ = new wxCheckBox(p, wxID_ANY, _("PDF in sicheres Format umwandeln"));
    timestampCheck_ = new wxCheckBox(p, ID_TIMESTAMP, _("Zeitstempel hinzufügen"));
    signButton_ = new wxButton(p, ID_SIGN, _("&Signieren"));
    const wxString noField[] = {_(kNoField)};
    // Entry i + 1 stands for emptyFields_[i]; entry 0 is the new field of the program's own. The
    // list stays off until loadFields finds empty fields.
    fieldChoice_ = new wxChoice(p, ID_FIELD, wxDefaultPosition, wxDefaultSize, 1, noField);
    fieldChoice_->SetSelection(0);
    fieldChoice_->Disable();
    const wxString levels[] = {"B-T", "B-LT", "B-LTA"};
    // signatureLevel passes the selected name to the level lookup used by signDocument.
    // applySettingsToForm selects the stored name, or the first entry when that name is not in the
    // list.
    levelChoice_ = new wxChoice(p, wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, levels);
    levelChoice_->SetToolTip(
        _("B-T: mit Zeitstempel\nB-LT: dazu die Prüfdaten (Zertifikate, OCSP-Auskünfte, Sperrlisten) im Dokument\n"
          "B-LTA: dazu ein Dokumentzeitstempel; langzeitprüfbar und erneuerbar"));

    // Names for tools that look at the window (accessibility, tests).
    const std::pair<wxWindow*, const char*> named[] = {
        {documentField_, "documentField"}, {targetField_, "targetField"},     {visibleCheck_, "visibleCheck"},
        {pageSpin_, "pageSpin"},           {sealField_, "sealField"},         {zoomSpin_, "zoomSpin"},
        {signerChoice_, "signerChoice"},   {refreshButton_, "refreshButton"}, {reasonField_, "reasonField"},
        {locationField_, "locationField"}, {qualifiedRadio_, "qualifiedRadio"}, {advancedRadio_, "advancedRadio"},
        {convertCheck_, "convertCheck"},   {signButton_, "signButton"},       {templateButton_, "templateButton"},
        {sealButton_, "sealButton"},       {lastPageButton_, "lastPageButton"}, {timestampCheck_, "timestampCheck"},
        {fieldChoice_, "fieldChoice"},     {pageCountLabel_, "pageCountLabel"}, {viewChoice_, "viewChoice"},
        {zoomInButton_, "zoomInButton"},   {zoomOutButton_, "zoomOutButton"}, {levelChoice_, "levelChoice"}};
    // The names are set after creation because the constructors above pass no name.
    for (const auto& [window, name] : named) window->SetName(name);
    // The seal preview shows reason and location as they are typed.
    reasonField_->Bind(wxEVT_TEXT, &MainFrame::onSealTextChanged, this);
    locationField_->Bind(wxEVT_TEXT, &MainFrame::onSealTextChanged, this);
}

// The main panel holds a grid of one row and two columns: the document column (view bar, signature
// panel, growing preview) and the form column with the sign button under it.
void MainFrame::buildLayout() {
    wxWindow* p = mainPanel_;
    auto label = [p](const wxString& text) { return new wxStaticText(p, wxID_ANY, text); };
    auto line = [p] { return new wxStaticLine(p, wxID_ANY); };

    auto* frameBox = new wxBoxSizer(wxVERTICAL);
    frameBox->Add(mainPanel_, 1, wxEXPAND);

    // Only column 0 grows, so extra width goes to the preview. The form keeps its natural width.
    auto* panelGrid = new wxFlexGridSizer(1, 2, 3, 3);
    panelGrid->AddGrowableRow(0);
    panelGrid->AddGrowableCol(0);
    auto* documentColumn = new wxBoxSizer(wxVERTICAL);
    auto* viewBar = new wxBoxSizer(wxHORIZONTAL);
    viewBar->Add(zoomOutButton_, 0, wxALIGN_CENTER_VERTICAL);
    viewBar->Add(viewChoice_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 3);
    viewBar->Add(zoomInButton_, 0, wxALIGN_CENTER_VERTICAL);
    documentColumn->Add(viewBar, 0, wxBOTTOM, 3);
    documentColumn->Add(signaturePanel_, 0, wxEXPAND | wxBOTTOM, 3);
    documentColumn->Add(preview_, 1, wxEXPAND);
    panelGrid->Add(documentColumn, 1, wxEXPAND | wxALL, 3);

    // Cells go in pairs, label and control. A separator takes two line cells, so each row keeps
    // its label in column 0.
    auto* form = new wxFlexGridSizer(15, 2, 3, 3);
    form->AddGrowableCol(1);
    const int centred = wxALIGN_CENTER_VERTICAL;

    // A row's second cell: the field growing, then its button.
    auto fieldWithButton = [](wxWindow* field, wxWindow* button) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(field, 1, wxALIGN_CENTER_VERTICAL);
        if (button) row->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 3);
        return row;
    };

    form->Add(label(_("Dateiname")), 0, centred);
    form->Add(fieldWithButton(documentField_, documentButton_), 1, wxEXPAND);
    form->Add(line(), 0, wxEXPAND);
    form->Add(line(), 0, wxEXPAND);
    form->Add(label(_("Speichern als")), 0, centred);
    form->Add(fieldWithButton(targetField_, targetButton_), 1, wxEXPAND);

    // A control on the left, a button pushed to the right edge.
    auto rowWithButton = [&](wxWindow* control, wxWindow* button) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(control, 0, centred);
        // A 1 by 1 panel with proportion 1 takes up the free width, which pushes the button to the
        // right edge.
        row->Add(new wxPanel(p, wxID_ANY, wxDefaultPosition, wxSize(1, 1)), 1, wxEXPAND);
        row->Add(button, 0, centred);
        return row;
    };
    // An empty panel fills the label cell of the visible-signature row, so the pairs stay aligned.
    form->Add(new wxPanel(p));
    form->Add(rowWithButton(visibleCheck_, templateButton_), 1, wxEXPAND);
    form->Add(label(_("Seite")), 0, centred);
    auto* pageRow = rowWithButton(pageSpin_, lastPageButton_);
    // Inserted at index 1, between the spin control and the stretching panel, so the page count
    // stands right next to the page number.
    pageRow->Insert(1, pageCountLabel_, 0, centred | wxLEFT, 6);
    form->Add(pageRow, 1, wxEXPAND);
    form->Add(label(_("Signaturfeld")), 0, centred);
    form->Add(fieldChoice_, 1, wxEXPAND);

    form->Add(label(_("Signatursiegel")), 0, centred);
    form->Add(fieldWithButton(sealField_, sealButton_), 1, wxEXPAND);
    form->Add(label(_("Zoom")), 0, centred);
    form->Add(zoomSpin_, 0);
    form->Add(line(), 0, wxEXPAND);
    form->Add(line(), 0, wxEXPAND);
    form->Add(label(_("Signator")), 0, centred);
    form->Add(fieldWithButton(signerChoice_, refreshButton_), 1, wxEXPAND);
    form->Add(line(), 0, wxEXPAND);
    form->Add(line(), 0, wxEXPAND);
    form->Add(label(_("Grund")), 0, centred);
    form->Add(reasonField_, 1, wxEXPAND);
    form->Add(label(_("Ort")), 0, centred);
    form->Add(locationField_, 1, wxEXPAND);
    // The label cell of the row that holds the radio buttons and check boxes.
    form->AddSpacer(0);
    auto* choices = new wxBoxSizer(wxVERTICAL);
    choices->Add(qualifiedRadio_, 0, wxBOTTOM, 3);
    choices->Add(advancedRadio_, 0, wxBOTTOM, 3);
    choices->Add(convertCheck_, 0, wxBOTTOM, 3);
    choices->Add(timestampCheck_, 0, wxBOTTOM, 3);
    // Below the box it belongs to, so that the form column keeps its width.
    auto* levelRow = new wxBoxSizer(wxHORIZONTAL);
    levelRow->Add(label(_("Signaturniveau")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    levelRow->Add(levelChoice_, 0, wxALIGN_CENTER_VERTICAL);
    choices->Add(levelRow, 0, wxLEFT, 24);
    form->Add(choices, 0);
    // Two spacers close the last row of the grid, so the cell count stays even.
    form->AddSpacer(0);
    form->AddSpacer(0);

    auto* formBox = new wxBoxSizer(wxVERTICAL);
    formBox->Add(form, 0, wxEXPAND);
    formBox->Add(line(), 0, wxEXPAND | wxALL, 3);
    formBox->Add(signButton_, 0, wxEXPAND | wxTOP, 3);
    panelGrid->Add(formBox, 1, wxEXPAND | wxALL, 3);

    mainPanel_->SetSizer(panelGrid);
    SetSizer(frameBox);
    // The frame's minimum size is taken from what the sizers need.
    frameBox->SetSizeHints(this);
    Layout();
}

// The settings are loaded and applied, and any command-line document is opened, before the card
// read. The form stays disabled under a wait window while updateSlots lists the signers, then it
// is enabled again and the preview callbacks are wired.
void MainFrame::initialiseWindow() {
    logMessage("velorisPdf: Init on PLATFORM_LINUX");
    settings_.load(Config::instance());
    rebuildRecentMenu();
    applySettingsToForm();
    applyCommandLine();
    // settings_.version here is kWindowVersion, set by applySettingsToForm just before.
    SetTitle(wxString("Veloris PDF ") + wide(settings_.version));
    SetDropTarget(new FileDropTarget(*this));

    // The frame and the form are disabled, so no input reaches the handlers while the card read
    // blocks this handler.
    Disable();
    enableForm(false);
    Refresh();
    Update();
    // Owned by this frame until it is destroyed below.
    auto* wait = new PleaseWait(this);
    wait->Show();
    wait->CentreOnScreen();
    // Lets the disabled form and the wait window paint before updateSlots starts the card read.
    wxYield();

    // Fills the signer list and selects the first signer. refreshSignerInfo then takes that
    // signer's name for the seal text.
    updateSlots();
    refreshSignerInfo();
    // A document from the command line was opened while the list still
    // held its empty start entry; without a signer there is nothing to sign.
    if (signerChoice_->GetCount() == 0) signButton_->Disable();
    // Its seal was drawn before the signer was known; now it can name him.
    refreshSealPicture();
    wxYield();

    Enable();
    enableForm(true);
    // Sets the minimum back to 1 and keeps the current maximum.
    zoomSpin_->SetRange(1, zoomSpin_->GetMax());

    preview_->zoomChanged = [this](double zoom) {
        // The factor becomes a percentage by truncation: 0.755 shows as 75.
        zoomSpin_->SetValue(static_cast<int>(zoom * 100));
        Refresh();
    };
    preview_->fieldClicked = [this](std::size_t outline) {
        // outline is a position in outlinedFields_, which showFieldsOfPage fills in the same order
        // as the outlines it hands to the preview. A position outside the list is ignored.
        if (outline < outlinedFields_.size()) chooseField(outlinedFields_[outline]);
    };
    signaturePanel_->rowSelected = [this](int index) {
        guardedCall(this, [this, index] {
            const auto& signatures = signaturePanel_->report().signatures;
            // at() throws on an index outside the report instead of reading past it. A page of 0
            // or less means the report gives no page, so the view stays where it is.
            const int page = signatures.at(static_cast<std::size_t>(index)).page;
            if (page > 0 && page != pageSpin_->GetValue()) showPage(page);
        });
    };
    signaturePanel_->detailsRequested = [this](int index) { guardedCall(this, [this, index] { showSignatureDetails(index); }); };
    signaturePanel_->signedVersionRequested = [this](int index) {
        guardedCall(this, [this, index] { showSignedVersion(index); });
    };
    signaturePanel_->currentVersionRequested = [this] { guardedCall(this, [this] { showCurrentVersion(); }); };
    signaturePanel_->longTermRequested = [this] { guardedCall(this, [this] { makeLongTermVerifiable(); }); };
    // The step is added to the current page and truncated. showPage ignores pages outside 1 to the
    // page count, so a step past either end changes nothing. The preview is disabled while the
    // page renders.
    preview_->pageStep = [this](double step) {
        preview_->Disable();
        showPage(static_cast<int>(pageSpin_->GetValue() + step));
        preview_->Enable();
        preview_->SetFocus();
        Refresh();
    };
    preview_->firstPage = [this] { showPage(1); };
    preview_->lastPage = [this] { showLastPage(); };
    preview_->viewChanged = [this] { showViewInList(); };
    // The wait window is destroyed only after every callback is set.
    wait->Destroy();
}

// The stored settings go into the controls. The conversion box goes through setConversionWanted,
// so that while conversion is refused the stored choice is kept as the wish instead of ticking the
// box.
void MainFrame::applySettingsToForm() {
    const SignatureSettings& s = settings_.signature;
    visibleCheck_->SetValue(s.isVisible);
    showPath(sealField_, wide(s.sigXMLPath));
    // Only turned on: when the signature is not visible, the seal controls stay as the constructor
    // left them.
    if (s.isVisible) enableSealControls(true);
    zoomSpin_->SetValue(s.zoom);
    reasonField_->SetValue(wide(s.reason));
    locationField_->SetValue(wide(s.location));
    if (s.isQualified)
        qualifiedRadio_->SetValue(true);
    else
        advancedRadio_->SetValue(true);
    setConversionWanted(s.doConvert);
    timestampCheck_->SetValue(s.useTimestamp);
    // A stored level name that is not in the list selects index 0.
    const int level = levelChoice_->FindString(wide(s.level));
    levelChoice_->SetSelection(level == wxNOT_FOUND ? 0 : level);
    // Runs after the timestamp box has its value, so the level list is enabled or disabled to
    // match.
    enableTimestampCheck();
    if (settings_.window.maximized) {
        Maximize(true);
    } else {
        // On the display under the window's centre (the first one when none
        // is), wholly inside its usable area.
        const app::ScreenRect stored{settings_.window.x, settings_.window.y, settings_.window.w, settings_.window.h};
        // The centre is computed in long long and clamped to int. With x 100 and width 800 it is
        // 500, and a huge stored width cannot overflow it.
        const auto middle = [](int at, int size) {
            return static_cast<int>(std::clamp<long long>(at + static_cast<long long>(size) / 2, INT_MIN, INT_MAX));
        };
        // Returns wxNOT_FOUND when no display contains the centre; display 0 is used then.
        const int found = wxDisplay::GetFromPoint(
            wxPoint(middle(stored.x, stored.width), middle(stored.y, stored.height)));
        const wxRect area = wxDisplay(found == wxNOT_FOUND ? 0u : static_cast<unsigned>(found)).GetClientArea();
        // The stored rectangle is fitted into the display's usable area before it is applied.
        const app::ScreenRect placed = app::keepOnDisplay(stored, {area.x, area.y, area.width, area.height});
        Move(placed.x, placed.y);
        SetSize(placed.width, placed.height);
    }
    // Set after the stored settings are applied, so the saved settings carry this window's
    // version.
    settings_.version = kWindowVersion;
}

// Only a start with a document on the command line changes anything here.
void MainFrame::applyCommandLine() {
    if (!request_.startedWithDocument) return;
    // openDocument has already proposed a target name through targetNameFor. A target given on the
    // command line replaces it, but only when the document opened.
    if (!request_.documentPath.empty() && openDocument(request_.documentPath) && !request_.targetValue.empty())
        showPath(targetField_, request_.targetValue);
    // Options given on the command line take effect for this run: they
    // fill the form (and with it the settings written at close); options
    // left out keep what the user chose last time.
    if (request_.nonQualifiedGiven) {
        settings_.signature.isQualified = false;
        advancedRadio_->SetValue(true);
    }
    if (request_.hasReason) {
        settings_.signature.reason = narrow(request_.reasonValue);
        reasonField_->SetValue(request_.reasonValue);
    }
    if (request_.hasLocation) {
        settings_.signature.location = narrow(request_.locationValue);
        locationField_->SetValue(request_.locationValue);
    }
    // The command line can only turn conversion on; no option turns it off.
    if (request_.convertGiven) {
        settings_.signature.doConvert = true;
        setConversionWanted(true);
    }
}

// Copies the form back into settings_. onClose saves the result, and onSign calls it so that the
// signing run logs current values.
void MainFrame::collectFormIntoSettings() {
    SignatureSettings& s = settings_.signature;
    s.isVisible = visibleCheck_->GetValue();
    s.sigXMLPath = narrow(sealField_->GetValue());
    // The seal's folder, where selectSeal opens its dialog next time. It is empty when no seal is
    // set.
    s.sigImgDir = s.sigXMLPath.empty() ? std::string() : narrow(wxFileName(sealField_->GetValue()).GetPath());
    s.zoom = zoomSpin_->GetValue();
    s.reason = narrow(reasonField_->GetValue());
    s.location = narrow(locationField_->GetValue());
    s.isQualified = qualifiedRadio_->GetValue();
    s.doConvert = conversionWanted();
    // Without a server the box is forced off, so the stored choice is only updated while a server
    // is set. It then comes back when a server is configured again.
    if (!s.tsaUrl.empty()) s.useTimestamp = timestampCheck_->GetValue();
    s.level = narrow(levelChoice_->GetStringSelection());
    // With a chosen field, this is the free seal position saved before the field was chosen, not
    // the field's place.
    const auto [left, top] = freeSealPercent();
    s.xpos = static_cast<std::int32_t>(left);
    s.ypos = static_cast<std::int32_t>(top);
    // A minimised window's position and size are not stored.
    if (!IsIconized()) {
        const wxPoint position = GetPosition();
        const wxSize size = GetSize();
        // A maximised window keeps the place it had before.
        if (!IsMaximized()) {
            settings_.window.x = position.x;
            settings_.window.y = position.y;
            settings_.window.w = size.x;
            settings_.window.h = size.y;
        }
    }
    settings_.window.maximized = IsMaximized();
}

// The list is cleared first. SignerListing runs inside a WorkScope, so a close request stops it.
// Entries fill the list, and names are kept by the same index for refreshSignerInfo.
void MainFrame::updateSlots() {
    logMessage("velorisPdf: updateSlots");
    signerChoice_->Clear();
    app::SignerListing listing;
    const WorkScope work(*this, [&listing] { listing.stop(); });
    const app::SignerList list =
        listing.run(settings_, std::nullopt, qualifiedRadio_->GetValue(), app::cardReadLimit());
    signerEntries_ = list.entries;
    signerNames_ = list.names;
    for (const std::string& entry : signerEntries_) signerChoice_->Append(wide(entry));
    if (!signerEntries_.empty()) signerChoice_->SetSelection(0);
}

// Takes the name at the selected index of signerNames_, or the placeholder when nothing is
// selected or the index lies past the names. Reason and place are read from the form, and the
// description is emptied.
void MainFrame::refreshSignerInfo() {
    wxBusyCursor busy;
    const int selected = signerChoice_->GetSelection();
    std::string name = "Uninitialisiert";
    if (selected != wxNOT_FOUND && static_cast<std::size_t>(selected) < signerNames_.size())
        name = signerNames_[static_cast<std::size_t>(selected)];
    signerInfo_.location = narrow(locationField_->GetValue());
    signerInfo_.reason = narrow(reasonField_->GetValue());
    signerInfo_.signer = name;
    signerInfo_.description.clear();
}

// Switches the form as a whole. Some controls keep their own conditions when switched on again, as
// the lines after the loop show.
void MainFrame::enableForm(bool on) {
    for (wxWindow* w : std::initializer_list<wxWindow*>{
             lastPageButton_, sealButton_, documentButton_, templateButton_, targetButton_, documentField_, targetField_,
             sealField_, locationField_, reasonField_, zoomSpin_, pageSpin_, qualifiedRadio_, advancedRadio_,
             convertCheck_, visibleCheck_, preview_, signerChoice_, refreshButton_})
        w->Enable(on);
    // The field list is enabled only when the document has empty fields.
    fieldChoice_->Enable(on && !emptyFields_.empty());
    // A chosen field sets the seal's size, so the zoom spin stays off even when the form is
    // enabled.
    if (on && chosenField_) zoomSpin_->Disable();
    refreshButton_->Show(on);
    if (on) {
        // The timestamp and conversion boxes are re-evaluated instead of being enabled blindly.
        enableTimestampCheck();
        enableConvertCheck();
    } else {
        timestampCheck_->Disable();
    }
}

// Records whether the open document carries signatures, one of the two reasons to refuse
// conversion; a chosen field is the other.
void MainFrame::refuseConversion(bool refuse) {
    documentSigned_ = refuse;
    applyConversionRefusal();
}

// Acts only when the refusal changes. For example, with convert ticked, opening a signed document
// saves the wish (true) and unticks the box; opening an unsigned one later ticks it again. Acting
// on every call would overwrite the wish with the forced false.
void MainFrame::applyConversionRefusal() {
    const bool refuse = documentSigned_ || chosenField_.has_value();
    if (refuse != conversionRefused_) {
        if (refuse) {
            conversionWish_ = convertCheck_->GetValue();
            convertCheck_->SetValue(false);
        } else {
            convertCheck_->SetValue(conversionWish_);
        }
        conversionRefused_ = refuse;
    }
    enableConvertCheck();
}

void MainFrame::enableConvertCheck() {
    convertCheck_->Enable(!conversionRefused_);
    // When both reasons hold, the signed-document text is shown, because this first branch needs
    // documentSigned_ to be false.
    if (conversionRefused_ && !documentSigned_)
        convertCheck_->SetToolTip(_("Beim Signieren in ein vorbereitetes Signaturfeld wird nicht "
                                                     "umgewandelt: Die Umwandlung in das sichere Format würde die "
                                                     "Formularfelder entfernen."));
    else if (conversionRefused_)
        convertCheck_->SetToolTip(_("Das Dokument ist bereits signiert oder zertifiziert. Die "
                                                     "Umwandlung in das sichere Format würde die vorhandenen "
                                                     "Signaturen entfernen."));
    else
        convertCheck_->UnsetToolTip();
}

// The user's wish, even while refused. signDocument reads the box itself, which is unticked while
// conversion is refused.
bool MainFrame::conversionWanted() const { return conversionRefused_ ? conversionWish_ : convertCheck_->GetValue(); }

// While conversion is refused, only the wish changes, so the box stays unticked.
void MainFrame::setConversionWanted(bool on) {
    if (conversionRefused_)
        conversionWish_ = on;
    else
        convertCheck_->SetValue(on);
}

// A timestamp needs a server: without one the box is off and unticked (it
// would read as "a timestamp will be added") and says where to set one; the
// user's choice comes back with a server.
void MainFrame::enableTimestampCheck() {
    const bool serverSet = !settings_.signature.tsaUrl.empty();
    timestampCheck_->Enable(serverSet);
    if (!serverSet) timestampCheck_->SetValue(false);
    timestampCheck_->SetToolTip(serverSet ? wxString::Format(_("Zeitstempel von %s"), wide(settings_.signature.tsaUrl))
                                          : _("Kein Zeitstempeldienst eingestellt: Datei → Einstellungen\u00a0… → "
                                              "Zeitstempeldienst"));
    // The level list is enabled only when a server is set and the box is ticked.
    levelChoice_->Enable(serverSet && timestampCheck_->GetValue());
}

// The level is a property of the timestamped signature: offered only with it.
void MainFrame::onTimestampToggled(wxCommandEvent&) { enableTimestampCheck(); }

// Without a timestamp the level is "B-B", a name the level list does not offer. signDocument
// dereferences the lookup of this name, so every name returned here must be one that lookup knows.
std::string MainFrame::signatureLevel() const {
    if (!timestampServer()) return "B-B";
    return narrow(levelChoice_->GetStringSelection());
}

// A server only when the box is both enabled and ticked.
std::optional<signing::TimestampServer> MainFrame::timestampServer() const {
    if (!timestampCheck_->IsEnabled() || !timestampCheck_->GetValue()) return std::nullopt;
    return configuredTimestampServer();
}

// The server of the settings, whatever the box says.
std::optional<signing::TimestampServer> MainFrame::configuredTimestampServer() const {
    const SignatureSettings& s = settings_.signature;
    if (s.tsaUrl.empty()) return std::nullopt;
    signing::TimestampServer server;
    server.url = s.tsaUrl;
    server.policy = s.tsaPolicy;
    server.user = s.tsaUser;  // its password comes from the secret store or the user, never from the settings
    // The fallback CA file when one is set, otherwise the per-user CA file.
    server.trustedCaFile = fallbackCaFile_.empty() ? signing::ApplicationSession::perUserCaFile() : fallbackCaFile_;
    return server;
}

void MainFrame::enableSealControls(bool on) {
    // The page field stays: pages are read without a visible signature too.
    for (wxWindow* w : std::initializer_list<wxWindow*>{sealButton_, zoomSpin_, sealField_, templateButton_})
        w->Enable(on);
    // The seal in a chosen field is as large as the field allows.
    if (chosenField_) zoomSpin_->Disable();
    // A chosen field may still hide the seal on other pages; updateSealShown decides.
    updateSealShown(on);
    preview_->Refresh();
}

// With a chosen field, the seal shows only on that field's page, and only if the field has an
// area. For example, with the field on page 3 and page 2 in view, the seal is hidden.
void MainFrame::updateSealShown(bool visible) {
    bool shown = visible;
    if (chosenField_) {
        const signing::SignatureField& field = emptyFields_[*chosenField_];
        shown = visible && field.page == pageSpin_->GetValue() && hasArea(field.rect);
    }
    preview_->setShowSeal(shown);
}

// All field state is reset first. If listing the fields fails (the variant's other alternative),
// no fields remain and the list offers only the program's own field.
void MainFrame::loadFields(const wxString& path) {
    emptyFields_.clear();
    chosenField_.reset();
    freeSeal_.reset();
    preview_->releaseSeal();
    auto listed = signing::listSignatureFields(narrow(path));
    if (auto* fields = std::get_if<std::vector<signing::SignatureField>>(&listed)) {
        emptyFields_ = signing::emptyFields(*fields);
        logMessage("velorisPdf: ", narrow(path), " has ", fields->size(), " signature field(s), ", emptyFields_.size(),
                   " of them empty");
    }
    fieldChoice_->Clear();
    fieldChoice_->Append(_(kNoField));
    for (const signing::SignatureField& field : emptyFields_) {
        // The page suffix is added only for fields with a page above 0.
        const wxString page = field.page > 0 ? wxString::Format(_(" (Seite %d)"), field.page) : wxString();
        fieldChoice_->Append(wide(field.name) + page);
    }
    fieldChoice_->SetSelection(0);
    fieldChoice_->Enable(!emptyFields_.empty());
}

// An index beyond the field list is ignored. nullopt means the program's own field.
void MainFrame::chooseField(std::optional<std::size_t> index) {
    if (index && *index >= emptyFields_.size()) return;
    // The free place of the seal is kept for "kein Feld".
    if (index && !chosenField_)
        freeSeal_ = FreeSeal{preview_->sealX(), preview_->sealY(), preview_->zoom()};
    chosenField_ = index;
    // List index is field index + 1; 0 is the program's own field.
    fieldChoice_->SetSelection(index ? static_cast<int>(*index) + 1 : 0);
    if (index) {
        const signing::SignatureField& field = emptyFields_[*index];
        logMessage("velorisPdf: The signature goes into the field \"", field.name, "\"");
        if (field.page > 0 && field.page != pageSpin_->GetValue()) showPage(field.page);
    } else {
        preview_->releaseSeal();
        if (freeSeal_) {
            preview_->setZoom(freeSeal_->zoom);
            preview_->placeSeal(freeSeal_->x, freeSeal_->y);
            freeSeal_.reset();
        }
    }
    // Zoom can be changed only with a visible signature and no field chosen.
    zoomSpin_->Enable(visibleCheck_->GetValue() && !chosenField_);
    // A chosen field is a reason to refuse conversion, so the refusal is re-evaluated.
    applyConversionRefusal();
    showFieldsOfPage();
    Refresh();
}

// Outlines only the empty fields on the current page that have an area. outlinedFields_[k] holds
// the emptyFields_ index of outline k, which the preview's fieldClicked callback uses.
void MainFrame::showFieldsOfPage() {
    const int page = pageSpin_->GetValue();
    const auto& geometry = preview_->geometry();
    std::vector<app::PageArea> areas;
    std::optional<std::size_t> chosenOutline;
    outlinedFields_.clear();
    for (std::size_t i = 0; i < emptyFields_.size(); ++i) {
        const signing::SignatureField& field = emptyFields_[i];
        if (field.page != page || !hasArea(field.rect)) continue;
        // Compares the optional index with i; this is true only when a field is chosen and it is
        // field i.
        if (chosenField_ == i) chosenOutline = areas.size();
        // Maps the field's PDF rectangle, with its page box and rotation, into the coordinates of
        // the rendered picture.
        areas.push_back(app::areaOnPicture(field.rect, field.pageBox, field.rotation, geometry.pageWidth(),
                                           geometry.pageHeight()));
        outlinedFields_.push_back(i);
    }
    // A chosen field on this page holds the seal inside its area.
    if (chosenOutline) preview_->fixSealInto(areas[*chosenOutline]);
    preview_->setFieldOutlines(std::move(areas), chosenOutline);
    updateSealShown(visibleCheck_->GetValue());
}

// With a saved free place, the percentage is taken from it: x 150 on a page 600 wide gives 25.
// Otherwise, or when the page size is not positive, the preview's current seal position is used.
std::pair<double, double> MainFrame::freeSealPercent() const {
    const auto& geometry = preview_->geometry();
    if (!freeSeal_ || geometry.pageWidth() <= 0 || geometry.pageHeight() <= 0)
        return {preview_->sealLeftPercent(), preview_->sealTopPercent()};
    return {freeSeal_->x * 100 / geometry.pageWidth(), freeSeal_->y * 100 / geometry.pageHeight()};
}

// 1 while no document is open. While a signed version is shown, its pages are counted instead of
// the current document's.
int MainFrame::pageCount() const {
    if (documentField_->GetValue().empty()) return 1;
    return veloris::pageCount(viewedDocument());
}

// The temporary copy of a signed revision while one is shown, otherwise the document in the field.
std::string MainFrame::viewedDocument() const {
    return signedVersion_ ? signedVersion_->path() : narrow(documentField_->GetValue());
}

// Returns false when the file is missing, the first page cannot be rendered, the window is
// closing, or the user gives up choosing a seal. Only the first page's render gates the rest;
// after it the field, the recent list, the target name, the fields, the verification and the
// conversion refusal follow.
bool MainFrame::openDocument(const wxString& path) {
    std::error_code error;
    // With the error_code overload, a failed check counts as a missing file instead of throwing.
    if (!std::filesystem::exists(narrow(path), error)) {
        showWarning(_("Das ausgewählte Pdf konnte nicht zugegriffen werden. Bitte überprüfen Sie ob "
                                       "die Datei existiert und ob sie Leserechte dafür besitzen."),
                    this);
        logError("velorisPdf: Error in pdf file. Could not find file.");
        return false;
    }
    // The page, the shown revision and the panel's revision marker are reset before anything of
    // the new file is shown.
    pageSpin_->SetValue(1);
    signedVersion_.reset();
    viewedRevision_.reset();
    signaturePanel_->showingRevision(std::nullopt);
    // The inventory tells whether the file is encrypted, signed or certified, and gives the engine
    // status used in the encryption message.
    const DocumentInventory inventory = signing::inventoryOfFile(narrow(path));
    const bool encrypted = inventory.encrypted();
    const wxString encryptedText = wide(signing::describeEngineStatus(inventory.status, textLanguage()));
    const wxImage picture = toImage(renderAway(narrow(path), 1));
    // The window closes: a render stopped for that says nothing about the
    // document, and a box now would hold the closing window open.
    if (closeAfterWork_) return false;
    // An encrypted file gets the engine's status text; any other render failure gets the general
    // message.
    if (!picture.IsOk()) {
        showWarning(encrypted ? encryptedText
                              : _("Das ausgewählte Pdf kann nicht in der Dateivorschau angezeigt "
                                                   "werden. Vielleicht ist es kaputt oder nicht mit velorisPdf "
                                                   "kompatibel."),
                    this);
        logError(encrypted ? "velorisPdf: Error in pdf file. The document is encrypted."
                           : "velorisPdf: Error in pdf file. Could not generate preview picture");
        return false;
    }
    preview_->setPageImage(picture);
    preview_->setOutlines({});
    showPath(documentField_, path);
    settings_.rememberDocument(narrow(path));
    rebuildRecentMenu();
    targetNameFor(path);
    loadFields(path);
    // Verification starts only for a file with signatures, a certification or signature keys.
    // Otherwise any running check is cancelled and the panel is emptied.
    if (inventory.signatures > 0 || inventory.certified || inventory.signatureKeysSeen)
        verifySignatures(path);
    else {
        verification_->cancel();
        signaturePanel_->clear();
    }
    const bool signedDocument = signing::conversionWouldRemoveSignatures(inventory);
    if (signedDocument)
        logMessage("velorisPdf: ", narrow(path), " carries ", signing::describeSignatures(inventory),
                   "; the conversion into the archival format is switched off for it");
    refuseConversion(signedDocument);
    // An encrypted document shows in the preview but cannot be signed as it
    // is (its archival copy could be).
    if (encrypted && !convertCheck_->GetValue()) {
        logError("velorisPdf: The document is encrypted: ", narrow(path));
        showWarning(encryptedText, this);
    }

    if (visibleCheck_->GetValue()) {
        enableSealControls(true);
        // Until a seal loads or the user gives up choosing another one.
        for (;;) {
            const std::string sealPath = narrow(sealField_->GetValue());
            if (loadSealWithCursor(sealPath)) break;
            showWarning(_("Das ausgewählte Signatursiegel kann nicht in der Dateivorschau angezeigt "
                                           "werden. Vielleicht ist es kaputt oder nicht mit velorisPdf kompatibel."),
                        this);
            logError("velorisPdf: Error loading the signature picture: ", sealPath);
            wxMessageDialog question(this, _("Wollen Sie ein neues Signatursiegel auswählen?"),
                                     _("Fehler im Signatursiegel"), wxYES_NO | wxICON_QUESTION);
            if (question.ShowModal() != wxID_YES) {
                enableSealControls(false);
                // The document stays open here, with the seal controls off, although the call
                // reports false.
                return false;
            }
            // If the user cancels this dialog, the loop tries the same path again and asks once
            // more.
            selectSeal();
        }
    }
    if (!documentField_->GetValue().empty()) {
        const int pages = pageCount();
        // The range is only widened here. showPage checks each page against pageCount.
        if (pages > pageSpin_->GetMax()) pageSpin_->SetRange(1, pages);
        pageCountLabel_->SetLabel(wxString::Format(_("von %d"), pages));
        pageSpin_->Enable();
        lastPageButton_->Enable();
    }
    if (signerChoice_->GetCount() > 0) signButton_->Enable();
    preview_->setZoom(zoomSpin_->GetValue() / 100.0);
    // Stored percentages become picture pixels: xpos 25 on a picture 800 wide gives 200.
    preview_->placeSeal(settings_.signature.xpos / 100.0 * picture.GetWidth(),
                        picture.GetHeight() * settings_.signature.ypos / 100.0);
    // A document prepared for one signature proposes its field.
    chooseField(emptyFields_.size() == 1 ? std::optional<std::size_t>(0) : std::nullopt);
    preview_->Refresh();
    Refresh();
    return true;
}

// The proposed name for the signed file goes into the target field and is also returned.
wxString MainFrame::targetNameFor(const wxString& path) {
    // The command-line signer proposes the same name (a dot in a folder
    // name is not taken for the extension).
    const wxString name = wide(signing::signedFileName(narrow(path)));
    showPath(targetField_, name);
    return name;
}

void MainFrame::chooseTargetFile() {
    // The dialog opens in the output file's folder with its name filled in:
    // the toolkit's dialog needs a folder to start in, not a file name.
    const wxFileName current(targetField_->GetValue());
    wxFileDialog dialog(this, _("Zieldatei auswählen"), current.GetPath(), current.GetFullName(),
                        _("pdf Dateien (*.pdf)|*.pdf"), wxFD_SAVE, wxDefaultPosition, wxDefaultSize, "filedlg");
    // Kept as the dialog returns it; an existing file chosen here is handled later by
    // targetPathForSigning.
    if (dialog.ShowModal() == wxID_OK) showPath(targetField_, dialog.GetPath());
}

void MainFrame::newDocument() {
    // The form goes back to the stored settings only when the user closes
    // the open document; the file dialog comes either way.
    if (preview_->hasPage()) {
        wxMessageDialog question(this, _("Soll das geöffnete Dokument geschlossen werden?"),
                                 _("Neues Dokument"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
        if (question.ShowModal() == wxID_YES) applySettingsToForm();
    }
    selectDocument();
}

// Only a drop of exactly one file is handled. The extension is the part after the last dot,
// compared without case, so "Report.Final.PDF" opens as a document. A name without a dot is
// compared as a whole.
void MainFrame::onFilesDropped(const wxArrayString& names) {
    if (names.size() != 1) return;
    const wxString& name = names[0];
    const int dot = name.Find('.', true);
    const wxString extension = dot == wxNOT_FOUND ? name : name.Mid(static_cast<size_t>(dot) + 1);
    if (extension.IsSameAs("pdf", false)) {
        openDocument(name);
    } else if (extension.IsSameAs("xml", false)) {
        askVisibleSignature(name);
    } else {
        showWarning(_("Nur PDF als Dokument oder Signatursiegel(XML) Dateien erlaubt"), this);
        logError("File with wrong file extension dropped");
    }
}

bool FileDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) {
    // Addresses of local files become paths; other addresses are no files
    // this program can read and refuse the whole drop.
    wxArrayString paths;
    for (const wxString& name : names) {
        if (name.StartsWith("file://")) {
            // URLToFileName turns the file address into a local path.
            paths.push_back(wxFileName::URLToFileName(name).GetFullPath());
        } else if (name.Find("://") != wxNOT_FOUND) {
            logError("velorisPdf: Only local files can be dropped: ", narrow(name));
            return false;
        } else {
            paths.push_back(name);
        }
    }
    bool accepted = false;
    // onFilesDropped does its own count check. The drop is reported as accepted only for a single
    // file, and only if the handler returned without leaving the guarded call.
    guardedCall(&frame_, [&] {
        frame_.onFilesDropped(paths);
        if (paths.size() != 1) {
            logError("More than one File dropped into Veloris PDF");
            return;
        }
        logMessage(narrow(paths[0]), " dropped.");
        accepted = true;
    });
    return accepted;
}

void MainFrame::showLastPage() { showPage(pageCount()); }

// renderAway waits for the render job while the event loop keeps running, so showPage can be
// called again during it. That inner call only records wantedPage_, and the loop renders that page
// next. Only the latest request survives: with page 2 rendering and requests for 5 and then 6,
// page 6 follows page 2.
void MainFrame::showPage(int n) {
    // A page asked for while another one is rendered follows it.
    if (rendering_) {
        wantedPage_ = n;
        return;
    }
    rendering_ = true;
    for (std::optional<int> next = n; next; next = std::exchange(wantedPage_, std::nullopt)) {
        // Pages are counted from 1; there is nothing to show before the first.
        const int pages = pageCount();
        // Pages outside 1 to the page count are skipped, and the loop moves on to any newer
        // request.
        if (*next < 1 || pages < *next) continue;
        pageSpin_->SetValue(*next);
        pageCountLabel_->SetLabel(wxString::Format(_("von %d"), pages));
        const PageImage page = renderAway(viewedDocument(), *next);
        // The window is closing: the result is dropped, along with any newer page request.
        if (closeAfterWork_) break;
        preview_->setPageImage(toImage(page));
        showFieldsOfPage();
        updateOutlines();
    }
    rendering_ = false;
}

// Runs the page render inside a WorkScope, so a close request stops the job. The job's result,
// whatever it is, is returned.
PageImage MainFrame::renderAway(const std::string& document, int page) {
    app::PageRenderJob job;
    const WorkScope work(*this, [&job] { job.stop(); });
    return job.run(document, page);
}

// Each view command changes the preview first and then updates the view list.
void MainFrame::fitPage() {
    preview_->setFit(app::PageFit::page);
    showViewInList();
}

void MainFrame::fitWidth() {
    preview_->setFit(app::PageFit::width);
    showViewInList();
}

void MainFrame::zoomViewIn() {
    preview_->zoomIn();
    showViewInList();
}

void MainFrame::zoomViewOut() {
    preview_->zoomOut();
    showViewInList();
}

// A fit mode selects entry 0 (page) or 1 (width). Otherwise the view percentage is rounded and
// looked up in kViewSteps, and step k selects entry 2 + k. A percentage that is not a step leaves
// the list as it is.
void MainFrame::showViewInList() {
    const app::PreviewGeometry& geometry = preview_->geometry();
    if (geometry.fit() != app::PageFit::none) {
        viewChoice_->SetSelection(geometry.fit() == app::PageFit::page ? 0 : 1);
        return;
    }
    const auto* step = std::find(app::kViewSteps.begin(), app::kViewSteps.end(),
                                 static_cast<int>(std::lround(geometry.viewPercent())));
    if (step != app::kViewSteps.end()) viewChoice_->SetSelection(2 + static_cast<int>(step - app::kViewSteps.begin()));
}

// Entry 0 fits the page, entry 1 fits the width, and entries from 2 on set the matching step.
// Other values do nothing.
void MainFrame::onViewChosen(wxCommandEvent&) {
    guardedCall(this, [this] {
        const int selected = viewChoice_->GetSelection();
        if (selected == 0)
            fitPage();
        else if (selected == 1)
            fitWidth();
        else if (selected >= 2 && static_cast<std::size_t>(selected - 2) < app::kViewSteps.size())
            preview_->setViewPercent(app::kViewSteps[static_cast<std::size_t>(selected - 2)]);
    });
}

void MainFrame::onViewCommand(wxCommandEvent& event) {
    guardedCall(this, [this, id = event.GetId()] {
        switch (id) {
        case ID_ZOOM_IN: zoomViewIn(); break;
        case ID_ZOOM_OUT: zoomViewOut(); break;
        case ID_FIT_PAGE: fitPage(); break;
        case ID_FIT_WIDTH: fitWidth(); break;
        default: break;
        }
    });
}

// The check runs in VerificationJob with the settings' online and revocation flags, the program's
// CA files, and the fallback file if one is set. Its report comes back through the callback and is
// shown under guardedCall.
void MainFrame::verifySignatures(const wxString& path) {
    verify::ValidationSettings settings;
    settings.online = settings_.verification.online;
    settings.requireRevocation = settings_.verification.requireRevocation;
    std::vector<std::string> caFiles = signing::ApplicationSession::verificationCaFiles();
    if (!fallbackCaFile_.empty()) caFiles.push_back(fallbackCaFile_);
    logMessage("velorisPdf: verifying the signatures of ", narrow(path));
    signaturePanel_->showChecking();
    verification_->start(narrow(path), settings, std::move(caFiles), [this](verify::FileReport report) {
        guardedCall(this, [this, &report] { showVerification(report); });
    });
}

// The verdicts are logged, the panel shows the report, and the outlines are drawn. Layout follows
// because the panel's size may have changed.
void MainFrame::showVerification(const verify::FileReport& report) {
    std::string verdicts;
    for (const verify::SignatureReport& signature : report.signatures)
        verdicts += " " + std::string(verify::nameOf(signature.indication));
    logMessage("velorisPdf: signatures of ", report.file, ":", verdicts.empty() ? " none" : verdicts);
    signaturePanel_->showReport(report);
    updateOutlines();
    mainPanel_->Layout();
}

bool MainFrame::verifying() const { return verification_->running(); }

// An index outside the report does nothing. The dialog's kShowSignedVersion answer opens that
// revision.
void MainFrame::showSignatureDetails(int index) {
    const verify::FileReport& report = signaturePanel_->report();
    if (index < 0 || static_cast<std::size_t>(index) >= report.signatures.size()) return;
    SignatureDetailsDialog dialog(this, report.signatures[static_cast<std::size_t>(index)], report.revisions);
    if (dialog.ShowModal() == SignatureDetailsDialog::kShowSignedVersion) showSignedVersion(index);
}

// A signed revision is the first signedLength bytes of the file. They are copied in pieces of 1
// MiB: 2.5 MiB goes as 1, 1 and 0.5 MiB. A file shorter than signedLength makes the read fail, and
// the warning is shown.
void MainFrame::showSignedVersion(int index) {
    const verify::FileReport& report = signaturePanel_->report();
    if (index < 0 || static_cast<std::size_t>(index) >= report.signatures.size()) return;
    const verify::SignatureReport& signature = report.signatures[static_cast<std::size_t>(index)];
    // The revision is the file's first bytes: copied into an owner-only
    // temporary file, which the preview renders.
    std::optional<TempFile> copy = TempFile::create("veloris-revision-");
    bool written = copy.has_value();
    if (written) {
        std::ifstream in(narrow(documentField_->GetValue()), std::ios::binary);
        std::ofstream out(copy->path(), std::ios::binary | std::ios::trunc);
        std::vector<char> piece(1 << 20);
        // written is checked before each piece, so the first failed read or write ends the copy.
        for (std::uint64_t left = signature.signedLength; written && left > 0;) {
            const std::streamsize want = static_cast<std::streamsize>(std::min<std::uint64_t>(left, piece.size()));
            written = static_cast<bool>(in.read(piece.data(), want)) && static_cast<bool>(out.write(piece.data(), want));
            left -= static_cast<std::uint64_t>(want);
        }
        // A failed flush also counts as a failed copy.
        written = written && static_cast<bool>(out.flush());
    }
    if (!written) {
        logError("velorisPdf: the signed version of ", narrow(documentField_->GetValue()), " could not be written");
        showWarning(_("Die signierte Version konnte nicht angezeigt werden."), this);
        return;
    }
    // The temporary file lives as long as signedVersion_; viewedDocument and pageCount read it
    // from there.
    signedVersion_ = std::move(copy);
    viewedRevision_ = signature.revision;
    signaturePanel_->showingRevision(signature.revision);
    signButton_->Disable();  // the form still signs the document as it is
    const int pages = pageCount();
    // The signature's page if the revision has it, otherwise page 1.
    showPage(signature.page > 0 && signature.page <= pages ? signature.page : 1);
    mainPanel_->Layout();
}

// Does nothing unless a signed version is shown. The current page is kept if the current document
// has it, otherwise its last page is shown.
void MainFrame::showCurrentVersion() {
    if (!signedVersion_) return;
    signedVersion_.reset();
    viewedRevision_.reset();
    signaturePanel_->showingRevision(std::nullopt);
    if (signerChoice_->GetCount() > 0) signButton_->Enable();
    // The sign button comes back only when signers are listed.
    showPage(std::min(pageSpin_->GetValue(), pageCount()));
    mainPanel_->Layout();
}

// Outlines the reported signatures on the current page that have a rectangle. Each gets one colour
// for valid, one for invalid, and one for every other verdict.
void MainFrame::updateOutlines() {
    std::vector<PdfPreviewWindow::Outline> outlines;
    const int page = pageSpin_->GetValue();
    const auto& geometry = preview_->geometry();
    for (const verify::SignatureReport& signature : signaturePanel_->report().signatures) {
        if (signature.page != page || !signature.rect) continue;
        // An older revision shows only the signatures it already had.
        if (viewedRevision_ && signature.revision > *viewedRevision_) continue;
        const app::Verdict verdict = app::verdictOf(signature);
        const wxColour colour = verdict == app::Verdict::Valid     ? wxColour(46, 139, 64)
                                : verdict == app::Verdict::Invalid ? wxColour(196, 40, 48)
                                                                   : wxColour(230, 160, 20);
        outlines.push_back({app::areaOnPicture(*signature.rect, signature.pageBox, signature.pageRotation,
                                               geometry.pageWidth(), geometry.pageHeight()),
                            colour});
    }
    preview_->setOutlines(std::move(outlines));
}

// The seal picture is refreshed only after the seal loaded.
bool MainFrame::loadSealWithCursor(const std::string& path) {
    wxBusyCursor busy;
    return loadSeal(path) && refreshSealPicture();
}

// An empty or missing path fails without a message. Only an unknown seal type gets a warning;
// other load problems just return false. On failure seal_ and sealLoaded_ keep their earlier
// values.
bool MainFrame::loadSeal(const std::string& path) {
    logMessage("velorisPdf: Loading signature seal from ", path);
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(path, error)) return false;
    std::variant<SealDescriptor, signing::SigningOutcome> loaded = signing::loadSealFile(path);
    if (const auto* problem = std::get_if<signing::SigningOutcome>(&loaded)) {
        if (problem->kind == signing::OutcomeKind::sealKindUnknown)
            showWarning(_("Als Signatursiegel werden nur die folgende Dateitypen unterstützt: PNG, "
                                           "JPG und XML Signatursiegel"),
                        this);
        return false;
    }
    seal_ = std::move(std::get<SealDescriptor>(loaded));
    sealLoaded_ = true;
    placeSealDescriptor();
    return true;
}

// Copies the preview's seal box into seal_, after keepSealOnPage moves it onto the page. w and h
// hold the right edge and the top measured from the foot, not a width and a height. For example,
// left 10, right 40, top 20 and bottom 30 percent from the top give x 10, y 70, w 40, h 80.
void MainFrame::placeSealDescriptor() {
    // The preview measures from the top of the page, the PDF from its foot.
    seal_.positionType = 0;
    preview_->keepSealOnPage();
    seal_.x = preview_->sealLeftPercent();
    seal_.y = 100.0 - preview_->sealBottomPercent();
    seal_.w = preview_->sealRightPercent();
    seal_.h = 100.0 - preview_->sealTopPercent();
    seal_.page = pageSpin_->GetValue();
}

// Draws the seal with the signer's name, reason and place as a JPEG and decodes it from memory.
// False when no seal is loaded, the JPEG is empty, or decoding fails.
bool MainFrame::refreshSealPicture() {
    if (!sealLoaded_) return false;
    const SealSignatureData data{signerInfo_.signer, signerInfo_.reason, signerInfo_.location};
    bool shown = false;
    const std::vector<std::uint8_t> jpeg = sealPreviewJpeg(seal_, data);
    wxMemoryInputStream stream(jpeg.data(), jpeg.size());
    wxImage picture;
    if (!jpeg.empty() && picture.LoadFile(stream, wxBITMAP_TYPE_ANY) && picture.IsOk()) {
        preview_->setSealImage(picture);
        preview_->Refresh();
        shown = true;
    }
    Refresh();
    return shown;
}

// No seal means nothing to cut, so the answer is true. refreshSignerInfo takes the current reason
// and place first. When the text does not fit, the user is asked; No is the default and its button
// is labelled Cancel.
bool MainFrame::confirmSealText() {
    if (!sealLoaded_) return true;
    refreshSignerInfo();
    if (signing::sealTextFits(seal_, {signerInfo_.signer, signerInfo_.reason, signerInfo_.location})) return true;
    wxMessageDialog question(this, wide(signing::sealTextCutText(textLanguage())), _("Warnung"),
                             wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
    question.SetExtendedMessage(_("Kürzen Sie Grund oder Ort, damit der ganze Text im Siegel "
                                                   "steht. Möchten Sie trotzdem signieren?"));
    question.SetYesNoLabels(_("&Trotzdem signieren"), wxID_CANCEL);
    return question.ShowModal() == wxID_YES;
}

// The dialog opens in the last seal folder. The settings take the chosen path even when the seal
// then fails to load.
void MainFrame::selectSeal() {
    wxFileDialog dialog(this, _("Signatursiegel auswählen"), wide(settings_.signature.sigImgDir),
                        wxEmptyString,
                        _("Unterstützte Signatursiegel|*.xml;*.XML;*.jpg;*.JPG;*.jpeg;*.JPEG;*.png;"
                                           "*.PNG|Alle Dateien (*.*)|*.*"),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK) return;
    settings_.signature.sigXMLPath = narrow(dialog.GetPath());
    settings_.signature.sigImgDir = narrow(dialog.GetDirectory());
    showPath(sealField_, wide(settings_.signature.sigXMLPath));
    loadSealWithCursor(settings_.signature.sigXMLPath);
}

// A dropped seal loads at once when the signature is already visible. Otherwise it loads only if
// the user agrees. Either way the seal field shows the dropped path.
void MainFrame::askVisibleSignature(const wxString& path) {
    if (visibleCheck_->GetValue()) {
        enableSealControls(true);
        loadSealWithCursor(narrow(path));
    } else {
        wxMessageDialog question(this, _("Wollen sie das PDF sichtbar signieren?"), _("Sichtbare Signatur"),
                                 wxYES_NO | wxICON_QUESTION);
        if (question.ShowModal() == wxID_YES) {
            visibleCheck_->SetValue(true);
            enableSealControls(true);
            loadSealWithCursor(narrow(path));
        }
    }
    showPath(sealField_, path);
}

// An empty or missing target is returned as it is, with replaceTarget_ false. For an existing
// file, replaceTarget_ is set and the user either agrees to replace it or picks a new name; an
// empty answer makes onSign warn.
wxString MainFrame::targetPathForSigning() {
    replaceTarget_ = false;
    const wxString candidate = targetField_->GetValue();
    std::error_code error;
    if (candidate.empty() || !std::filesystem::exists(narrow(candidate), error)) return candidate;
    // A file the user agreed to replace, or chose in the save dialog (which
    // asks no more), is replaced; any other existing file is kept.
    replaceTarget_ = true;
    if (askOverwrite(this)) return candidate;
    return chooseNewTarget(this);
}

bool MainFrame::signDocument(const wxString& source, const wxString& target) {
    signing::SignatureOrder order;
    order.source = narrow(source);
    order.target = narrow(target);
    order.reason = narrow(reasonField_->GetValue());
    order.location = narrow(locationField_->GetValue());
    order.kind = qualifiedRadio_->GetValue() ? signing::SignatureKind::qualified : signing::SignatureKind::advanced;
    order.convert = convertCheck_->GetValue();
    // The slot is the index of the selected signer.
    order.slot = signerChoice_->GetSelection();
    if (!fallbackCaFile_.empty()) order.extraCaFile = fallbackCaFile_;
    order.timestamp = timestampServer();
    // A server that needs a password and gets none ends the signing before anything runs.
    if (order.timestamp && !askTimestampPassword(*order.timestamp)) return false;
    order.existingTarget = replaceTarget_ ? ExistingTarget::Replace : ExistingTarget::Keep;
    if (visibleCheck_->GetValue()) {
        // The seal box is re-read from the preview, so the order carries the place the user sees.
        placeSealDescriptor();
        order.seal = signing::SealOrder{narrow(sealField_->GetValue()), seal_.page,
                                        signing::PercentRect{seal_.x, seal_.y, seal_.w, seal_.h}};
    }
    // Into the chosen field, the seal fitted into it (its corners unused).
    if (chosenField_) order.field = emptyFields_[*chosenField_].name;

    // The conversion, reading, hashing and writing run off the GUI thread,
    // on copies of the settings and the order; the PIN is asked here, on
    // the GUI thread.
    successNotes_.clear();
    BackgroundSigning signing(this, order.convert);
    const WorkScope work(*this, [&signing] { signing.stop(); });
    // B-LT and B-LTA: the extension's outcome comes back beside the
    // signing run's (written on the worker, read once it is done).
    const longterm::Level level = *longterm::levelNamed(signatureLevel());
    std::optional<longterm::ExtensionOutcome> extension;
    // The worker gets copies of settings_ and the order, so it never reads the window's own.
    // extension is captured by reference; run returns only after the worker is done.
    const signing::SigningOutcome outcome = signing.run(
        [settings = settings_, order, level, &extension](std::shared_ptr<PinPrompt> prompt,
                                                           signing::SigningObserver& observer) {
            signing::SigningRun run(settings, std::move(prompt), observer);
            longterm::LevelSigningOutcome done = longterm::signAtLevel(run, order, level, TrustedCertStore::instance());
            extension = std::move(done.extension);
            return done.signing;
        });
    // The signing succeeded but the extension to the chosen level did not. This is shown as a
    // failure and returns false, so onSign does not open the result.
    if (outcome.ok() && extension && extension->kind != longterm::ExtensionOutcome::Kind::Extended) {
        if (closeAfterWork_) return false;
        showExtensionFailure(extension->message);
        return false;
    }
    if (outcome.ok()) {
        // Notes about what the conversion lost, and about a seal that could not be shown in its
        // field. onSign shows them in its question about opening the file.
        successNotes_ = wide(signing::conversionLossText(outcome, textLanguage()));
        if (outcome.sealNotShown)
            successNotes_ += wide(signing::sealNotShownText(outcome.field, textLanguage()));
        return true;
    }
    // Cancelled by the user during the conversion (or by closing the
    // window): nothing was written and the card was not asked; there is
    // nothing to tell.
    if (outcome.kind == signing::OutcomeKind::cancelled) {
        logMessage("velorisPdf: Signing cancelled");
        return false;
    }
    // The window closes: the run has logged how it ended, nobody reads a box.
    if (closeAfterWork_) return false;

    // The run has logged the failure already; the person reads it here.
    wxMessageDialog box(this, wide(signing::outcomeText(outcome, textLanguage())), _("Error"),
                        wxOK | wxICON_ERROR);
    box.ShowModal();
    return false;
}

// The open document with the validation data of all its signatures and a
// document timestamp (B-LTA; a B-LTA document is renewed) into "Speichern
// als". The card is not needed; the services are asked off the GUI thread.
void MainFrame::makeLongTermVerifiable() {
    std::optional<signing::TimestampServer> server = configuredTimestampServer();
    if (!server) {
        showWarning(_("Kein Zeitstempeldienst eingestellt: Datei → Einstellungen\u00a0… → Zeitstempeldienst"), this);
        return;
    }
    const wxString source = documentField_->GetValue();
    const wxString target = targetPathForSigning();
    // Nothing happens without a document or a target; targetPathForSigning leaves the target empty
    // when the user gives none.
    if (source.empty() || target.empty()) return;
    if (!askTimestampPassword(*server)) return;
    longterm::ExtensionOrder order;
    order.source = narrow(source);
    order.target = narrow(target);
    order.level = longterm::Level::BLTA;
    order.timestamp = server;
    order.existingTarget = replaceTarget_ ? ExistingTarget::Replace : ExistingTarget::Keep;
    // The worker owns its trusted CAs: the per-user file and the fallback.
    auto anchors = std::make_shared<TrustedCertStore>();
    anchors->loadTrustedFile(signing::ApplicationSession::perUserCaFile());
    if (!fallbackCaFile_.empty()) anchors->loadTrustedFile(fallbackCaFile_);

    std::optional<longterm::ExtensionOutcome> outcome;
    {
        app::BackgroundWait wait;
        const wxWindowDisabler disabler;  // one document at a time, nothing else meanwhile
        const wxBusyCursor busy;
        // The extension has no point to stop at: a close request meanwhile
        // waits for it (the services' timeouts bound it), then closes.
        const WorkScope work(*this, [] {});
        // The worker takes copies of the order and the store. Its result reaches outcome through a
        // call posted through the wait's link, and that same posted call ends the wait.
        std::thread job([link = wait.link(), order, anchors, result = &outcome, wait = &wait] {
            longterm::ExtensionOutcome done = longterm::extendDocument(order, *anchors);
            link->post([result, wait, done = std::move(done)] {
                *result = done;
                wait->end();
            });
        });
        job.detach();
        wait.run();
    }
    // No result, or a close pending, ends here without a message.
    if (!outcome || closeAfterWork_) return;
    if (outcome->kind != longterm::ExtensionOutcome::Kind::Extended) {
        showExtensionFailure(outcome->message);
        return;
    }
    // The extended file is opened in the window, so its new state is verified and shown.
    openDocument(target);
    targetNameFor(target);
}

// A server with a user needs its password: from the secret store, else
// asked. False when the user gave none.
bool MainFrame::askTimestampPassword(signing::TimestampServer& server) {
    if (server.user.empty()) return true;
    server.password = tsaPassword(this, server.url, server.user);
    return server.password.has_value();
}

// The reason given by the extension is shown under a fixed message.
void MainFrame::showExtensionFailure(const std::string& reason) {
    wxMessageDialog box(this,
                        _("Das Dokument wurde nicht langzeitprüfbar; es wurde nichts geschrieben.") + "\n\n" + wide(reason),
                        _("Error"), wxOK | wxICON_ERROR);
    box.ShowModal();
}

// Stores the free seal place as percentages, and the source and target folders for the next file
// dialogs.
void MainFrame::rememberAfterSigning(const wxString& source, const wxString& target) {
    const auto [left, top] = freeSealPercent();
    settings_.signature.xpos = static_cast<std::int32_t>(left);
    settings_.signature.ypos = static_cast<std::int32_t>(top);
    settings_.pdfDir = narrow(wxFileName(source).GetPath());
    settings_.pdfOutDir = narrow(wxFileName(target).GetPath());
}

// The manual's path depends on the window language. A missing file, an unknown type, no open
// command, or a failed start each log the problem and tell the user where the manual is.
void MainFrame::openManual() {
    const std::string manual = manualPath(windowLanguage());
    std::error_code error;
    if (!std::filesystem::exists(manual, error)) {
        showWarning(wxString::Format(_("Dokumentation konnte nicht geöffnet werden (Datei %s nicht "
                                                        "vorhanden)!"),
                                     wide(manual)),
                    this);
        logError("velorisPdf: Could not open document ", manual, ". File does not exist");
        return;
    }
    // Whatever keeps the manual from opening, the person learns where it is.
    const wxString where = "\n" + _("Das Handbuch liegt unter: ") + wide(manual);
    std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension("pdf"));
    wxString command;
    if (!type) {
        logError("Could not open document ", manual, " extension not supported");
        showWarning(_("Dokument konnte nicht geöffnet werden (Endung: .pdf unbekannt)!") + where, this);
        return;
    }
    if (!type->GetOpenCommand(&command, wxFileType::MessageParameters(wide(manual), wxEmptyString)) || command.empty()) {
        logError("Could not open document ", manual, " extension not supported");
        showWarning(_("Kein Programm mit der Endung '.pdf' assoziiert") + where, this);
        return;
    }
    const wxString noViewer =
        _("Es ist kein Programm zum Anzeigen von PDF-Dokumenten eingerichtet.") + where;
    // False means the viewer did not start. The callback handles a failure reported later and
    // shows the same message.
    if (!launchOpener(this, wide(manual), [this, noViewer](int) { showWarning(noViewer, this); })) {
        logError("velorisPdf: Could not start xdg-open for ", manual);
        showWarning(noViewer, this);
    }
}

void MainFrame::openProductPage() {
    // The address is fixed; the desktop's browser gets it as one argument.
    if (!wxLaunchDefaultBrowser(kProductPageAddress))
        logError("velorisPdf: Could not open the product page ", kProductPageAddress);
}

void MainFrame::showAbout() {
    CAboutDialog about(this, "Veloris PDF");
    about.ShowModal();
}

// Event handlers ----------------------------------------------------------

void MainFrame::selectDocument() {
    // Opens in the last document folder and allows only existing files.
    wxFileDialog dialog(this, _("Zu signierende Datei auswählen"), wide(settings_.pdfDir),
                        wxEmptyString, _("pdf Dateien (*.pdf)|*.pdf"), wxFD_OPEN | wxFD_FILE_MUST_EXIST,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() == wxID_OK) openDocument(dialog.GetPath());
}

void MainFrame::onMenuNew(wxCommandEvent&) {
    guardedCall(this, [this] { newDocument(); });
}

void MainFrame::onSelectDocument(wxCommandEvent&) {
    guardedCall(this, [this] { selectDocument(); });
}

void MainFrame::onExit(wxCommandEvent&) { Close(true); }

void MainFrame::onManual(wxCommandEvent&) {
    guardedCall(this, [this] { openManual(); });
}

void MainFrame::onAbout(wxCommandEvent&) {
    guardedCall(this, [this] { showAbout(); });
}

void MainFrame::onProductPage(wxCommandEvent&) {
    guardedCall(this, [this] { openProductPage(); });
}

// Turning the signature on shows the chosen field's page, or page 1, and loads the seal from the
// seal field. In both cases the seal controls are switched to match the box.
void MainFrame::onVisibleToggled(wxCommandEvent&) {
    guardedCall(this, [this] {
        const bool on = visibleCheck_->GetValue();
        if (on) {
            // The seal is placed on the first page (or the chosen field's);
            // the preview shows it.
            wxBusyCursor busy;
            // 0 when no field is chosen, or when the field has no page.
            const int fieldPage = chosenField_ ? emptyFields_[*chosenField_].page : 0;
            pageSpin_->SetValue(fieldPage > 0 ? fieldPage : 1);
            preview_->Disable();
            showPage(pageSpin_->GetValue());
            preview_->Enable();
            preview_->SetFocus();
            Refresh();
            Update();
            loadSealWithCursor(narrow(sealField_->GetValue()));
            Refresh();
            Update();
        }
        enableSealControls(on);
    });
}

void MainFrame::onPageChanged(wxSpinEvent&) {
    guardedCall(this, [this] {
        if (!documentField_->GetValue().empty()) showPage(pageSpin_->GetValue());
    });
}

void MainFrame::onLastPage(wxCommandEvent&) {
    guardedCall(this, [this] { showLastPage(); });
}

void MainFrame::onZoomChanged(wxSpinEvent&) {
    guardedCall(this, [this] {
        // The preview keeps at least 0.01 and reports the factor back
        // through its zoom callback, which sets the field and repaints.
        preview_->setZoom(zoomSpin_->GetValue() / 100.0);
        preview_->Refresh();
        Refresh();
    });
}

// Re-enables the controls that the signer choice governs. The seal is redrawn with the new
// signer's name.
void MainFrame::onSignerChanged(wxCommandEvent&) {
    guardedCall(this, [this] {
        for (wxWindow* w : std::initializer_list<wxWindow*>{visibleCheck_, qualifiedRadio_, advancedRadio_}) w->Enable();
        enableConvertCheck();
        refreshSignerInfo();
        refreshSealPicture();
    });
}

// The signers are listed again while the form is off. With signers found, the sign button comes
// back and the stored seal is reloaded; without any, signing stays impossible.
void MainFrame::refreshSignerList(wxCommandEvent&) {
    guardedCall(this, [this] {
        wxBusyCursor busy;
        Disable();
        enableForm(false);
        Refresh();
        updateSlots();
        refreshSignerInfo();
        Enable();
        enableForm(true);
        if (signerChoice_->GetCount() > 0) {
            signButton_->Enable();
            loadSeal(settings_.signature.sigXMLPath);
            refreshSealPicture();
        } else {
            signButton_->Disable();
        }
    });
}

// Skip lets the default handling go on. The kind is read from qualifiedRadio_ when signing.
void MainFrame::onRadio(wxCommandEvent& event) { event.Skip(); }

void MainFrame::onClose(wxCloseEvent& event) {
    if (stopWork_) {
        // A handler below waits for background work that still uses what
        // this window owns: the window stays until that handler is done.
        if (event.CanVeto()) event.Veto();
        // Logged only for the first request; later requests just call stop again.
        if (!closeAfterWork_) logMessage("velorisPdf: close requested while working; stopping the work first");
        closeAfterWork_ = true;
        stopWork_();
        return;
    }
    guardedCall(this, [this] {
        collectFormIntoSettings();
        settings_.save(Config::instance());
    });
    // Skip lets the default close handling destroy the window.
    event.Skip();
}

// The checks come in order: document, signer, seal, seal text, target. The first that fails ends
// the handler with its message.
void MainFrame::onSign(wxCommandEvent&) {
    guardedCall(this, [this] {
        if (documentField_->GetValue().empty()) {
            showWarning(_("Bitte wählen Sie ein Pdf Dokument zur Signatur aus."), this);
            return;
        }
        if (signerChoice_->GetCount() == 0) {
            showWarning(_("Bitte wählen Sie einen Signator für die Signatur aus."), this);
            return;
        }
        if (visibleCheck_->GetValue() && !preview_->geometry().hasSeal()) {
            showWarning(_("Bitte wählen Sie ein Signatursiegel für die Signatur aus."), this);
            return;
        }
        if (visibleCheck_->GetValue() && !confirmSealText()) return;
        const wxString target = targetPathForSigning();
        if (target.empty()) {
            showWarning(_("Bitte wählen Sie einen gültigen Speicherpfad für das zu signierende "
                                           "Dokument aus."),
                        this);
            return;
        }
        collectFormIntoSettings();  // the signing run writes them to the log
        const wxString source = documentField_->GetValue();
        // No second signature while this one waits for a PIN or the card.
        signButton_->Disable();
        const bool signedOk = signDocument(source, target);
        signButton_->Enable();
        if (!signedOk) return;
        // The window is closing: the place and folders are stored, and the settings are saved as
        // it closes. Nothing is opened.
        if (closeAfterWork_) {
            rememberAfterSigning(source, target);  // stored as the window closes
            return;
        }
        // Afterwards the signed file is opened in this window, so its new signature is verified
        // and shown, and a name is proposed for signing it again.
        if (askOpenSigned(this, successNotes_)) openWithAssociatedProgram(this, target);
        rememberAfterSigning(source, target);
        openDocument(target);
        targetNameFor(target);
    });
}

void MainFrame::onSelectSeal(wxCommandEvent&) {
    guardedCall(this, [this] { selectSeal(); });
}

void MainFrame::onChooseTarget(wxCommandEvent&) {
    guardedCall(this, [this] { chooseTargetFile(); });
}

// Entry 0 is the program's own field. Entry k is emptyFields_[k - 1].
void MainFrame::onFieldChosen(wxCommandEvent&) {
    guardedCall(this, [this] {
        const int selected = fieldChoice_->GetSelection();
        chooseField(selected > 0 ? std::optional<std::size_t>(static_cast<std::size_t>(selected - 1)) : std::nullopt);
    });
}

// Only reason and place change here; the signer's name stays. The seal preview is redrawn as the
// user types.
void MainFrame::onSealTextChanged(wxCommandEvent&) {
    guardedCall(this, [this] {
        signerInfo_.reason = narrow(reasonField_->GetValue());
        signerInfo_.location = narrow(locationField_->GetValue());
        refreshSealPicture();
    });
}
