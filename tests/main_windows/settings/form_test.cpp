/*
 * Tests the settings form. readForm() reads the three edit fields and the auto check box from
 * shell::state into a Result<CheckedForm>, which holds the config to store and the clear key.
 * saveCommand() either writes the config file and one log line or shows the refusal in a message
 * box. loadConfig() fills the controls back from the file. The SettingsForm fixture opens a test
 * window over a fresh folder and fills the form with valid values, so each case changes one field
 * only. LoadConfig instead sets known field values and checks that an unusable file leaves them
 * alone.
 */
#include "main_windows/settings/form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "main_windows/settings/base64.h"
#include "main_windows/settings/dpapi.h"
#include "main_windows/shell/controls.h"
#include "main_windows/shell/state.h"
#include "tests/main_windows/support/files.h"
#include "tests/main_windows/support/form_fill.h"
#include "tests/main_windows/support/window.h"

namespace kt::settings {
namespace {

using shell::state;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char modsMessage[] = "Bitte den vollständigen TF3-Ordner local\\mods eintragen.";
constexpr char notFoundMessage[] = "Der lokale TF3-Ordner wurde nicht gefunden.";
constexpr char keyMessage[] = "Bitte den 64-stelligen API-Schlüssel aus deinem Web-Konto eintragen.";

// True only for BST_CHECKED, read from the control itself rather than from any stored flag.
bool ticked() { return SendMessageW(state.autoCheck, BM_GETCHECK, 0, 0) == BST_CHECKED; }

class SettingsForm : public ::testing::Test {
protected:
    // Runs after the members are built, so the window exists before its fields are filled.
    void SetUp() override { testing::fillValidForm(folder); }

    // Declared before `window` because the window is built from this folder, and members are
    // initialised in declaration order.
    std::string folder = testing::freshTestFolder();
    testing::TestWindow window{folder};
};

// The folder must be a full drive path ending in local\mods. Slashes become backslashes,
// surrounding blanks are trimmed, and '.', '..' and doubled separators are resolved while letter
// case is kept. A trailing separator, a relative path, a drive-relative or root-relative path, a
// wrong last part, or '..' after mods gives modsMessage. A well-formed path whose local folder is
// missing or is a file, or a UNC path, gives notFoundMessage.
TEST_F(SettingsForm, ModsFolderRules) {
    // Only TF3\local is a real folder; NoTF3 has no local and FileTF3 has a file called local.
    testing::makeFolders("C:\\Games\\TF3\\local");
    testing::makeFolders("C:\\Games\\NoTF3");
    testing::makeFolders("C:\\Games\\FileTF3");
    testing::writeFile("C:\\Games\\FileTF3\\local", "kein Ordner");
    struct Case {
        const char* typed;
        const char* stored;  // empty when refused
        const char* message;
    };
    const Case cases[] = {
        {"C:\\Games\\TF3\\local\\mods", "C:\\Games\\TF3\\local\\mods", nullptr},
        {"c:/games/tf3/LOCAL/MODS", "c:\\games\\tf3\\LOCAL\\MODS", nullptr},
        {" \tC:\\Games\\TF3\\local\\mods  ", "C:\\Games\\TF3\\local\\mods", nullptr},
        {"C:\\Games\\TF3\\local\\sub\\..\\mods", "C:\\Games\\TF3\\local\\mods", nullptr},
        {"C:\\Games\\TF3\\\\local\\.\\mods", "C:\\Games\\TF3\\local\\mods", nullptr},
        {"C:\\Games\\TF3\\local\\mods\\", "", modsMessage},
        {"local\\mods", "", modsMessage},
        {"\\Games\\local\\mods", "", modsMessage},
        {"C:Games\\TF3\\local\\mods", "", modsMessage},
        {"C:\\Games\\TF3\\locale\\mods", "", modsMessage},
        {"C:\\Games\\TF3\\local\\mod", "", modsMessage},
        {"C:\\Games\\TF3\\local\\mods\\..", "", modsMessage},
        {"", "", modsMessage},
        {"C:\\Games\\NoTF3\\local\\mods", "", notFoundMessage},
        {"C:\\Games\\FileTF3\\local\\mods", "", notFoundMessage},
        {"\\\\server\\share\\local\\mods", "", notFoundMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        shell::set(state.modsEdit, c.typed);
        const Result<CheckedForm> form = readForm();
        if (c.message == nullptr) {
            ASSERT_TRUE(form) << form.error().message;
            EXPECT_EQ(form->config.Mods, c.stored);
        } else {
            ASSERT_FALSE(form);
            EXPECT_EQ(form.error().message, c.message);
        }
        // Even a normalised or refused entry leaves the field showing exactly what was typed.
        EXPECT_EQ(shell::get(state.modsEdit), c.typed) << "the field keeps what was typed";
    }
}

// After trimming blanks, the key must match in length and characters: one character too few or too
// many, or the first character swapped for 'A', is refused with keyMessage.
TEST_F(SettingsForm, KeyRules) {
    const std::string key = testing::testKey;
    struct Case {
        std::string typed;
        bool accepted;
    };
    const Case cases[] = {
        {key, true},
        {"  " + key + "\t", true},
        {"A" + key.substr(1), false},
        {key.substr(1), false},
        {key + "0", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        shell::set(state.keyEdit, c.typed);
        const Result<CheckedForm> form = readForm();
        if (c.accepted) {
            ASSERT_TRUE(form) << form.error().message;
            EXPECT_EQ(form->key, key);
            // The stored Secret is the key protected by dpapi and then base64-encoded, so decoding
            // and unprotecting it gives the key back.
            EXPECT_EQ(dpapi(*decodeBase64(form->config.Secret), false), key);
        } else {
            ASSERT_FALSE(form);
            EXPECT_EQ(form.error().message, keyMessage);
        }
    }
}

// The stored address is trimmed and ends in a slash, while the field keeps the blanks; an address
// with user info is refused.
TEST_F(SettingsForm, AddressIsStoredNormalisedAndTheFieldKeepsTheTypedText) {
    shell::set(state.baseEdit, "  https://velquor.example  ");
    const Result<CheckedForm> form = readForm();
    ASSERT_TRUE(form) << form.error().message;
    EXPECT_EQ(form->config.Base, "https://velquor.example/");
    EXPECT_EQ(shell::get(state.baseEdit), "  https://velquor.example  ");

    shell::set(state.baseEdit, "https://user@velquor.example/");
    EXPECT_EQ(readForm().error().message,
              "Eine gültige HTTPS-Adresse ohne Zugangsdaten, Query oder Fragment ist erforderlich.");
}

TEST_F(SettingsForm, TheCheckBoxIsTheAutoFlag) {
    // fillValidForm leaves the box unticked, so ticking it is what turns Auto on.
    EXPECT_FALSE(readForm()->config.Auto);
    SendMessageW(state.autoCheck, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_TRUE(readForm()->config.Auto);
}

TEST_F(SettingsForm, SaveWritesTheFileWithoutTheKeyInClearText) {
    saveCommand();
    // A successful save shows no box.
    EXPECT_THAT(window.boxes.takeTexts(), IsEmpty());
    const std::string file = testing::readFile(state.configPath);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.find(testing::testKey), std::string::npos);
    // The file holds a "secret" field instead of the clear key, and the log line only says that
    // the key was encrypted.
    EXPECT_NE(file.find("\"secret\""), std::string::npos);
    const std::string log = testing::readFile(folder + "\\sync.log");
    EXPECT_EQ(log, "Einstellungen gespeichert (API-Schlüssel verschlüsselt).\n");
    EXPECT_EQ(log.find(testing::testKey), std::string::npos);

    // What was saved loads back into an empty form, key included.
    shell::set(state.baseEdit, "");
    shell::set(state.keyEdit, "");
    shell::set(state.modsEdit, "");
    // Loading unprotects the secret back into the key field, so the form fills again from the file
    // alone.
    loadConfig();
    EXPECT_EQ(shell::get(state.baseEdit), testing::testAddress);
    EXPECT_EQ(shell::get(state.keyEdit), testing::testKey);
    EXPECT_EQ(shell::get(state.modsEdit), folder + "\\game\\local\\mods");
}

TEST_F(SettingsForm, ARefusedSaveShowsTheMessageAndWritesNothing) {
    // The first save gives a baseline file; draining its boxes leaves only the refused save's
    // message to compare.
    saveCommand();
    const std::string saved = testing::readFile(state.configPath);
    (void)window.boxes.take();
    shell::set(state.keyEdit, "zu kurz");
    saveCommand();
    EXPECT_THAT(window.boxes.takeTexts(), ElementsAre(keyMessage));
    // The refused save leaves both the config file and the log exactly as the first save left
    // them.
    EXPECT_EQ(testing::readFile(state.configPath), saved);
    EXPECT_EQ(testing::readFile(folder + "\\sync.log"), "Einstellungen gespeichert (API-Schlüssel verschlüsselt).\n");
}

class LoadConfig : public SettingsForm {
protected:
    // Replaces SettingsForm's SetUp, so fillValidForm does not run; the fields get values unlike
    // any written file, and the key field starts empty.
    void SetUp() override {
        shell::set(state.baseEdit, "https://velquor.example/");
        shell::set(state.keyEdit, "");
        shell::set(state.modsEdit, "K:\\TransportFever3\\local\\mods");
    }

    void expectUntouched() {
        EXPECT_EQ(shell::get(state.baseEdit), "https://velquor.example/");
        EXPECT_EQ(shell::get(state.keyEdit), "");
        EXPECT_EQ(shell::get(state.modsEdit), "K:\\TransportFever3\\local\\mods");
        EXPECT_FALSE(ticked());
    }

    // Builds a secret the way a save stores it: dpapi-protected, then base64-encoded.
    static std::string secretFor(const std::string& key) { return *encodeBase64(*dpapi(key, true)); }

    void load(const std::string& content) {
        // Writes the given text as the config file, loads it, and checks that loading neither
        // shows a box nor creates sync.log.
        testing::writeFile(state.configPath, content);
        loadConfig();
        EXPECT_THAT(window.boxes.takeTexts(), IsEmpty()) << "loading never shows a box";
        EXPECT_FALSE(testing::exists(folder + "\\sync.log")) << "loading never logs";
    }
};

TEST_F(LoadConfig, AFileWithAByteOrderMarkFillsTheForm) {
    // The UTF-8 byte order mark in front of the JSON is skipped.
    load("\xEF\xBB\xBF{\"base\": \"https://other.example/\", \"secret\": \"" + secretFor(testing::testKey) +
         "\", \"mods\": \"C:\\\\Spiele\\\\local\\\\mods\", \"auto\": true}");
    EXPECT_EQ(shell::get(state.baseEdit), "https://other.example/");
    EXPECT_EQ(shell::get(state.keyEdit), testing::testKey);
    EXPECT_EQ(shell::get(state.modsEdit), "C:\\Spiele\\local\\mods");
    EXPECT_TRUE(ticked());
}

TEST_F(LoadConfig, NoFileOrAFileThatDoesNotDecodeChangesNothing) {
    loadConfig();
    expectUntouched();
    // Unfinished JSON, two byte order marks, an empty file, a string where auto needs a bool, and
    // a top-level array all count as undecodable, just like a missing file.
    for (const char* content : {"{\"base\": \"https://other.example/\"", "\xEF\xBB\xBF\xEF\xBB\xBF{}", "",
                                "{\"auto\": \"true\"}", "[1]"}) {
        SCOPED_TRACE(content);
        load(content);
        expectUntouched();
    }
}

TEST_F(LoadConfig, ASecretThatCannotBeOpenedLeavesOnlyTheKeyEmpty) {
    std::string foreign = *dpapi(testing::testKey, true);
    foreign[foreign.size() / 2] ^= 0x01;  // as if protected by another Windows user
    // A damaged blob, base64 missing its first character, and an empty secret cannot be opened;
    // each empties only the key field while address, folder and auto still load.
    for (const std::string& secret : {*encodeBase64(foreign), secretFor(testing::testKey).substr(1), std::string()}) {
        SCOPED_TRACE(secret);
        shell::set(state.baseEdit, "https://velquor.example/");
        // Reset on each round so ticked() proves that this load set the box.
        SendMessageW(state.autoCheck, BM_SETCHECK, BST_UNCHECKED, 0);
        load("{\"base\": \"https://other.example/\", \"secret\": \"" + secret +
             "\", \"mods\": \"C:\\\\Spiele\\\\local\\\\mods\", \"auto\": true}");
        EXPECT_EQ(shell::get(state.baseEdit), "https://other.example/");
        EXPECT_EQ(shell::get(state.modsEdit), "C:\\Spiele\\local\\mods");
        EXPECT_TRUE(ticked());
        EXPECT_EQ(shell::get(state.keyEdit), "");
    }
}

TEST_F(LoadConfig, OnlyAutoEmptiesAddressAndFolderAndTicksTheBox) {
    // Fields missing from the file empty their controls instead of keeping the old values.
    load("{\"auto\": true}");
    EXPECT_EQ(shell::get(state.baseEdit), "");
    EXPECT_EQ(shell::get(state.modsEdit), "");
    EXPECT_EQ(shell::get(state.keyEdit), "");
    EXPECT_TRUE(ticked());
}

}  // namespace
}  // namespace kt::settings
