// Writing levels all or nothing: a failure at any stage, commit included
// and after it, leaves exactly the files that were there before.
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "files/output_files.h"
#include "mesh_test_files.h"

namespace {

using qelt_mesh_test::list_dir;
using qelt_mesh_test::read_file_bytes;
using qelt_mesh_test::TempDir;
using qelt_mesh_test::write_file;

// These tests drive the open, stage, commit, then finish or discard sequence against a real
// temporary folder and compare the disk before and after. The fixture builds a small earlier chain
// and records its listing and one inode; a shared helper stages three replacement levels, two over
// existing names and one new. Each test then stops or blocks the sequence at a different point and
// checks the folder. Tests that add entries of their own retake the listing before staging, since
// the final comparison is against it.
ino_t inode_of(const std::string& path) {
    struct stat info;
    // lstat looks at a symlink itself, not its target. A path that cannot be examined gives 0.
    return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// An output folder holding the previous chain: two levels and a file of
// the user's.
class OutputFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        out = dir.file("out");
        mkdir(out.c_str(), 0755);
        write_file(out + "/m_lod1.obj", "old 1");
        write_file(out + "/m_lod2.obj", "old 2");
        write_file(out + "/notes.txt", "mine");
        before = list_dir(out);
        // Equal bytes alone would also pass for a rewritten copy; the inode shows that the
        // original file itself was kept or put back.
        lod1_inode = inode_of(out + "/m_lod1.obj");
    }

    // A failed ASSERT here returns from this helper only, so the calling test still runs on.
    void stage_new_chain() {
        ASSERT_EQ(qelt_mesh::open_output(out, files), "");
        ASSERT_EQ(qelt_mesh::stage_file(files, "m_lod1.obj", "new 1"), "");
        ASSERT_EQ(qelt_mesh::stage_file(files, "m_lod2.obj", "new 2"), "");
        ASSERT_EQ(qelt_mesh::stage_file(files, "m_lod3.obj", "new 3"), "");
    }

    // The previous chain, byte for byte and file for file.
    void expect_previous_chain() {
        // The whole listing is compared, so a leftover name fails as surely as a missing one.
        EXPECT_EQ(list_dir(out), before);
        EXPECT_EQ(read_file_bytes(out + "/m_lod1.obj"), "old 1");
        EXPECT_EQ(read_file_bytes(out + "/m_lod2.obj"), "old 2");
        EXPECT_EQ(read_file_bytes(out + "/notes.txt"), "mine");
        EXPECT_EQ(inode_of(out + "/m_lod1.obj"), lod1_inode);
    }

    TempDir dir;
    std::string out;
    std::vector<std::string> before;
    ino_t lod1_inode = 0;
    qelt_mesh::OutputFiles files;
};

TEST_F(OutputFilesTest, SuccessReplacesTheChainAndLeavesNothingElse) {
    stage_new_chain();
    ASSERT_EQ(qelt_mesh::commit_files(files), "");
    // Finishing ends the chance to undo: the discard below leaves the new files, whereas a discard
    // straight after commit brings the old ones back.
    qelt_mesh::finish_files(files);
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"m_lod1.obj", "m_lod2.obj", "m_lod3.obj", "notes.txt"}));
    EXPECT_EQ(read_file_bytes(out + "/m_lod1.obj"), "new 1");
    EXPECT_EQ(read_file_bytes(out + "/m_lod3.obj"), "new 3");
    // A later discard (the run has ended) undoes nothing.
    qelt_mesh::discard_files(files);
    EXPECT_EQ(read_file_bytes(out + "/m_lod2.obj"), "new 2");
}

TEST_F(OutputFilesTest, FailureWhileStagingTouchesNothing) {
    stage_new_chain();
    qelt_mesh::discard_files(files);
    expect_previous_chain();
}

TEST_F(OutputFilesTest, FailureAtCommitPutsBackWhatWasReplaced) {
    // The third level's name is a folder: lod1 and lod2 are in place by then.
    mkdir((out + "/m_lod3.obj").c_str(), 0755);
    write_file(out + "/m_lod3.obj/keep", "x");
    // Taken again because the blocking folder now belongs to the state that must survive.
    before = list_dir(out);
    stage_new_chain();
    // Staging under a folder's name succeeds; only commit reports it. No discard follows, so
    // commit_files has to roll back by itself.
    EXPECT_EQ(qelt_mesh::commit_files(files), "cannot write " + out + "/m_lod3.obj: Is a directory");
    expect_previous_chain();
    EXPECT_EQ(read_file_bytes(out + "/m_lod3.obj/keep"), "x");
}

TEST_F(OutputFilesTest, FailureAfterCommitPutsBackWhatWasReplaced) {
    stage_new_chain();
    ASSERT_EQ(qelt_mesh::commit_files(files), "");
    EXPECT_EQ(read_file_bytes(out + "/m_lod1.obj"), "new 1");
    // Say the summary could not be written.
    qelt_mesh::discard_files(files);
    expect_previous_chain();
}

TEST_F(OutputFilesTest, SymlinkAtTheFinalPathIsReplacedNotWrittenThrough) {
    write_file(dir.file("victim"), "precious");
    ASSERT_EQ(symlink(dir.file("victim").c_str(), (out + "/m_lod3.obj").c_str()), 0);
    before = list_dir(out);
    stage_new_chain();
    ASSERT_EQ(qelt_mesh::commit_files(files), "");
    struct stat info;
    // stat would follow a link and report a regular file even if the symlink were still there.
    ASSERT_EQ(lstat((out + "/m_lod3.obj").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(read_file_bytes(out + "/m_lod3.obj"), "new 3");
    EXPECT_EQ(read_file_bytes(dir.file("victim")), "precious");

    // Undone, the symlink itself comes back.
    qelt_mesh::discard_files(files);
    expect_previous_chain();
    char target[512] = {};
    // readlink adds no terminator; the zeroed buffer and the one byte held back supply it.
    ASSERT_GT(readlink((out + "/m_lod3.obj").c_str(), target, sizeof(target) - 1), 0);
    EXPECT_EQ(std::string(target), dir.file("victim"));
    EXPECT_EQ(read_file_bytes(dir.file("victim")), "precious");
}

TEST_F(OutputFilesTest, FoldersMadeForTheRunGoWhenItFails) {
    std::string nested = dir.file("a/b/c");
    // Before commit and after it.
    for (bool committed : {false, true}) {
        SCOPED_TRACE(committed);
        qelt_mesh::OutputFiles fresh;
        ASSERT_EQ(qelt_mesh::open_output(nested, fresh), "");
        // None of a, a/b and a/b/c exists yet, so three folders are recorded. The second pass
        // expects three again, which needs the first discard to have removed them all.
        EXPECT_EQ(fresh.created_directories.size(), 3u);
        ASSERT_EQ(qelt_mesh::stage_file(fresh, "m_lod1.obj", "new 1"), "");
        ASSERT_EQ(qelt_mesh::stage_file(fresh, "m_lod2.obj", "new 2"), "");
        if (committed) {
            ASSERT_EQ(qelt_mesh::commit_files(fresh), "");
        }
        qelt_mesh::discard_files(fresh);
        EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"out"}));
    }
    // At commit: the folder that blocked it is all that remains.
    qelt_mesh::OutputFiles fresh;
    ASSERT_EQ(qelt_mesh::open_output(nested, fresh), "");
    ASSERT_EQ(qelt_mesh::stage_file(fresh, "m_lod1.obj", "new 1"), "");
    // Made after open_output because its parent, nested, must exist first.
    ASSERT_EQ(mkdir((nested + "/m_lod2.obj").c_str(), 0755), 0);
    ASSERT_EQ(qelt_mesh::stage_file(fresh, "m_lod2.obj", "new 2"), "");
    EXPECT_EQ(qelt_mesh::commit_files(fresh), "cannot write " + nested + "/m_lod2.obj: Is a directory");
    EXPECT_EQ(list_dir(nested), (std::vector<std::string>{"m_lod2.obj"}));
    // The failed commit leaves the object empty, so it can be opened again below without a new
    // one.
    EXPECT_TRUE(fresh.staged.empty());
    EXPECT_TRUE(fresh.created_directories.empty());

    // A folder that was there stays, and so does one another writer filled.
    ASSERT_EQ(qelt_mesh::open_output(out + "/x/y", fresh), "");
    // Only folders this call made are listed, parent before child; out existed already and is
    // absent.
    EXPECT_EQ(fresh.created_directories, (std::vector<std::string>{out + "/x", out + "/x/y"}));
    // This makes x non-empty, so discarding can remove x/y but must leave x.
    write_file(out + "/x/other", "theirs");
    qelt_mesh::discard_files(fresh);
    EXPECT_EQ(list_dir(out + "/x"), (std::vector<std::string>{"other"}));
}

TEST_F(OutputFilesTest, OutputPathThatCannotBeAFolder) {
    qelt_mesh::OutputFiles fresh;
    // First the path itself is a file, then one of its parents is; the message names the full
    // requested path both times.
    EXPECT_EQ(qelt_mesh::open_output(out + "/notes.txt", fresh),
              "cannot create the output directory " + out + "/notes.txt: Not a directory");
    EXPECT_EQ(qelt_mesh::open_output(out + "/notes.txt/sub", fresh),
              "cannot create the output directory " + out + "/notes.txt/sub: Not a directory");
    qelt_mesh::discard_files(fresh);
    expect_previous_chain();
}

}  // namespace
