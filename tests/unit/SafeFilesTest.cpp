#include "base/SafeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "ScopedTempDir.h"
#include "support/SmallDisk.h"

namespace mirvane {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string contents(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SafeFilesTest : public ::testing::Test {
 protected:
  testing::ScopedTempDir temp;  // also the temporary directory the private folder is made in
  const std::string usual = temp.path() + "/mirvane";
};

TEST_F(SafeFilesTest, PrivateFolderIsTheUsualOneOnlyWhenItIsOursAndNobodyElseCanWriteIt) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> prepare;  // makes what a neighbour left at the usual path
    bool usualKept;
  };
  const std::string elsewhere = temp.file("elsewhere");
  fs::create_directory(elsewhere);
  const Case cases[] = {
      {"missing: made private", [](const std::string&) {}, true},
      {"ours, readable by others: tightened", [](const std::string& p) { mkdir(p.c_str(), 0755); chmod(p.c_str(), 0755); }, true},
      {"ours, writable by others", [](const std::string& p) { mkdir(p.c_str(), 0777); chmod(p.c_str(), 0777); }, false},
      {"a link to a folder", [&](const std::string& p) { fs::create_directory_symlink(elsewhere, p); }, false},
      {"a regular file", [](const std::string& p) { std::ofstream(p) << "x"; }, false},
      {"another user's folder",
       [](const std::string& p) {
         mkdir(p.c_str(), 0700);
         if (chown(p.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to give a folder away";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(usual, ec);
    c.prepare(usual);
    if (::testing::Test::IsSkipped()) continue;
    const auto folder = privateFolder();
    ASSERT_TRUE(folder);
    if (c.usualKept) {
      EXPECT_EQ(*folder, usual);
    } else {
      EXPECT_NE(*folder, usual);
    }
    struct stat st;
    ASSERT_EQ(lstat(folder->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The fresh folder is kept for the process rather than made anew on every capture.
    if (!c.usualKept) {
      EXPECT_EQ(privateFolder(), folder);
    }
    fs::remove_all(*folder, ec);
  }
}

TEST_F(SafeFilesTest, FreshFilesAreExclusivePrivateAndStepOverPlantedNames) {
  const std::string folder = *privateFolder();
  const std::string victim = temp.file("victim");
  std::ofstream(victim) << "keep me";
  // A neighbour planted a link at the next name, and a plain file at the one after.
  fs::create_symlink(victim, folder + "/capture_T.png");
  std::ofstream(folder + "/capture_T_2.png") << "theirs";

  const auto path = createFreshFile(folder, "capture_T", ".png");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, folder + "/capture_T_3.png");
  EXPECT_EQ(modeOf(*path), 0600u);
  EXPECT_EQ(contents(victim), "keep me");
  EXPECT_EQ(contents(folder + "/capture_T_2.png"), "theirs");
  EXPECT_EQ(createFreshFile(folder, "capture_T", ".png"), folder + "/capture_T_4.png");
  EXPECT_FALSE(createFreshFile(temp.file("no/such/folder"), "capture_T", ".png"));
}

TEST_F(SafeFilesTest, OutputPathsAreCheckedAndOpenedWithoutFollowingLinksOrBlocking) {
  const std::string fifo = temp.file("fifo"), link = temp.file("link"), target = temp.file("target");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(target) << "keep me";
  fs::create_symlink(target, link);
  struct Case {
    std::string path;
    OutputPathProblem problem;
  };
  const Case cases[] = {
      {std::string("a\0b", 3), OutputPathProblem::holdsNul},
      {"/dev/null", OutputPathProblem::notRegular},
      {fifo, OutputPathProblem::notRegular},
      {link, OutputPathProblem::notRegular},
      {temp.path(), OutputPathProblem::none},  // a folder: the open reports it
      {temp.file("new.png"), OutputPathProblem::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(checkOutputPath(c.path), c.problem);
  }
  // Checked again on the opened file, so a swap after the check writes nothing either; the FIFO
  // without a reader does not block the open.
  for (const std::string& refused : {fifo, link, temp.path(), std::string("/dev/null")}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(openOutputFile(refused));
  }
  EXPECT_EQ(contents(target), "keep me");

  std::ofstream(temp.file("old.png")) << "old contents";
  EXPECT_TRUE(openOutputFile(temp.file("old.png")));
  EXPECT_EQ(contents(temp.file("old.png")), "");
  EXPECT_TRUE(openOutputFile(temp.file("new.png")));
  EXPECT_EQ(modeOf(temp.file("new.png")), 0600u);
}

// A write is whole or not at all: on a full disk the file it was to replace keeps its bytes and
// nothing partial is left beside it; a complete one takes the place (and the mode) of the old.
TEST(SafeFilesReplaceTest, ReplacementIsWholeOrNothingOnAFullDisk) {
  testing::SmallDisk disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  const std::string old = disk.file("old.png"), fresh = disk.file("new.png");
  std::ofstream(old) << "old picture";
  chmod(old.c_str(), 0640);
  const std::vector<uint8_t> small(1000, 's'), large(512 * 1024, 'l');

  EXPECT_EQ(replaceFileWith(old, large.data(), large.size()), FileWrite::cannotWrite);
  EXPECT_EQ(replaceFileWith(fresh, large.data(), large.size()), FileWrite::cannotWrite);
  EXPECT_EQ(contents(old), "old picture");
  EXPECT_EQ(disk.names(), std::vector<std::string>{"old.png"}) << "nothing partial is left";

  EXPECT_EQ(replaceFileWith(old, small.data(), small.size()), FileWrite::written);
  EXPECT_EQ(contents(old), std::string(1000, 's'));
  EXPECT_EQ(modeOf(old), 0640u) << "the replaced file's mode is kept";
  EXPECT_EQ(replaceFileWith(fresh, small.data(), small.size()), FileWrite::written);
  EXPECT_EQ(modeOf(fresh), 0600u);

  disk.fill();
  EXPECT_EQ(replaceFileWith(old, small.data(), small.size()), FileWrite::cannotWrite);
  EXPECT_EQ(contents(old), std::string(1000, 's'));
  EXPECT_EQ(disk.names(), (std::vector<std::string>{"new.png", "old.png"}));
}

TEST_F(SafeFilesTest, ReplacementRefusesWhatIsNotARegularFile) {
  const std::string target = temp.file("target"), link = temp.file("link");
  std::ofstream(target) << "keep me";
  fs::create_symlink(target, link);
  const uint8_t byte = 'x';
  for (const std::string& refused : {link, temp.path(), std::string("/dev/null"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(replaceFileWith(refused, &byte, 1), FileWrite::cannotCreate);
  }
  EXPECT_EQ(contents(target), "keep me");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(replaceFileWith(temp.file("no/such/folder/x.png"), &byte, 1), FileWrite::cannotCreate);
}

// Folders made on a caller's behalf are private whatever the umask; folders already there stay.
TEST_F(SafeFilesTest, FoldersMadeArePrivateWhateverTheUmask) {
  const std::string shared = temp.file("shared");
  mkdir(shared.c_str(), 0755);
  const mode_t old = umask(0);
  EXPECT_TRUE(createPrivateFolders(shared + "/a/b/c"));
  umask(old);
  EXPECT_EQ(modeOf(shared), 0755u);
  for (const char* made : {"/a", "/a/b", "/a/b/c"}) EXPECT_EQ(modeOf(shared + made), 0700u) << made;
  EXPECT_TRUE(createPrivateFolders(shared + "/a/b/c"));
  std::ofstream(temp.file("file")) << "x";
  EXPECT_FALSE(createPrivateFolders(temp.file("file") + "/below"));
}

TEST_F(SafeFilesTest, InputFilesAreRegularAndNotTooLarge) {
  const std::string fifo = temp.file("fifo"), big = temp.file("big"), small = temp.file("small");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(small) << "12345";
  // Sparse: as large as claimed without taking the space.
  std::ofstream(big).close();
  ASSERT_EQ(truncate(big.c_str(), kMaxReadFileBytes + 1), 0);
  fs::create_symlink(small, temp.file("link"));
  struct Case {
    std::string path;
    InputOpen status;
  };
  const Case cases[] = {
      {small, InputOpen::opened},
      {temp.file("link"), InputOpen::opened},  // a link to a regular file is read like the file
      {temp.file("absent"), InputOpen::missing},
      {fifo, InputOpen::notRegular},  // no writer: a blocking open would never return
      {"/dev/zero", InputOpen::notRegular},
      {"/dev/stdin", InputOpen::notRegular},
      {temp.path(), InputOpen::notRegular},
      {big, InputOpen::tooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat st;
    if (c.path == "/dev/stdin" && (fstat(0, &st) != 0 || S_ISREG(st.st_mode))) continue;  // stdin is a file here
    const InputFile in = openInputFile(c.path);
    EXPECT_EQ(in.status, c.status);
    EXPECT_EQ(static_cast<bool>(in.file), c.status == InputOpen::opened);
    if (c.status == InputOpen::opened) {
      EXPECT_EQ(in.size, 5);
    }
  }
}

}  // namespace
}  // namespace mirvane
