#pragma once
// "Einstellungen …": the card's module, the trusted CA file, the timestamp
// server (its password goes to the desktop's secret store), the checks of
// the panel "Signaturen" and the log. Modal with "Abbrechen"/"OK": the
// values belong together (a server and its user), so they are checked and
// handed back together on OK; the test buttons report without storing.

#include <wx/dialog.h>

#include <optional>
#include <string>

#include "infra/Settings.h"

class wxButton;
class wxCheckBox;
class wxFilePickerCtrl;
class wxFileDirPickerEvent;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

class SettingsDialog : public wxDialog {
public:
    // settings: the values shown; caFile: the trusted CA file in use;
    // passwordStored: the secret store holds a password for the server.
    SettingsDialog(wxWindow* parent, const Norvik::Settings& settings, const std::string& caFile,
                   bool passwordStored);

    // The values as edited (valid once OK has been accepted).
    Norvik::Settings values() const;
    std::string caFile() const;
    // A password typed in (empty: the stored one, if any, stays). The
    // caller wipes it after use.
    std::string typedPassword() const;

    // The buttons' work, reachable by the tests as by a click.
    void testCard();
    void testTimestamp();
    // Checks every value; shows what is wrong and answers false.
    bool checkValues();

    wxStaticText* cardResult() const { return cardResult_; }
    wxStaticText* moduleOverride() const { return moduleOverride_; }
    wxStaticText* timestampResult() const { return timestampResult_; }
    wxStaticText* certificateCount() const { return certificateCount_; }

private:
    void buildControls(const std::string& caFile, bool passwordStored);
    void buildLayout();
    void showCertificateCount();
    void onOk(wxCommandEvent& event);

    Norvik::Settings settings_;
    wxFilePickerCtrl* modulePicker_ = nullptr;
    wxButton* cardButton_ = nullptr;
    wxStaticText* cardResult_ = nullptr;
    wxStaticText* moduleOverride_ = nullptr;
    wxFilePickerCtrl* caPicker_ = nullptr;
    wxStaticText* certificateCount_ = nullptr;
    wxTextCtrl* urlField_ = nullptr;
    wxTextCtrl* policyField_ = nullptr;
    wxTextCtrl* userField_ = nullptr;
    wxTextCtrl* passwordField_ = nullptr;
    wxButton* timestampButton_ = nullptr;
    wxStaticText* timestampResult_ = nullptr;
    wxCheckBox* onlineCheck_ = nullptr;
    wxCheckBox* revocationCheck_ = nullptr;
    wxCheckBox* rotationCheck_ = nullptr;
    wxSpinCtrl* archivesSpin_ = nullptr;
};
