/*
 * Checks logLine, which appends each line to the log edit control with CRLF and to sync.log in the
 * application folder with LF. A carriage return or line feed inside a line becomes one space each,
 * so "\r\n" turns into two spaces. The control is emptied before appending once it holds more than
 * 100000 characters, while the file keeps every line. When the file cannot be opened for
 * appending, the line still reaches the control and no box is shown.
 */
#include "main_windows/shell/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "main_windows/shell/controls.h"
#include "main_windows/shell/handles.h"
#include "main_windows/shell/state.h"
#include "main_windows/shell/text.h"
#include "tests/main_windows/support/files.h"
#include "tests/main_windows/support/window.h"

namespace kt::shell {
namespace {

class StatusLog : public ::testing::Test {
protected:
    std::string folder = testing::freshTestFolder();
    testing::TestWindow window{folder};
    std::string logFile = folder + "\\sync.log";
};

TEST_F(StatusLog, LinesGoToTheControlWithCrLfAndToTheFileWithLf) {
    logLine("Bereit.");
    logLine("Abonnements: 3");
    EXPECT_EQ(testing::controlText(state.logEdit), "Bereit.\r\nAbonnements: 3\r\n");
    EXPECT_EQ(testing::readFile(logFile), "Bereit.\nAbonnements: 3\n");
}

TEST_F(StatusLog, CrAndLfInsideALineBecomeSpaces) {
    logLine("eins\r\nzwei\rdrei\nvier");
    EXPECT_EQ(testing::controlText(state.logEdit), "eins  zwei drei vier\r\n");
    EXPECT_EQ(testing::readFile(logFile), "eins  zwei drei vier\n");
}

TEST_F(StatusLog, UmlautsReachBothUnchanged) {
    logLine("Synchronisierung gestartet …");
    EXPECT_EQ(testing::controlText(state.logEdit), "Synchronisierung gestartet …\r\n");
    EXPECT_EQ(testing::readFile(logFile), "Synchronisierung gestartet …\n");
}

TEST_F(StatusLog, TheControlIsEmptiedOnlyAbove100000Characters) {
    struct Case {
        int before;
        bool emptied;
    };
    // 100000 characters are kept, while 100001 cause the control to be emptied before "neu" is
    // appended.
    for (const Case c : {Case{100000, false}, Case{100001, true}}) {
        SCOPED_TRACE(c.before);
        // Emptying the file makes each round's file content exactly "alt\nneu\n".
        testing::writeFile(logFile, "");
        logLine("alt");
        // Short lines: the edit control wraps one long line slowly.
        std::string filler;
        while (filler.size() + 100 <= static_cast<std::size_t>(c.before)) filler += std::string(98, 'x') + "\r\n";
        filler.append(static_cast<std::size_t>(c.before) - filler.size(), 'x');
        set(state.logEdit, filler);
        ASSERT_EQ(GetWindowTextLengthW(state.logEdit), c.before);

        logLine("neu");
        EXPECT_EQ(testing::controlText(state.logEdit), c.emptied ? "neu\r\n" : filler + "neu\r\n");
        // set() writes only the control, so the file holds just the two logged lines.
        EXPECT_EQ(testing::readFile(logFile), "alt\nneu\n");
    }
}

TEST_F(StatusLog, AnUnwritableLogFileOnlyCostsTheFileLine) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder, const std::string& file)> setUp;
        // By default nothing is held, so the returned handle is empty.
        std::function<win::FileHandle(const std::string& file)> hold = [](const std::string&) {
            return win::FileHandle();
        };
    };
    const Case cases[] = {
        {"settings folder missing", [](const std::string& folder, const std::string&) {
             std::filesystem::remove_all(std::filesystem::path(win::ptr(folder)));
         }},
        {"a folder in place of the file",
         [](const std::string&, const std::string& file) { testing::makeFolders(file); }},
        {"file held without sharing", [](const std::string&, const std::string& file) { testing::writeFile(file, "alt\n"); },
         [](const std::string& file) {
             return win::FileHandle(CreateFileW(win::ptr(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = testing::freshTestFolder();
        // A fresh folder per case keeps the cases from sharing one log file.
        state.appDir = folder;
        const std::string file = folder + "\\sync.log";
        set(state.logEdit, "");
        c.setUp(folder, file);
        {
            // The handle stays open across logLine and closes at the end of the block, before the
            // file is read.
            const win::FileHandle held = c.hold(file);
            logLine("zeile");
        }
        EXPECT_EQ(testing::controlText(state.logEdit), "zeile\r\n");
        // Whatever file is there must not contain the line.
        EXPECT_EQ(testing::readFile(file).find("zeile"), std::string::npos);
    }
    EXPECT_TRUE(window.boxes.takeTexts().empty());
}

TEST_F(StatusLog, AReadOnlyLogFileIsSkipped) {
    testing::writeFile(logFile, "alt\n");
    SetFileAttributesW(win::ptr(logFile).c_str(), FILE_ATTRIBUTE_READONLY);
    {
        // If appending works despite the read-only attribute, the test cannot show the skip, so it
        // is skipped.
        const win::FileHandle probe(CreateFileW(win::ptr(logFile).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (probe) {
            SetFileAttributesW(win::ptr(logFile).c_str(), FILE_ATTRIBUTE_NORMAL);
            GTEST_SKIP() << "this system lets the process write a read-only file (Wine running as root)";
        }
    }
    logLine("zeile");
    EXPECT_EQ(testing::controlText(state.logEdit), "zeile\r\n");
    EXPECT_EQ(testing::readFile(logFile), "alt\n");
    // Clears the attribute so the file is writable again after the test.
    SetFileAttributesW(win::ptr(logFile).c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace kt::shell
