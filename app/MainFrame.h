#pragma once
// The program's only top-level window: the page preview on the left, the
// form with all signing options on the right, the menu bar, the user's
// settings (loaded at start, saved when the window closes), the seal and
// the list of the card's signers.
//
// The card is read by a listing job with its own signer (SignerListing.h):
// the window keeps the entries and common names it returned, so showing a
// signer never touches the card again. The signing itself creates its own
// signer per run (signing/SigningRun.h).
//
// Threads: the window and everything it owns (the settings record, the seal,
// the preview) belong to the GUI thread. The card read and the signature run
// on workers that get copies of what they need and hand their results back
// through the event queue, while the handler that started them waits in a
// nested event loop. A close request meanwhile (the user, SIGTERM) does not
// destroy the window under that handler: the work is stopped where that is
// safe (the card read is abandoned, a signature stops before the card signs
// or at its PIN dialog), and the window closes once the handler is done.

#include <wx/frame.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandLineRequest.h"
#include "infra/Settings.h"
#include "infra/TempFile.h"
#include "render/PageImage.h"
#include "signing/SealFile.h"
#include "signing/SignatureFieldList.h"
#include "signing/SigningOutcome.h"
#include "signing/TimestampClient.h"

class PdfPreviewWindow;
class SignaturePanel;
namespace Norvik::veloris::app {
class VerificationJob;
}
namespace Norvik::veloris::verify {
struct FileReport;
}
class wxButton;
class wxBitmapButton;
class wxCheckBox;
class wxChoice;
class wxMenu;
class wxPanel;
class wxRadioButton;
class wxSpinCtrl;
class wxSpinEvent;
class wxStaticText;
class wxTextCtrl;

// The texts of the coming signature (UTF-8), kept current for the seal.
struct SignerInfo {
    std::string signer;
    std::string location;
    std::string reason;
    std::string description;
};

class MainFrame : public wxFrame {
public:
    enum {
        ID_DOCUMENT_BUTTON = 0,
        ID_VISIBLE = 1,
        ID_SEAL_BUTTON = 2,
        ID_SIGN = 3,
        ID_TEMPLATE = 4,
        ID_ZOOM = 5,
        ID_PAGE = 6,
        ID_REFRESH = 7,
        ID_TARGET_BUTTON = 8,
        ID_NEW = 9,
        ID_SELECT_DOCUMENT = 10,
        ID_SELECT_SEAL = 11,
        ID_ABOUT = 12,
        ID_MANUAL = 13,
        ID_PRODUCT_PAGE = 16,
        ID_LAST_PAGE = 17,
        ID_SIGNER = 18,
        ID_FIELD = 19,
        ID_SETTINGS = 20,
        ID_VIEW = 21,
        ID_ZOOM_IN = 22,
        ID_ZOOM_OUT = 23,
        ID_FIT_PAGE = 24,
        ID_FIT_WIDTH = 25,
        ID_TIMESTAMP = 26,
        ID_RECENT_FIRST = 30,  // one per recent document, up to kMaxRecentDocuments
    };

    // The whole initialisation runs here, the card read included.
    MainFrame(const wxString& title, const CommandLineRequest& request);
    // Waits for a verification still running (it works on copies and
    // reaches the window only through the event queue).
    ~MainFrame() override;

    // The CA file loaded before each signature when the per-user one is
    // missing; the signatures of an open document are checked again with it.
    void setFallbackCaFile(const std::string& path);
    const std::string& fallbackCaFile() const { return fallbackCaFile_; }

    void initialiseWindow();
    void applySettingsToForm();
    void applyCommandLine();
    void collectFormIntoSettings();
    void updateSlots();
    void refreshSignerInfo();
    void enableForm(bool on);
    void enableSealControls(bool on);
    void enableTimestampCheck();
    void onTimestampToggled(wxCommandEvent& event);
    // "Langzeitprüfbar machen" of the signature panel.
    void makeLongTermVerifiable();
    std::optional<Norvik::veloris::signing::TimestampServer> configuredTimestampServer() const;
    // Fills in the server's password (secret store, else asked); false when none was given.
    bool askTimestampPassword(Norvik::veloris::signing::TimestampServer& server);
    // The box of a failed long-term extension: nothing was written, and why.
    void showExtensionFailure(const std::string& reason);
    // The level the window signs at: B-B without a timestamp, else the choice.
    std::string signatureLevel() const;
    // "PDF in sicheres Format umwandeln" stays unticked and greyed while the
    // open document is signed or certified (a conversion would destroy its
    // signatures); the user's choice is kept for the next document and in
    // the settings.
    void refuseConversion(bool refuse);
    void enableConvertCheck();
    bool conversionWanted() const;
    void setConversionWanted(bool on);
    // The server of the settings when the box asks for a timestamp.
    std::optional<Norvik::veloris::signing::TimestampServer> timestampServer() const;

    // Loads the document into the preview and the form; false with a
    // warning when it cannot be read or shown (or its seal cannot be loaded
    // and the user chooses no other).
    bool openDocument(const wxString& path);
    // The file dialog for the document; cancelling does nothing.
    void selectDocument();
    // "Neu": the form back to the stored settings when the user closes the
    // open document, then the file dialog.
    void newDocument();
    // The output field's proposal for a document: the path before its last
    // "." followed by "-signed.pdf"; also written into the output field.
    wxString targetNameFor(const wxString& path);
    // The save dialog behind the "..." beside the output field.
    void chooseTargetFile();
    // Files dropped onto the window: one PDF is opened, one seal template
    // raises the visible-signature question, anything else is refused.
    void onFilesDropped(const wxArrayString& names);
    // The empty signature fields of the open document, as the list
    // "Signaturfeld" offers them after "kein Feld (neues Feld)".
    const std::vector<Norvik::veloris::signing::SignatureField>& emptyFields() const { return emptyFields_; }
    // The field the signature goes into (an index into emptyFields());
    // none: a new field of the program's own, as without prepared fields.
    std::optional<std::size_t> chosenField() const { return chosenField_; }
    // Makes the field the place of the signature: its page is shown, the
    // seal sits in it (as large as fits) and cannot be dragged out, the list
    // names it. None: back to the seal where it was before.
    void chooseField(std::optional<std::size_t> index);

    // Shows page n when the document has that many pages (of the signed
    // version while one is shown).
    void showPage(int n);
    void showLastPage();
    int pageCount() const;

    // The preview's view: "An Seite anpassen", "An Breite anpassen" or one
    // of the zoom steps; the list above the preview follows.
    void fitPage();
    void fitWidth();
    void zoomViewIn();
    void zoomViewOut();

    // The seal file dialog; the chosen file is stored in the settings at
    // once and loaded.
    void selectSeal();
    // loadSeal under the busy cursor, the seal picture redrawn on success.
    bool loadSealWithCursor(const std::string& path);
    // The seal file into the seal descriptor; false when it cannot be used.
    bool loadSeal(const std::string& path);
    // Draws the seal picture with the current signer texts and hands it to
    // the preview; false when no picture could be drawn (the preview keeps
    // its previous one).
    bool refreshSealPicture();
    // Before a visible signature: true when the seal's texts fit, or the
    // user, warned that they do not, signs anyway.
    bool confirmSealText();
    // A seal template dropped onto the window: asks whether to sign visibly
    // unless that is already on; the seal field names it either way.
    void askVisibleSignature(const wxString& path);

    // The output file to write: the output field, once the user has agreed
    // to replace an existing file or chosen another one; empty when none.
    wxString targetPathForSigning();
    // One signature from source to target through the shared signing run,
    // the PIN asked in the window; false after the error box.
    bool signDocument(const wxString& source, const wxString& target);
    // The seal's place and the folders used, for the settings.
    void rememberAfterSigning(const wxString& source, const wxString& target);

    // The signatures of the open document: checked off the GUI thread
    // (VerificationJob.h) when the document has any, the panel "Signaturen"
    // showing "Wird geprüft …" until the report arrives; the preview then
    // outlines the visible ones.
    void verifySignatures(const wxString& path);
    void showVerification(const Norvik::veloris::verify::FileReport& report);
    bool verifying() const;
    // The row's dialog "Signaturdetails – <Name>".
    void showSignatureDetails(int index);
    // The revision signature `index` covers in the preview (its first bytes
    // in an owner-only temporary file), until showCurrentVersion.
    void showSignedVersion(int index);
    void showCurrentVersion();
    std::optional<int> viewedRevision() const { return viewedRevision_; }
    // Frames around the visible signatures of the page shown.
    void updateOutlines();

    // "Einstellungen …": the dialog; on OK its values are stored and take
    // effect at once (MainFrameSettings.cpp); "Abbrechen" changes nothing.
    void showSettings();
    void applySettings(const Norvik::Settings& edited, const std::string& caFile, std::string password);
    // A document handed over by a second start (empty: none): the window
    // comes forward and opens it, asking first when a document is open;
    // while a signature or a card read runs, it waits for their end.
    void receiveHandedDocument(const wxString& path);
    // The Datei menu's last documents, from the settings.
    void rebuildRecentMenu();
    // A path in a file field: its end (the file name) in view, the whole
    // path as tooltip.
    static void showPath(wxTextCtrl* field, const wxString& path);

    void openManual();
    void openProductPage();
    void showAbout();

    // The window was asked to close while background work ran; it closes
    // once the handler waiting for the work has returned.
    bool closing() const { return closeAfterWork_; }

    const Norvik::Settings& settings() const { return settings_; }
    const SignerInfo& signerInfo() const { return signerInfo_; }
    const std::vector<std::string>& signerNames() const { return signerNames_; }
    PdfPreviewWindow* preview() const { return preview_; }
    SignaturePanel* signaturePanel() const { return signaturePanel_; }

private:
    void buildMenus();
    void buildControls();
    // The list above the preview names the preview's current view.
    void showViewInList();
    // The page picture, rendered off the GUI thread (PageRenderJob.h).
    Norvik::veloris::PageImage renderAway(const std::string& document, int page);
    void buildLayout();
    // The seal descriptor's corners (percent from the page's lower-left
    // corner) and page from where the preview shows the seal.
    void placeSealDescriptor();
    // The empty signature fields of the document into the list, none chosen.
    void loadFields(const wxString& path);
    // The outlines of the shown page's fields, the seal in the chosen one.
    void showFieldsOfPage();
    // Whether the preview shows the seal: the visible signature is on and,
    // with a field chosen, the field is on the shown page and has an area.
    void updateSealShown(bool visible);
    // The conversion is off for a signed document and while a field is
    // chosen (it would remove the form).
    void applyConversionRefusal();
    // Where the seal stands when no field holds it, in percent of the page
    // (left, top), for the settings.
    std::pair<double, double> freeSealPercent() const;

    // Event handlers; each catches what its command throws.
    void onMenuNew(wxCommandEvent& event);
    void onSelectDocument(wxCommandEvent& event);
    void onSettings(wxCommandEvent& event);
    void onRecentDocument(wxCommandEvent& event);
    void onExit(wxCommandEvent& event);
    void onManual(wxCommandEvent& event);
    void onAbout(wxCommandEvent& event);
    void onProductPage(wxCommandEvent& event);
    void onVisibleToggled(wxCommandEvent& event);
    void onPageChanged(wxSpinEvent& event);
    void onLastPage(wxCommandEvent& event);
    void onZoomChanged(wxSpinEvent& event);
    void onSignerChanged(wxCommandEvent& event);
    void refreshSignerList(wxCommandEvent& event);
    void onRadio(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);
    void onSign(wxCommandEvent& event);
    void onSelectSeal(wxCommandEvent& event);
    void onChooseTarget(wxCommandEvent& event);
    void onSealTextChanged(wxCommandEvent& event);
    void onFieldChosen(wxCommandEvent& event);
    void onViewChosen(wxCommandEvent& event);
    void onViewCommand(wxCommandEvent& event);

    // The file the preview shows: the document, or a signed version of it.
    std::string viewedDocument() const;

    std::vector<std::string> signerEntries_;  // one per slot, as listed
    std::vector<std::string> signerNames_;    // the certificates' common names
    wxMenuBar* menuBar_ = nullptr;
    wxMenu* recentMenu_ = nullptr;
    wxString pendingHandOver_;  // a handed-over document waiting for background work to end
    PdfPreviewWindow* preview_ = nullptr;
    SignaturePanel* signaturePanel_ = nullptr;
    std::unique_ptr<Norvik::veloris::app::VerificationJob> verification_;
    std::optional<Norvik::TempFile> signedVersion_;  // the revision shown instead of the document
    std::optional<int> viewedRevision_;
    wxTextCtrl* documentField_ = nullptr;
    wxButton* documentButton_ = nullptr;
    wxTextCtrl* targetField_ = nullptr;
    wxButton* targetButton_ = nullptr;
    wxCheckBox* visibleCheck_ = nullptr;
    wxButton* templateButton_ = nullptr;
    wxSpinCtrl* pageSpin_ = nullptr;
    wxButton* lastPageButton_ = nullptr;
    wxStaticText* pageCountLabel_ = nullptr;  // "von 7"
    wxChoice* viewChoice_ = nullptr;
    wxButton* zoomInButton_ = nullptr;
    wxButton* zoomOutButton_ = nullptr;
    bool rendering_ = false;       // a page is being rendered; a request meanwhile waits
    std::optional<int> wantedPage_;  // the page asked for while rendering
    wxTextCtrl* sealField_ = nullptr;
    wxButton* sealButton_ = nullptr;
    wxSpinCtrl* zoomSpin_ = nullptr;
    wxChoice* signerChoice_ = nullptr;
    wxBitmapButton* refreshButton_ = nullptr;
    wxTextCtrl* reasonField_ = nullptr;
    wxTextCtrl* locationField_ = nullptr;
    wxRadioButton* qualifiedRadio_ = nullptr;
    wxRadioButton* advancedRadio_ = nullptr;
    wxCheckBox* convertCheck_ = nullptr;
    wxCheckBox* timestampCheck_ = nullptr;
    wxChoice* fieldChoice_ = nullptr;
    wxChoice* levelChoice_ = nullptr;  // "Signaturniveau": B-T, B-LT, B-LTA with a timestamp
    wxButton* signButton_ = nullptr;
    wxPanel* mainPanel_ = nullptr;
    Norvik::Settings settings_;
    std::string fallbackCaFile_;
    Norvik::veloris::SealDescriptor seal_;
    bool sealLoaded_ = false;
    SignerInfo signerInfo_;
    // Set by targetPathForSigning: the user agreed to replace the target.
    bool replaceTarget_ = false;
    bool documentSigned_ = false;     // the open document is signed or certified
    bool conversionRefused_ = false;  // the box is greyed: signed document or field chosen
    bool conversionWish_ = false;     // the box's value while it is greyed for that
    // Set by signDocument on success: what the conversion left out, or that
    // the chosen field shows no seal, for the success message.
    wxString successNotes_;
    std::vector<Norvik::veloris::signing::SignatureField> emptyFields_;
    std::optional<std::size_t> chosenField_;
    std::vector<std::size_t> outlinedFields_;  // the field of each outline on the shown page
    // The seal's place and zoom before a field took it, restored with "kein Feld".
    struct FreeSeal {
        double x = 0, y = 0, zoom = 1;
    };
    std::optional<FreeSeal> freeSeal_;
    // While a handler waits for background work: how to stop it (WorkScope).
    class WorkScope;
    std::function<void()> stopWork_;
    bool closeAfterWork_ = false;
    CommandLineRequest request_;

    wxDECLARE_EVENT_TABLE();
};
