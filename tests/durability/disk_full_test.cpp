// A full disk under the data directory: the directory is a small tmpfs
// (mounted by the test, which needs root for it), filled to the last byte
// while a caller is in chat. His bulletins and profile text are refused and
// he is told so; nothing stored before is damaged; once space returns his
// next post is stored, and everything is still there after a restart.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include "tests/durability/durability.h"

namespace murm::test {
namespace {

// A tmpfs of `size` over an existing directory, unmounted (lazily, so open
// files do not keep it) when the object goes.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& dir, const char* size) : dir_(dir) {
        const std::string opts = std::string("size=") + size + ",mode=0700";
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0) mounted_ = true;
        else error_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::string dir_;
    bool mounted_ = false;
    std::string error_;
};

// Writes a file until the file system has no byte left; false when it
// could not fill it.
bool fill(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    static const char block[4096] = {};
    bool full = false;
    for (int i = 0; i < (1 << 16) && !full; ++i)  // bounded: 256 MiB at most
        full = ::write(fd, block, sizeof block) < static_cast<ssize_t>(sizeof block) && errno == ENOSPC;
    // The last partial block: byte by byte up to the end.
    while (full && ::write(fd, block, 1) == 1) {
    }
    ::close(fd);
    return full;
}

TEST(DiskFullTest, PostsPastTheSpaceAreRefusedAndToldAndPostingComesBackWithSpace) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs for the data directory needs root";
    HostProcess host;
    ASSERT_FALSE(host.dir().empty());
    SmallFileSystem fs(host.dir(), "4m");
    if (!fs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << fs.error() << ")";

    std::string why;
    ASSERT_TRUE(seed_normal_key(host.dir(), &why)) << why;
    ASSERT_TRUE(host.start()) << "the host did not come up";
    Writer w("filler");
    ASSERT_TRUE(w.sign_up(host.port()));
    ASSERT_TRUE(w.enter_chat(host.port()));
    const std::string before = "Stored while there was room on the disk";
    ASSERT_EQ(w.say("/bp " + before, {kPosted}), 0);
    ASSERT_EQ(w.say("/aut Set while there was room", {kProfileSaved}), 0);

    const std::string ballast = host.dir() + "/ballast";
    ASSERT_TRUE(fill(ballast)) << "the file system did not fill";
    std::vector<std::string> answers = kNotPosted;
    answers.push_back(kPosted);
    // SQLite may still find room in pages it holds; the posts after that are refused.
    int refused = 0, slipped_in = 0;
    for (int i = 0; i < 40 && refused < 3; ++i) {
        const int r = w.say("/bp Posted on a full disk number " + std::to_string(i), answers);
        ASSERT_GE(r, 0) << "no answer to a post on a full disk";
        if (r < static_cast<int>(kNotPosted.size())) ++refused;
        else {
            ASSERT_EQ(refused, 0) << "a post was stored after one was refused, on a disk still full";
            ++slipped_in;
        }
    }
    std::printf("disk-full test: %d posts stored in pages SQLite held, then refused\n", slipped_in);
    EXPECT_EQ(refused, 3) << "posts on a full disk were never refused";
    const int profile = w.say("/aut Set on a full disk", {kProfileNotSaved, kProfileSaved});
    EXPECT_EQ(profile, 0) << "the profile text on a full disk was not told as not stored";

    ASSERT_EQ(::unlink(ballast.c_str()), 0);
    for (const std::string& f : record_files(host.dir())) EXPECT_EQ(integrity(f), "ok") << f;
    EXPECT_TRUE(stored_whole(host.dir() + "/MURMBB.DAT", before));
    const std::string after = "Stored once there was room again";
    EXPECT_EQ(w.say("/bp " + after, {kPosted}), 0) << "posting did not come back with the space";
    EXPECT_EQ(w.say("/aut Set once there was room again", {kProfileSaved}), 0);

    w.hang_up();
    ASSERT_EQ(host.stop(SIGTERM), 0);
    ASSERT_TRUE(host.start()) << "the host did not come up again";
    for (const std::string& f : record_files(host.dir())) EXPECT_EQ(integrity(f), "ok") << f;
    EXPECT_TRUE(stored_whole(host.dir() + "/MURMBB.DAT", before));
    EXPECT_TRUE(stored_whole(host.dir() + "/MURMBB.DAT", after));
    EXPECT_TRUE(stored_whole(host.dir() + "/MURMELAN.DAT", "Set once there was room again"));
    EXPECT_TRUE(w.enter_chat(host.port())) << "the caller could not get in after the restart";
    const std::string audit = host.audit();
    EXPECT_NE(audit.find("disk is full"), std::string::npos) << "the audit trail does not give the cause:\n" << audit;
}

}  // namespace
}  // namespace murm::test
