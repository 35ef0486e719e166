/*
 * test_util_temp.cpp - the one way a user's file is replaced: a temporary
 * file beside its target, renamed when complete. Killed writers' files
 * are removed by the next write, live ones stay; links stay links and
 * their targets are written; modes never widen; read-only files are
 * refused.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "core/util.h"
#include "support/frames_run.h"
#include "support/temp_dir.h"

namespace {

// The directory iterator promises no order; sorting lets callers compare with a literal list and
// rely on positions.
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces name with text through the helper: 0 or -1.
int save(const std::string &name, const std::string &text)
{
    // The open call fills in the temporary name, and the commit call gets stream and name back
    // together with the word whether the text was written whole.
    char *tmp = nullptr;
    FILE *f = util_open_temp_beside(name.c_str(), &tmp);
    if (f == nullptr) {
        return -1;
    }
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return util_commit_temp_beside(f, tmp, name.c_str(), ok);
}

// Sets up a file directly, without the helper under test. The mode is set after writing, so the
// umask has no say in it and a read-only file can still be filled.
void put(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

mode_t mode_of(const std::string &path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(TempBeside, KilledWritesAreRemovedByTheNextWriteAndLiveOnesStay)
{
    test_support::temp_dir tmp("util");
    ASSERT_TRUE(tmp.made());
    const std::string name = tmp.file("snap.sna");
    put(name, "old");
    for (int i = 0; i < 5; i++) {
        // Empties the buffer before the fork, so that the child does not start with a copy of
        // unprinted output.
        fflush(stdout);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            char *t = nullptr;
            FILE *f = util_open_temp_beside(name.c_str(), &t);
            if (f != nullptr) {
                // Flushed, so the half-written text has left the stdio buffer when the kill comes.
                fputs("half a snapshot", f);
                fflush(f);
            }
            // SIGKILL cannot be caught, so no cleanup code runs in the child. The exit below would
            // be seen by the parent as a wrong status.
            kill(getpid(), SIGKILL);
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // Each write took away what the one killed before it left.
        const std::vector<std::string> names = names_in(tmp.path());
        // The target and the file of the child just killed. In the third round the files of the
        // first two children must be gone.
        ASSERT_EQ(names.size(), 2u);
        // rfind at position 0 is a starts-with test: target name, writer's pid, a dot. The target
        // sorts first, being a prefix of the other name.
        EXPECT_EQ(names[1].rfind("snap.sna." + std::to_string(pid) + ".", 0), 0u) << names[1];
    }
    EXPECT_EQ(test_support::read_file(name), "old");

    // A writer still at work keeps its file.
    int ready[2];
    // The pipe holds the parent back until the child has its temporary file open; saving earlier
    // would prove nothing about a live writer.
    ASSERT_EQ(pipe(ready), 0);
    fflush(stdout);
    const pid_t live = fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        char *t = nullptr;
        FILE *f = util_open_temp_beside(name.c_str(), &t);
        const char c = f != nullptr ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) {
            _exit(1);
        }
        // Keeps the process alive, with its file open, until the parent kills it.
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(save(name, "new"), 0);
    const std::vector<std::string> names = names_in(tmp.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "snap.sna");
    EXPECT_EQ(names[1].rfind("snap.sna." + std::to_string(live) + ".", 0), 0u) << names[1];
    EXPECT_EQ(test_support::read_file(name), "new");
    // Killed and reaped first, so that the last save meets the file of a dead writer and has to
    // remove it.
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
    close(ready[0]);
    close(ready[1]);

    EXPECT_EQ(save(name, "newer"), 0);
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"snap.sna"});
}

TEST(TempBeside, LinksStayLinksAndModesNeverWiden)
{
    test_support::temp_dir tmp("util");
    ASSERT_TRUE(tmp.made());
    ASSERT_EQ(mkdir(tmp.file("real").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(tmp.file("links").c_str(), 0700), 0);
    const std::string target = tmp.file("real/ef.crt");
    // Mode 0600 is narrower than a plain create under the usual umask, so a widened mode would
    // show.
    put(target, "flash", 0600);

    // A chain of two links, one relative, one absolute.
    const std::string hop = tmp.file("links/hop.crt");
    const std::string link = tmp.file("links/ef.crt");
    ASSERT_EQ(symlink(target.c_str(), hop.c_str()), 0);
    // A relative link counts from the directory it lies in, here links, and not from the working
    // directory.
    ASSERT_EQ(symlink("hop.crt", link.c_str()), 0);
    EXPECT_EQ(save(link, "flashed"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_symlink(hop));
    EXPECT_EQ(test_support::read_file(target), "flashed");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(names_in(tmp.file("links")), (std::vector<std::string>{"ef.crt", "hop.crt"}));
    EXPECT_EQ(names_in(tmp.file("real")), std::vector<std::string>{"ef.crt"});

    // A link to a file not there yet makes the file, not a plain file
    // in the link's place.
    const std::string dangling = tmp.file("links/new.img");
    ASSERT_EQ(symlink("../real/new.img", dangling.c_str()), 0);
    EXPECT_EQ(save(dangling, "ram"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(test_support::read_file(tmp.file("real/new.img")), "ram");

    // Modes are kept as they are; a new file gets the plain create's.
    for (mode_t mode : {0600u, 0640u, 0664u, 0200u}) {
        SCOPED_TRACE(mode);
        const std::string f = tmp.file("m.img");
        put(f, "x", mode);
        EXPECT_EQ(save(f, "y"), 0);
        EXPECT_EQ(mode_of(f), mode);
    }
    // A fixed umask makes the expected mode certain: 0666 without 022 is 0644. It is process-wide,
    // so it is restored before the check.
    const mode_t mask = umask(022);
    EXPECT_EQ(save(tmp.file("fresh.img"), "z"), 0);
    umask(mask);
    EXPECT_EQ(mode_of(tmp.file("fresh.img")), 0644u);
}

TEST(TempBeside, ReadOnlyFilesAndOtherKindsAreRefused)
{
    test_support::temp_dir tmp("util");
    ASSERT_TRUE(tmp.made());
    const std::string ro = tmp.file("ro.crt");
    put(ro, "kept", 0444);
    const std::string ro_link = tmp.file("ro_link.crt");
    ASSERT_EQ(symlink("ro.crt", ro_link.c_str()), 0);
    ASSERT_EQ(mkdir(tmp.file("dir").c_str(), 0700), 0);
    const std::string loop = tmp.file("loop");
    ASSERT_EQ(symlink("loop", loop.c_str()), 0);
    // A read-only file, a link to it, a directory and a link that points to itself.
    for (const std::string &name : {ro, ro_link, tmp.file("dir"), loop}) {
        SCOPED_TRACE(name);
        char *t = nullptr;
        // Cleared, so that a value found afterwards comes from this call.
        errno = 0;
        EXPECT_EQ(util_open_temp_beside(name.c_str(), &t), nullptr);
        EXPECT_NE(errno, 0);
    }
    EXPECT_EQ(test_support::read_file(ro), "kept");
    EXPECT_EQ(mode_of(ro), 0444u);
    EXPECT_TRUE(std::filesystem::is_symlink(ro_link));
    // The full list also shows that no refusal left a temporary file.
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"dir", "loop", "ro.crt", "ro_link.crt"}));
}
