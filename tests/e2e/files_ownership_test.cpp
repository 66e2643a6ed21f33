// Who may use a data file after the castle rewrote it: its owner, group,
// mode and ACL as they were, whether the castle is root, the file's owner,
// or only a member of its group (the rewrite in place under a journal);
// a file the castle may not write is access denied, at start-up for the
// files every visit writes; the check asked before a file is replaced.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "castle/records/addon_files.h"
#include "platform/files/dos_file.h"
#include "platform/base/halt.h"
#include "tests/support/child_process.h"
#include "tests/support/crash_injection.h"
#include "tests/support/e2e_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;
constexpr gid_t shared_group = 47110;  // the group the castle's user shares with the host game

void put_file(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The castle as an unprivileged user who is also in the shared group.
void become_group_member() {
    gid_t groups[] = {shared_group};
    if (::setgroups(1, groups) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0)
        ::_exit(120);
}

// Runs the work as root or as the group member in a child; its exit code
// (a run-time error's number).
int run_as(bool member, const std::function<void()>& work) {
    return exit_code_of(start_child([&] {
        if (member) become_group_member();
        work();
    }));
}

// An access ACL of the xattr's format (version 2, then tag, permissions, id
// per entry): the owner and group rw, one more user read, mask rw.
std::string access_acl() {
    std::string value;
    auto put = [&](unsigned value_bytes, int width) {
        for (int i = 0; i < width; ++i) value.push_back(static_cast<char>(value_bytes >> (8 * i)));
    };
    put(2, 4);
    const unsigned entries[][3] = {{0x01, 6, 0xffffffffu}, {0x02, 4, 1234}, {0x04, 6, 0xffffffffu},
                                   {0x10, 6, 0xffffffffu}, {0x20, 0, 0xffffffffu}};
    for (const auto& entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(entry[2], 4);
    }
    return value;
}

constexpr const char* acl_name = "system.posix_acl_access";

std::string xattr_of(const fs::path& file, const char* name) {
    char value[256];
    ssize_t size = ::getxattr(file.c_str(), name, value, sizeof value);
    return size < 0 ? "" : std::string(value, static_cast<std::size_t>(size));
}

class FilesOwnership : public ::testing::Test {
protected:
    void SetUp() override {
        // Reachable by the group member, writable by the group.
        ASSERT_EQ(::chown(root.path.c_str(), 0, shared_group), 0);
        ASSERT_EQ(::chmod(root.path.c_str(), 0770), 0);
        halt_throws = true;
        reset_exit_handlers();
    }
    void TearDown() override {
        set_replace_check(nullptr);
        reset_exit_handlers();
        halt_throws = false;
    }
    // The data file, with the given owner, group and mode.
    void lay_out(const std::string& bytes, uid_t owner, mode_t mode) {
        put_file(file, bytes);
        ASSERT_EQ(::chown(file.c_str(), owner, shared_group), 0);
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(root.path))
            names.push_back(entry.path().filename().string());
        return names;
    }

    CrashTestDirectory root;
    fs::path file = root.path / "PLAYER.DAT";
    std::string name = file.string();
};

struct Rewrite {
    const char* what;
    std::function<void(const std::string& name)> work;
    std::string after;  // of "0123456789"
};

const Rewrite rewrites[] = {
    {"rewrite_file", [](const std::string& name) { rewrite_file(name, "new"); }, "new"},
    {"rewrite_file longer", [](const std::string& name) { rewrite_file(name, "0123456789ab"); }, "0123456789ab"},
    {"rewrite_bytes_at", [](const std::string& name) { rewrite_bytes_at(name, 3, "xyz"); }, "012xyz6789"},
    {"rewrite_bytes_at past the end", [](const std::string& name) { rewrite_bytes_at(name, 8, "xyz"); },
     "01234567xyz"},
    {"append_whole", [](const std::string& name) { append_whole(name, "\r\n"); }, "0123456789\r\n"},
    {"create_empty_file", [](const std::string& name) { create_empty_file(name); }, ""},
};

struct Writer {
    const char* who;
    bool member;   // the group member, else root
    uid_t owner;   // of the file
};

// Root gives the new copy away; the owner keeps the group it is in; the
// member who is not the owner writes in place.
const Writer writers[] = {
    {"root", false, nobody},
    {"owner in the group", true, nobody},
    {"group member, file root's", true, 0},
};

TEST_F(FilesOwnership, EveryRewriteKeepsOwnerGroupModeAndAcl) {
    put_file(file, "probe");
    bool acl = ::setxattr(file.c_str(), acl_name, access_acl().data(), access_acl().size(), 0) == 0;
    if (!acl) std::printf("no POSIX ACLs on %s: the modes alone are checked\n", root.path.c_str());
    for (const Writer& writer : writers)
        for (const Rewrite& rewrite : rewrites) {
            SCOPED_TRACE(std::string(writer.who) + ", " + rewrite.what);
            fs::remove(file);
            lay_out("0123456789", writer.owner, 0660);
            if (acl) {
                ASSERT_EQ(::setxattr(file.c_str(), acl_name, access_acl().data(), access_acl().size(), 0), 0);
            }
            EXPECT_EQ(run_as(writer.member, [&] { rewrite.work(name); }), 0);
            struct stat info{};
            ASSERT_EQ(::stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, writer.owner);
            EXPECT_EQ(info.st_gid, shared_group);
            EXPECT_EQ(info.st_mode & 07777, 0660u);
            if (acl) {
                EXPECT_EQ(xattr_of(file, acl_name), access_acl());
            }
            EXPECT_EQ(file_bytes(file), rewrite.after);
            EXPECT_EQ(entries(), std::vector<std::string>{"PLAYER.DAT"});  // no journal or scratch copy left
        }
}

// The mode binds: a file without a write bit is read-only for root too, and
// a group member cannot write a file its group may only read, though the
// directory would let a copy be renamed over it.
TEST_F(FilesOwnership, AFileTheModeForbidsWritingIsAccessDenied) {
    const Writer refused[] = {{"root, mode 0444", false, 0}, {"group member, mode 0640", true, 0}};
    const mode_t modes[] = {0444, 0640};
    for (std::size_t i = 0; i < std::size(refused); ++i)
        for (const Rewrite& rewrite : rewrites) {
            SCOPED_TRACE(std::string(refused[i].who) + ", " + rewrite.what);
            lay_out("0123456789", refused[i].owner, modes[i]);
            struct stat before{};
            ::stat(file.c_str(), &before);
            EXPECT_EQ(run_as(refused[i].member, [&] { rewrite.work(name); }), dos_access_denied);
            struct stat after{};
            ::stat(file.c_str(), &after);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(file_bytes(file), "0123456789");
            EXPECT_EQ(run_as(refused[i].member, [&] {
                          std::uint8_t record[2] = {'a', 'b'};
                          write_record(name, 1, record, sizeof record);
                      }),
                      dos_access_denied);
            EXPECT_EQ(file_bytes(file), "0123456789");
        }
}

// Both ways of replacing a file ask the check last, and a refusal leaves
// the file as it was, nothing beside it.
TEST_F(FilesOwnership, AReplaceCheckThatRefusesAbandonsTheRewrite) {
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.who);
        lay_out("0123456789", writer.owner, 0660);
        EXPECT_EQ(run_as(writer.member,
                         [&] {
                             set_replace_check([] { return int{dos_access_denied}; });
                             rewrite_bytes_at(name, 2, "zz");
                         }),
                  dos_access_denied);
        EXPECT_EQ(file_bytes(file), "0123456789");
        EXPECT_EQ(entries(), std::vector<std::string>{"PLAYER.DAT"});
        EXPECT_EQ(run_as(writer.member,
                         [&] {
                             set_replace_check([] { return 0; });
                             rewrite_bytes_at(name, 2, "zz");
                         }),
                  0);
        EXPECT_EQ(file_bytes(file), "01zz456789");
    }
}

// A journal that does not check out was cut short before the file was
// touched: the next open erases it and reads the file as it stands.
TEST_F(FilesOwnership, AJournalThatDoesNotCheckOutIsErased) {
    lay_out("0123456789", 0, 0660);
    const std::string journals[] = {"", "CSTLJRNL", std::string(40, '\0') + "0123", "CSTLJRNL" + std::string(36, '\x01')};
    for (const std::string& journal : journals) {
        put_file(root.path / ".PLAYER.DAT.journal", journal);
        EXPECT_EQ(run_as(true, [&] { EXPECT_EQ(read_file(name), "0123456789"); }), 0);
        EXPECT_EQ(entries(), std::vector<std::string>{"PLAYER.DAT"});
    }
}

// The rewrite in place killed at every instant: a reader finds the file as
// before or as after, and the next rewrite takes the rest away.
struct InPlaceCase {
    const char* what;
    void (*work)(const std::string& name);
};

TEST_F(FilesOwnership, ARewriteInPlaceIsWholeAfterAKillAtAnyInstant) {
    const InPlaceCase cases[] = {
        {"record across pages", [](const std::string& name) { rewrite_bytes_at(name, 4000, std::string(300, 'R')); }},
        {"whole file shortened", [](const std::string& name) { rewrite_file(name, std::string(5000, 'S')); }},
    };
    std::string before;
    for (int i = 0; before.size() < 3 * 4096; ++i) before += dos_line("line " + std::to_string(i));
    for (const InPlaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        lay_out(before, 0, 0660);
        CrashOperation operation;
        operation.name = std::string("in place, ") + c.what;
        operation.directories = {root.path};
        operation.start = [&, work = c.work](bool traced) {
            return start_child([&, traced] {
                become_group_member();
                if (traced) ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
                ::raise(SIGSTOP);
                work(name);
            });
        };
        operation.next_open = [&] {
            run_as(true, [&] {
                FileReader reader(false);
                int error = 0;
                reader.try_open(name, error);
            });
        };
        operation.timed_kills = sanitized_share(100);
        operation.seed = 20240611;
        expect_whole_after_every_kill(operation);
        struct stat info{};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_gid, shared_group);
    }
}

// The start-up finds a read-only file every visit writes before the title
// screen, with nothing written.
class ReadOnlyAtStart : public HostDirectoryFixture {};

TEST_F(ReadOnlyAtStart, AReadOnlyFileEveryVisitWritesIsRefusedBeforeTheTitle) {
    for (const char* name : {"PLAYER.DAT", "INCASTLE.DAT"}) {
        SCOPED_TRACE(name);
        setup.drop.comm_port = 1;
        setup.control_lines = {"SOCKET 3"};
        make_host_directory(setup);
        put_file(dir / "INCASTLE.DAT", todays_date_stamp() + "\r\n");
        ASSERT_EQ(::chmod((dir / name).c_str(), 0444), 0);
        std::string was = file_bytes(dir / name);
        ChildSession castle(built_program("castle"), {"1"}, dir, Wiring::fd3_socket);
        EXPECT_EQ(castle.finish(8000), dos_access_denied);
        EXPECT_NE(castle.errors().find(std::string("Runtime error 5 at ") + name), std::string::npos)
            << castle.errors();
        EXPECT_EQ(castle.output().find("\x1b[2J"), std::string::npos) << "the title screen was shown";
        EXPECT_EQ(file_bytes(dir / name), was);
        ::chmod((dir / name).c_str(), 0644);
    }
}

}  // namespace
