/*
 * Tests the file-system layer against fresh temporary folders. It covers exclusive creation,
 * bounded and optional reads, folder creation and listing, unique names, rename and removal, and
 * tree removal. An injected fault hook makes each mutating operation fail, and on Unix the file
 * modes and the handling of symbolic links are checked. `HookGuard` scopes the process-wide fault
 * hook to a block, so a hook cannot leak into a later test. On Windows the link test needs a
 * fixture folder named in the environment.
 */
#include "core/base/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/base/path.h"
#include "tests/support/temp_folder.h"

namespace kt::fs {
namespace {

// Removes the hook at the end of a test, whatever happens in it.
struct HookGuard {
    // Installing in the constructor and clearing in the destructor removes the hook even when an
    // ASSERT returns early from the test body.
    explicit HookGuard(FaultHook hook) { setFaultHook(std::move(hook)); }
    ~HookGuard() { setFaultHook(nullptr); }
};

TEST(Fs, CreateExclusiveRefusesAnythingThatExists) {
    test::TempFolder root;
    test::writeFile(root.file("file"), "old");
    test::writeFile(root.file("empty"), "");
    ASSERT_TRUE(createFolder(root.file("folder")).has_value());
    // An existing file, an empty file and a folder must all be refused.
    for (const char* name : {"file", "empty", "folder"}) {
        auto file = createExclusive(root.file(name));
        ASSERT_FALSE(file.has_value()) << name;
        const std::string prefix = "create " + root.file(name) + ": ";
        // The message must start with "create <path>: " and carry some system detail after it.
        EXPECT_EQ(file.error().message.rfind(prefix, 0), 0u) << file.error().message;
        EXPECT_GT(file.error().message.size(), prefix.size());
    }
    // The refused attempt must leave the old content untouched.
    EXPECT_EQ(test::readFile(root.file("file")), "old");
    EXPECT_FALSE(createExclusive(root.file("missing/file")).has_value());
    // The explicit length of 8 keeps the embedded NUL in the name.
    EXPECT_FALSE(createExclusive(std::string("bad\0name", 8)).has_value());
}

TEST(Fs, WriteReadAndReadLimits) {
    test::TempFolder root;
    test::writeFile(root.file("data"), "0123456789");
    // A limit below the size returns the first bytes: 4 gives "0123". A limit of 11 on the 10-byte
    // file returns all of it.
    EXPECT_EQ(readFileLimited(root.file("data"), 4).value(), "0123");
    EXPECT_EQ(readFileLimited(root.file("data"), 11).value(), "0123456789");
    EXPECT_EQ(readFileIfExists(root.file("data")).value(), std::optional<std::string>("0123456789"));
    // A missing file and a missing parent both give an empty optional rather than an error. A
    // folder is an error.
    EXPECT_EQ(readFileIfExists(root.file("missing")).value(), std::nullopt);
    EXPECT_EQ(readFileIfExists(root.file("missing/below")).value(), std::nullopt);
    ASSERT_TRUE(createFolder(root.file("folder")).has_value());
    EXPECT_FALSE(readFileIfExists(root.file("folder")).has_value());
}

TEST(Fs, FoldersAndListing) {
    test::TempFolder root;
    // `createFolders` makes every missing level and accepts levels that already exist. It fails
    // when any part of the path is a file.
    ASSERT_TRUE(createFolders(root.file("a/b/c")).has_value());
    ASSERT_TRUE(createFolders(root.file("a/b")).has_value()) << "an existing folder is no error";
    EXPECT_FALSE(createFolder(root.file("a")).has_value()) << "createFolder needs a new name";
    test::writeFile(root.file("a/file"), "x");
    EXPECT_FALSE(createFolders(root.file("a/file")).has_value());
    EXPECT_FALSE(createFolders(root.file("a/file/below")).has_value());
    auto names = listFolder(root.file("a"));
    ASSERT_TRUE(names.has_value());
    // Sorting first, because the listing order is not fixed.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"b", "file"}));
    EXPECT_EQ(statNoFollow(root.file("a")).value(), Kind::folder);
    EXPECT_EQ(statFollow(root.file("a/file")).value(), Kind::file);
    // A missing path gives an empty optional from `statNoFollow`, while `listFolder` on it fails.
    EXPECT_EQ(statNoFollow(root.file("nothing")).value(), std::nullopt);
    EXPECT_FALSE(listFolder(root.file("nothing")).has_value());
}

TEST(Fs, UniqueNames) {
    test::TempFolder root;
    // Each unique name must start with the given prefix and exist with the right kind. A missing
    // parent folder makes creation fail.
    auto folder = createUniqueFolder(root.path, "stage-");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(path::base(*folder).rfind("stage-", 0), 0u);
    EXPECT_EQ(statNoFollow(*folder).value(), Kind::folder);
    auto file = createUniqueFile(root.path, ".kt-write-");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(path::base(file->path).rfind(".kt-write-", 0), 0u);
    // The file is written, flushed and closed before its content is read back from the path.
    ASSERT_TRUE(write(*file, "x").has_value());
    ASSERT_TRUE(flush(*file).has_value());
    ASSERT_TRUE(close(*file).has_value());
    EXPECT_EQ(test::readFile(file->path), "x");
    EXPECT_FALSE(createUniqueFolder(root.file("missing"), "stage-").has_value());
}

TEST(Fs, RenameReplacesAndRemove) {
    test::TempFolder root;
    test::writeFile(root.file("new"), "new");
    test::writeFile(root.file("old"), "old");
    // The rename must replace an existing target and leave no source behind.
    ASSERT_TRUE(rename(root.file("new"), root.file("old")).has_value());
    EXPECT_EQ(test::readFile(root.file("old")), "new");
    EXPECT_EQ(statNoFollow(root.file("new")).value(), std::nullopt);
    ASSERT_TRUE(createFolder(root.file("dir")).has_value());
    ASSERT_TRUE(rename(root.file("dir"), root.file("moved")).has_value());
    auto missing = rename(root.file("nothing"), root.file("x"));
    ASSERT_FALSE(missing.has_value());
    // The message must start with "rename <from> <to>: ".
    EXPECT_EQ(missing.error().message.rfind("rename " + root.file("nothing") + " " + root.file("x") + ": ", 0), 0u);
    ASSERT_TRUE(remove(root.file("old")).has_value());
    // `remove` takes both a file and an empty folder, and fails once the path is gone.
    ASSERT_TRUE(remove(root.file("moved")).has_value());
    EXPECT_FALSE(remove(root.file("old")).has_value());
    // The root must end up empty, which shows that each rename and removal left nothing behind.
    EXPECT_TRUE(test::snapshot(root.path).empty());
}

TEST(Fs, RemoveTree) {
    test::TempFolder root;
    ASSERT_TRUE(createFolders(root.file("tree/a/b")).has_value());
    test::writeFile(root.file("tree/a/b/f"), "x");
    test::writeFile(root.file("tree/g"), "x");
    // The tree holds nested folders and files at two depths, and all of them must go.
    ASSERT_TRUE(removeTree(root.file("tree")).has_value());
    EXPECT_EQ(statNoFollow(root.file("tree")).value(), std::nullopt);
    EXPECT_TRUE(removeTree(root.file("tree")).has_value()) << "a missing path is no error";
}

// Each step runs with a hook that fails only its own operation. The test expects that failure to
// come back unchanged, with exactly one hook call and no trace left on disk.
TEST(Fs, FaultHookFailsEachMutatingOperation) {
    test::TempFolder root;
    test::writeFile(root.file("existing"), "x");
    struct Step {
        Op op;
        std::function<Status()> run;
    };
    // `open` is shared by the write, flush and close steps, so those steps act on one real handle.
    File open;
    const Step steps[] = {
        {Op::createFolder, [&] { return createFolder(root.file("f")); }},
        {Op::createFolder, [&] { return createFolders(root.file("g/h")); }},
        {Op::createFile, [&]() -> Status {
             auto f = createExclusive(root.file("c"));
             if (!f) return fail(f.error());
             return {};
         }},
        {Op::write, [&] { return write(open, "data"); }},
        {Op::flush, [&] { return flush(open); }},
        {Op::close, [&] { return close(open); }},
        {Op::rename, [&] { return rename(root.file("existing"), root.file("renamed")); }},
        {Op::remove, [&] { return remove(root.file("existing")); }},
        {Op::remove, [&] { return removeTree(root.file("existing")); }},
    };
    for (const Step& step : steps) {
        // A new handle is made before the first step and again after the close step has released
        // it. Each file gets a name with its operation number, because `createExclusive` refuses a
        // name that already exists.
        if (!open.handle) {
            auto file = createExclusive(root.file("open-" + std::to_string(static_cast<int>(step.op))));
            ASSERT_TRUE(file.has_value());
            open = std::move(*file);
        }
        int calls = 0;
        {
            HookGuard guard([&](Op op, std::string_view) -> Status {
                if (op != step.op) return {};
                ++calls;
                return fail("injected");
            });
            auto result = step.run();
            ASSERT_FALSE(result.has_value()) << static_cast<int>(step.op);
            EXPECT_EQ(result.error().message, "injected");
        }
        // One call also shows that a multi-level operation, such as `createFolders` of "g/h",
        // stops at its first failure.
        EXPECT_EQ(calls, 1) << static_cast<int>(step.op);
        if (step.op == Op::close) {
            EXPECT_FALSE(open.handle) << "a failed close still releases the handle";
        }
    }
    // No failed step may have changed or created anything.
    EXPECT_EQ(test::readFile(root.file("existing")), "x");
    EXPECT_EQ(statNoFollow(root.file("f")).value(), std::nullopt);
    EXPECT_EQ(statNoFollow(root.file("c")).value(), std::nullopt);
    EXPECT_EQ(statNoFollow(root.file("renamed")).value(), std::nullopt);
}

TEST(Fs, FaultHookSeesThePaths) {
    test::TempFolder root;
    std::vector<std::pair<Op, std::string>> seen;
    // The hook records each operation and returns success, so the operations still take place.
    HookGuard guard([&](Op op, std::string_view path) -> Status {
        seen.emplace_back(op, std::string(path));
        return {};
    });
    ASSERT_TRUE(createFolders(root.file("a/b")).has_value());
    // `createFolders` reports each level with its full path, from the outer folder inward.
    const std::vector<std::pair<Op, std::string>> expected = {{Op::createFolder, root.file("a")},
                                                              {Op::createFolder, root.file("a/b")}};
    EXPECT_EQ(seen, expected);
}

#ifndef _WIN32
TEST(Fs, Permissions) {
    test::TempFolder root;
    // With umask 0, the mode bits seen are exactly the ones the fs layer asks for. The mask is
    // restored before any ASSERT, so a failing assertion cannot leave it at 0.
    const mode_t old = ::umask(0);
    auto file = createExclusive(root.file("file"));
    auto folder = createFolder(root.file("folder"));
    auto folders = createFolders(root.file("x/y"));
    ::umask(old);
    ASSERT_TRUE(file.has_value() && folder.has_value() && folders.has_value());
    struct stat info {};
    ASSERT_EQ(::stat(root.file("file").c_str(), &info), 0);
    // New files must be 0600 and new folders 0700, intermediate levels included.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    for (const char* name : {"folder", "x", "x/y"}) {
        ASSERT_EQ(::stat(root.file(name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u) << name;
    }
}

TEST(Fs, LinksAreNeverFollowed) {
    test::TempFolder root;
    ASSERT_TRUE(createFolder(root.file("outside")).has_value());
    test::writeFile(root.file("outside/keep"), "x");
    ASSERT_TRUE(createFolder(root.file("tree")).has_value());
    // Three links are made: one to a folder, one to a file, and one dangling link whose target
    // does not exist.
    ASSERT_EQ(::symlink(root.file("outside").c_str(), root.file("tree/folder-link").c_str()), 0);
    ASSERT_EQ(::symlink(root.file("outside/keep").c_str(), root.file("tree/file-link").c_str()), 0);
    ASSERT_EQ(::symlink(root.file("outside/new").c_str(), root.file("tree/dangling").c_str()), 0);

    // Without following, even the dangling link shows as a link. Following resolves the folder
    // link, while the dangling link shows as missing.
    EXPECT_EQ(statNoFollow(root.file("tree/folder-link")).value(), Kind::link);
    EXPECT_EQ(statNoFollow(root.file("tree/dangling")).value(), Kind::link);
    EXPECT_EQ(statFollow(root.file("tree/folder-link")).value(), Kind::folder);
    EXPECT_EQ(statFollow(root.file("tree/dangling")).value(), std::nullopt);
    for (const char* name : {"tree/file-link", "tree/dangling", "tree/folder-link"}) {
        EXPECT_FALSE(createExclusive(root.file(name)).has_value()) << name;
        EXPECT_FALSE(createFolder(root.file(name)).has_value()) << name;
    }
    // Creation through the dangling link must not have made its target.
    EXPECT_EQ(statNoFollow(root.file("outside/new")).value(), std::nullopt);

    // Removing the tree must remove the links themselves and keep the linked folder's content.
    ASSERT_TRUE(removeTree(root.file("tree")).has_value());
    EXPECT_EQ(statNoFollow(root.file("tree")).value(), std::nullopt);
    EXPECT_EQ(test::readFile(root.file("outside/keep")), "x");
}
#else
// A Windows program under Wine cannot make links, so the test's fixture (tests/CMakeLists.txt)
// makes Unix links from outside and names their folder in KT_LINK_FIXTURE. Wine shows a link to
// a folder as a reparse point, but a link to a file as the file itself and a dangling link as
// missing; and where Windows deletes a link itself, Wine deletes through it. So this test shows
// what holds under Wine: links are seen, nothing is created at them, and removeTree never
// descends into a linked folder.
TEST(Fs, LinksAreNeverFollowed) {
    // The test is skipped when no fixture is named, because it cannot make links itself.
    const char* fixture = std::getenv("KT_LINK_FIXTURE");
    if (fixture == nullptr) GTEST_SKIP() << "KT_LINK_FIXTURE names no folder of links made from outside";
    const std::string root = fixture;
    auto file = [&](std::string_view name) { return path::join({root, name}); };

    EXPECT_EQ(statNoFollow(file("tree/folder-link")).value(), Kind::link);
    EXPECT_EQ(statFollow(file("tree/folder-link")).value(), Kind::folder);
    for (const char* name : {"file-link", "dangling", "tree/folder-link"}) {
        EXPECT_FALSE(createExclusive(file(name)).has_value()) << name;
        EXPECT_FALSE(createFolder(file(name)).has_value()) << name;
    }
    EXPECT_EQ(statNoFollow(file("outside/new")).value(), std::nullopt);

    // Windows removes the link and then the tree; Wine refuses to remove the linked folder,
    // which is not empty. Either way the linked folder's content stays.
    (void)removeTree(file("tree"));
    // The fixture, not this test, writes this file, hence the trailing line feed in the expected
    // content.
    EXPECT_EQ(test::readFile(file("outside/keep")), "x\n");
}
#endif

}  // namespace
}  // namespace kt::fs
