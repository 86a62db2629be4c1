#include "main_windows/probes/probes.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/base/path.h"
#include "tests/support/temp_folder.h"

namespace kt::probes {
namespace {

TEST(ProbesTest, GameProcessNames) {
    const std::pair<const char*, bool> cases[] = {
        {"TransportFever3.EXE", true},        {"transportfever3", true},
        {"transportfever3.exe", true},        {"transportfever3.exe.bak", false},
        {"transportfever3_launcher.exe", false}, {"transportfever2.exe", false},
        {"", false},
    };
    for (const auto& [name, game] : cases) EXPECT_EQ(isGameProcessName(name), game) << name;
}

TEST(ProbesTest, NoGameRunning) {
    auto running = gameRunning();
    ASSERT_TRUE(running.has_value()) << running.error().message;
    EXPECT_FALSE(*running);
}

#ifndef _WIN32
// A process started from a copy of a program named like the game counts as the game.
TEST(ProbesTest, ProcessNamedLikeTheGameIsSeen) {
    test::TempFolder root;
    const std::string program = root.file("transportfever3");
    test::writeFile(program, test::readFile("/bin/sleep"));
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        execl(program.c_str(), "transportfever3", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    bool seen = false;
    for (int attempt = 0; attempt < 50 && !seen; ++attempt) {
        auto running = gameRunning();
        ASSERT_TRUE(running.has_value());
        seen = *running;
        if (!seen) usleep(20000);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(seen);
}
#endif

TEST(ProbesTest, LinkProbeFailsClosed) {
    test::TempFolder root;
    test::writeFile(root.file("plain"), "x");
    ASSERT_TRUE(fs::createFolder(root.file("folder")).has_value());
    EXPECT_FALSE(isLink(root.file("plain")));
    EXPECT_FALSE(isLink(root.file("folder")));
    EXPECT_TRUE(isLink(root.file("missing")));
    EXPECT_TRUE(isLink(root.file("plain") + std::string(1, '\0')));
#ifndef _WIN32
    ASSERT_EQ(symlink(root.file("folder").c_str(), root.file("link").c_str()), 0);
    EXPECT_TRUE(isLink(root.file("link")));
    ASSERT_EQ(symlink(root.file("missing").c_str(), root.file("dangling").c_str()), 0);
    EXPECT_TRUE(isLink(root.file("dangling")));
#endif
}

}  // namespace
}  // namespace kt::probes
