// "Einstellungen …" on the real toolkit, the demo card, the demo timestamp
// server and a private keyring: the test buttons report what they find,
// values are checked before they are stored, OK stores them and they take
// effect at once (a timestamped signature with the password from the
// keyring), the password never reaches the settings file or the log, and
// "Abbrechen" leaves everything as it was.

#include <wx/checkbox.h>
#include <wx/filepicker.h>
#include <wx/spinctrl.h>
#include <wx/textdlg.h>

#include <algorithm>
#include <functional>
#include <variant>

#include "app/SettingsDialog.h"
#include "infra/Config.h"
#include "infra/Logger.h"
#include "infra/SecretStore.h"
#include "tests/app/SigningWindowFixture.h"
#include "tests/cli/TestTsa.h"
#include "tests/support/PrivateKeyring.h"

namespace {

namespace fs = std::filesystem;
using namespace veloris::test::app;
using veloris::test::readText;

// The settings dialog played by a script instead of a person; message
// boxes are recorded and confirmed, password questions cancelled.
class SettingsScript : public wxModalDialogHook {
public:
    // The hook is registered for the object's lifetime and unregistered in the destructor, so a
    // script made inside a loop iteration answers only the dialogs of that iteration.
    explicit SettingsScript(std::function<int(SettingsDialog&)> script) : script_(std::move(script)) { Register(); }
    ~SettingsScript() override { Unregister(); }

    // Texts of the message boxes in the order shown; the refusal test compares the whole list.
    std::vector<std::string> messages;
    // Stays 0 when the keyring supplies the timestamp password.
    int passwordQuestions = 0;

protected:
    // Returning anything but wxID_NONE from Enter makes the toolkit skip showing the dialog and
    // use that value as its result. The settings dialog gets the script's result; a message box is
    // recorded and confirmed; a password question is counted and, unless it is also a PinDialog,
    // cancelled; a PIN dialog gets the demo PIN; anything else is cancelled.
    int Enter(wxDialog* dialog) override {
        if (auto* settings = dynamic_cast<SettingsDialog*>(dialog)) return script_(*settings);
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            messages.push_back(box->GetMessage().utf8_string());
            return wxID_OK;
        }
        if (dynamic_cast<wxPasswordEntryDialog*>(dialog)) ++passwordQuestions;
        if (auto* pin = dynamic_cast<PinDialog*>(dialog)) {
            pin->pinField()->SetValue(kDemoPin);
            return wxID_OK;
        }
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}

private:
    std::function<int(SettingsDialog&)> script_;
};

// Finds a named window below the dialog and checks its type; a missing control or one of another
// type throws with the name, so a renamed control fails the test loudly.
template <typename Control>
Control& in(SettingsDialog& dialog, const char* name) {
    auto* found = dynamic_cast<Control*>(wxWindow::FindWindowByName(name, &dialog));
    if (!found) throw std::runtime_error(std::string("no control ") + name);
    return *found;
}

// The label's text as set, without the line breaks of its wrapping.
std::string label(wxStaticText* text) {
    std::string shown = text->GetLabel().utf8_string();
    // A phrase split by the wrapping still matches with find: "1 Signator\ngefunden" becomes "1
    // Signator gefunden".
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    return shown;
}

class SettingsDialogTest : public SigningFromWindowTest {
public:
    // The menu command runs the settings dialog modally; the installed script acts inside it, so
    // by the time this returns the dialog is closed and its result applied.
    void openSettings() {
        wxCommandEvent event(wxEVT_MENU, MainFrame::ID_SETTINGS);
        frame_->GetEventHandler()->ProcessEvent(event);
    }

    void makeDemoTsa() {
        // The demo timestamp authority is made inside the demo card folder; the TestTsa instances
        // below read it from its "tsa" subfolder.
        const auto made = veloris::test::run(
            {(veloris::test::sourceDir() / "scripts" / "make-demo-tsa.sh").string(), demoCardFolder().string()});
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    }
};

TEST_F(SettingsDialogTest, theCardTestListsTheDemoSignerOrSaysWhyTheModuleCannotBeLoaded) {
    openWindow({});
    const struct {
        const char* what;
        std::string module;
        std::vector<std::string> expected;
    } rows[] = {
        {"the demo card", veloris::test::kSoftHsm, {"1 Signator gefunden: Erika Mustermann (0x"}},
        // A file that is no library: the loader's own words are shown.
        {"not a library", document().string(),
         {"Das PKCS#11-Modul für den Kartenzugriff konnte nicht geladen werden (" + document().string(), "ELF"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string shown;
        // The result label is read inside the script, while the dialog still exists; returning
        // wxID_CANCEL keeps the chosen module out of the settings.
        SettingsScript script([&](SettingsDialog& dialog) {
            in<wxFilePickerCtrl>(dialog, "modulePicker").SetPath(wxString::FromUTF8(row.module.c_str()));
            dialog.testCard();
            shown = label(dialog.cardResult());
            return wxID_CANCEL;
        });
        openSettings();
        // Each part only has to occur somewhere: "(0x" checks the start of the signer's
        // identifier, not its digits.
        for (const std::string& part : row.expected) EXPECT_NE(shown.find(part), std::string::npos) << shown;
    }
}

// A module forced by VELORIS_PKCS11_MODULE wins over the dialog's choice:
// the dialog says so, and says nothing when the variable is not set.
TEST_F(SettingsDialogTest, aModuleForcedByTheEnvironmentIsNamedUnderTheChoice) {
    openWindow({});
    // Three cases: the variable set to the demo module, unset, and set but empty; an empty value
    // counts as not set.
    for (const std::optional<std::string>& forced : {std::optional<std::string>(veloris::test::kSoftHsm),
                                                     std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(forced.value_or("(unset)"));
        // ScopedEnv restores the variable at the end of each iteration, so the cases do not leak
        // into each other.
        const veloris::test::ScopedEnv module("VELORIS_PKCS11_MODULE", forced);
        bool shown = false;
        std::string text;
        SettingsScript script([&](SettingsDialog& dialog) {
            shown = dialog.moduleOverride()->IsShown();
            text = label(dialog.moduleOverride());
            return wxID_CANCEL;
        });
        openSettings();
        const bool named = forced && !forced->empty();
        EXPECT_EQ(shown, named);
        if (named) {
            EXPECT_EQ(text, "Die Umgebungsvariable VELORIS_PKCS11_MODULE gibt das Modul vor: " + *forced);
        }
    }
}

TEST_F(SettingsDialogTest, theTimestampTestShowsTheServersTimeAndName) {
    makeDemoTsa();
    // Port 0 or below means the server did not start, and the rest of the test would only measure
    // that.
    veloris::test::cli::TestTsa tsa(demoCardFolder() / "tsa", "ok");
    ASSERT_GT(tsa.port(), 0);
    openWindow({});
    std::string shown, count;
    SettingsScript script([&](SettingsDialog& dialog) {
        in<wxTextCtrl>(dialog, "tsaUrlField").SetValue(tsa.url());
        dialog.testTimestamp();
        shown = label(dialog.timestampResult());
        count = label(dialog.certificateCount());
        return wxID_CANCEL;
    });
    openSettings();
    EXPECT_NE(shown.find("Zeitstempel erhalten: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("„Veloris Demo Timestamp (tsa)“"), std::string::npos) << shown;
    // " GMT" is looked for so the time shown is the one taken from the token.
    EXPECT_NE(shown.find(" GMT"), std::string::npos) << "the token's time: " << shown;
    EXPECT_NE(count.find("Die Datei enthält "), std::string::npos) << count;
}

TEST_F(SettingsDialogTest, okStoresTheValuesTheyTakeEffectAndThePasswordStaysInTheKeyring) {
    // The password is stored in a private keyring; without one the test cannot run and is skipped
    // with the keyring's reason.
    const std::string& keyring = veloris::test::PrivateKeyring::instance().error();
    if (!keyring.empty()) GTEST_SKIP() << keyring;
    makeDemoTsa();
    const std::string password = "Tsa-Geheimnis-4711";
    veloris::test::writeText(env_.dir() / "tsa-password", password + "\n");
    // The demo server accepts only user erika with the password read from that file.
    veloris::test::cli::TestTsa tsa(demoCardFolder() / "tsa", "ok",
                                    {"--user", "erika", "--password-file", (env_.dir() / "tsa-password").string()});
    ASSERT_GT(tsa.port(), 0);

    openWindow(document());
    auto& box = control<wxCheckBox>("timestampCheck");
    // No server configured yet: the timestamp box is disabled, unticked, and its tooltip points to
    // the settings.
    EXPECT_FALSE(box.IsEnabled());
    EXPECT_FALSE(box.GetValue()) << "no server: not ticked either";
    EXPECT_NE(box.GetToolTipText().utf8_string().find("Einstellungen"), std::string::npos);

    bool accepted = false;
    // The same hook serves both openSettings calls; this flag switches the script to the second
    // visit.
    bool anotherUser = false;
    SettingsScript script([&](SettingsDialog& dialog) {
        if (anotherUser) {
            in<wxTextCtrl>(dialog, "tsaUserField").SetValue("max");
            // The script returns OK only when checkValues accepts, as the dialog's own OK button
            // would.
            return dialog.checkValues() ? wxID_OK : wxID_CANCEL;
        }
        in<wxTextCtrl>(dialog, "tsaUrlField").SetValue(tsa.url());
        in<wxTextCtrl>(dialog, "tsaPolicyField").SetValue("1.3.6.1.4.1.99999.1.1");
        in<wxTextCtrl>(dialog, "tsaUserField").SetValue("erika");
        in<wxTextCtrl>(dialog, "tsaPasswordField").SetValue(password);
        in<wxCheckBox>(dialog, "onlineCheck").SetValue(true);
        in<wxSpinCtrl>(dialog, "archivesSpin").SetValue(5);
        accepted = dialog.checkValues();
        return accepted ? wxID_OK : wxID_CANCEL;
    });
    openSettings();
    ASSERT_TRUE(accepted) << script.messages.size();

    // Stored at once, without the password.
    const std::string settings = readText(env_.settingsFile());
    // Each line is searched with its newline, so "LogArchives = integer:5" cannot match a stored
    // "integer:50".
    for (const std::string line : {"TsaUrl = string:" + tsa.url(), std::string("TsaUser = string:erika"),
                                   std::string("TsaPolicy = string:1.3.6.1.4.1.99999.1.1"), std::string("Online = boolean:true"),
                                   std::string("LogArchives = integer:5")}) {
        SCOPED_TRACE(line);
        EXPECT_NE(settings.find(line + "\n"), std::string::npos) << settings;
    }
    EXPECT_EQ(settings.find(password), std::string::npos);
    // The optional alternative means the lookup itself worked; its value is the password filed
    // under the server's address and user.
    const auto stored = Norvik::lookUpTsaPassword(tsa.url(), "erika");
    ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(stored));
    EXPECT_EQ(std::get<std::optional<std::string>>(stored), password);
    // In effect: the box is offered, the log keeps five archives.
    EXPECT_TRUE(box.IsEnabled());
    EXPECT_EQ(Norvik::Logger::instance().archiveLimit.load(), 5u);
    EXPECT_TRUE(frame_->settings().verification.online);

    // The demo server answers for its policy: the signature carries its
    // timestamp, asked with the password from the keyring.
    box.SetValue(true);
    const fs::path target = env_.dir() / "stamped.pdf";
    control<wxTextCtrl>("targetField").SetValue(wxString::FromUTF8(target.string().c_str()));
    click(MainFrame::ID_SIGN);
    ASSERT_TRUE(fs::exists(target)) << env_.log();
    expectValid(target);
    // No password question was counted, so the keyring answered the server's request.
    EXPECT_EQ(script.passwordQuestions, 0) << "the keyring answered";
    EXPECT_NE(env_.log().find("velorisPdf: timestamp token of "), std::string::npos) << env_.log();

    // Another user: the former one's password is not kept in the keyring.
    anotherUser = true;
    openSettings();
    EXPECT_EQ(frame_->settings().signature.tsaUser, "max");
    const auto former = Norvik::lookUpTsaPassword(tsa.url(), "erika");
    ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(former));
    EXPECT_FALSE(std::get<std::optional<std::string>>(former).has_value());
    closeWindow();
    // After closing, log and settings file are checked again for the password, since closing
    // rewrites the settings.
    EXPECT_EQ(env_.log().find(password), std::string::npos);
    EXPECT_EQ(readText(env_.settingsFile()).find(password), std::string::npos);
    // Removes erika's entry from the private keyring whether or not the steps above already did.
    Norvik::forgetTsaPassword(tsa.url(), "erika");
}

TEST_F(SettingsDialogTest, cancelLeavesTheFileAndTheWindowAsTheyWere) {
    openWindow({});
    // Compared byte for byte, so even a rewrite with the same values would count as a change.
    const std::vector<std::uint8_t> before = veloris::test::readBytes(env_.settingsFile());
    const Norvik::Settings inWindow = frame_->settings();
    SettingsScript script([&](SettingsDialog& dialog) {
        // Edits touching the module, server, revocation and log rotation, all discarded because
        // the script cancels without calling checkValues.
        in<wxFilePickerCtrl>(dialog, "modulePicker").SetPath(wxString::FromUTF8(veloris::test::kSoftHsm.c_str()));
        in<wxTextCtrl>(dialog, "tsaUrlField").SetValue("https://tsa.example/");
        in<wxCheckBox>(dialog, "revocationCheck").SetValue(true);
        in<wxCheckBox>(dialog, "rotationCheck").SetValue(false);
        return wxID_CANCEL;
    });
    openSettings();
    EXPECT_EQ(veloris::test::readBytes(env_.settingsFile()), before);
    EXPECT_EQ(frame_->settings().tokenModule, inWindow.tokenModule);
    // The fresh environment has no server, so an empty URL shows the edit was not applied.
    EXPECT_TRUE(frame_->settings().signature.tsaUrl.empty());
    EXPECT_FALSE(frame_->settings().verification.requireRevocation);
    EXPECT_FALSE(control<wxCheckBox>("timestampCheck").IsEnabled());
}

TEST_F(SettingsDialogTest, valuesThatCannotWorkAreRefusedWithTheirReason) {
    veloris::test::writeText(env_.dir() / "empty.pem", "no certificate here\n");
    openWindow({});
    const struct {
        const char* what;
        std::function<void(SettingsDialog&)> edit;
        const char* message;
    } rows[] = {
        {"module path naming no file",
         [](SettingsDialog& d) { in<wxFilePickerCtrl>(d, "modulePicker").SetPath("/nonexistent/libcard.so"); },
         "Das angegebene PKCS#11-Modul gibt es nicht."},
        {"address that is not http",
         [](SettingsDialog& d) { in<wxTextCtrl>(d, "tsaUrlField").SetValue("ftp://tsa.example/"); },
         "Die Adresse des Zeitstempeldienstes muss mit http:// oder https:// beginnen."},
        {"policy that is no OID",
         [](SettingsDialog& d) {
             // A valid address is set too, so the policy is the only value left to refuse.
             in<wxTextCtrl>(d, "tsaUrlField").SetValue("https://tsa.example/");
             in<wxTextCtrl>(d, "tsaPolicyField").SetValue("1.2.x");
         },
         "Die Richtlinie des Zeitstempeldienstes muss eine OID sein (Ziffern mit Punkten, etwa 1.2.3.4)."},
        {"user without a server",
         [](SettingsDialog& d) { in<wxTextCtrl>(d, "tsaUserField").SetValue("erika"); },
         "Ein Benutzername gehört zu einem Zeitstempeldienst: Bitte geben Sie dessen Adresse an."},
        {"CA file without certificates",
         [this](SettingsDialog& d) {
             // Captures this to reach the fixture's folder, where the certificate-less file was
             // written.
             in<wxFilePickerCtrl>(d, "caPicker").SetPath(wxString::FromUTF8((env_.dir() / "empty.pem").c_str()));
         },
         "Die CA-Datei enthält kein Zertifikat im PEM-Format."},
    };
    const std::vector<std::uint8_t> before = veloris::test::readBytes(env_.settingsFile());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Starts true so that a script that never ran makes the EXPECT_FALSE below fail.
        bool accepted = true;
        SettingsScript script([&](SettingsDialog& dialog) {
            row.edit(dialog);
            accepted = dialog.checkValues();
            return accepted ? wxID_OK : wxID_CANCEL;
        });
        openSettings();
        EXPECT_FALSE(accepted);
        // checkValues shows its reason in a message box, which the hook records; the one-element
        // list means exactly that box and no other.
        EXPECT_EQ(script.messages, std::vector<std::string>{row.message});
    }
    // The file is unchanged after all the refused rows together.
    EXPECT_EQ(veloris::test::readBytes(env_.settingsFile()), before);
}

}  // namespace
