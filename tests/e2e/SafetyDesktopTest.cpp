// The helper among hostile neighbours and odd parameters: planted links and another user's
// folder, special files as images and outputs, huge counts, and recordings that never happened.
// Each case checks the answer and what happened on disk.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/HelperProcess.h"
#include "e2e/VirtualDesktop.h"
#include "platform/common/SystemImageCodec.h"

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct stat lstatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The helper's direct children (the recorder among them), from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> out;
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  for (pid_t pid; children >> pid;) out.push_back(pid);
  return out;
}

double movieSeconds(const std::string& path) {
  const std::string out = VirtualDesktop::shared().run(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  return out.empty() ? 0.0 : std::atof(out.c_str());
}

class SafetyDesktopTest : public ::testing::Test {
 protected:
  static std::string makeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "mirvane-safety-XXXXXX").string();
    return mkdtemp(pattern.data());
  }
  std::map<std::string, std::string> helperEnvironment() const {
    auto env = VirtualDesktop::shared().environment();
    env["TMPDIR"] = temp;
    return env;
  }
  ~SafetyDesktopTest() override { fs::remove_all(temp); }

  // Planted links at every default capture name of the next minute, all to `victim`.
  void plantCaptureLinks(const std::string& folder, const std::string& victim) {
    const auto now = std::chrono::system_clock::now();
    for (int s = 0; s < 60; ++s) {
      const std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(s));
      std::tm utc{};
      gmtime_r(&t, &utc);
      char stamp[32];
      std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
      fs::create_symlink(victim, folder + "/capture_" + stamp + ".png");
      fs::create_symlink(victim, folder + "/capture_" + stamp + "_2.png");
    }
  }

  std::string temp = makeTempDir();
  HelperProcess helper{{"serve"}, helperEnvironment()};
  SystemImageCodec codec;
};

TEST_F(SafetyDesktopTest, CapturesGoToAPrivateFolderAndNeverThroughANeighboursLinks) {
  const std::string victim = temp + "/victim";
  std::ofstream(victim) << "precious";
  struct Case {
    const char* name;
    bool othersFolder;  // the usual folder belongs to another user and is open to all
  };
  for (const Case c : {Case{"links planted in our own folder", false}, Case{"another user's folder", true}}) {
    SCOPED_TRACE(c.name);
    const std::string usual = temp + "/mirvane";
    fs::remove_all(usual);
    ASSERT_EQ(mkdir(usual.c_str(), 0700), 0);
    if (c.othersFolder) {
      ASSERT_EQ(chmod(usual.c_str(), 0777), 0);
      if (chown(usual.c_str(), kNobody, kNobody) != 0) GTEST_SKIP() << "needs root to give a folder away";
    }
    plantCaptureLinks(usual, victim);

    const Json shot = helper.call("capture.region", {{"width", 8}, {"height", 8}})["result"];
    const std::string path = shot["imagePath"];
    const std::string folder = fs::path(path).parent_path();
    EXPECT_EQ(contents(victim), "precious");
    const struct stat file = lstatOf(path), dir = lstatOf(folder);
    EXPECT_TRUE(S_ISREG(file.st_mode)) << path;
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(file.st_uid, geteuid());
    EXPECT_TRUE(S_ISDIR(dir.st_mode));
    EXPECT_EQ(dir.st_mode & 0777, 0700u);
    EXPECT_EQ(dir.st_uid, geteuid());
    if (c.othersFolder) {
      EXPECT_NE(folder, usual);
    }
    Image image;
    EXPECT_EQ(codec.decodeFile(path, image), ImageLoad::decoded);
    EXPECT_EQ(image.width, 8);
  }
}

TEST_F(SafetyDesktopTest, SpecialFilesAreNeitherReadAsImagesNorWrittenAsOutputs) {
  const std::string fifo = temp + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string target = temp + "/target.png";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, temp + "/link.png");
  struct Case {
    const char* method;
    Json params;
    int code;
    std::string message;
  };
  const std::string notRegular = ": imagePath is not a regular file (devices, FIFOs and folders are not read)";
  const std::string badOutput =
      "outputPath names a device, FIFO, socket or symbolic link; pass the path of a regular file";
  const Case cases[] = {
      {"image.jpeg", {{"imagePath", "/dev/stdin"}}, 1003, "Unable to load image" + notRegular},
      {"image.jpeg", {{"imagePath", fifo}}, 1003, "Unable to load image" + notRegular},
      {"image.jpeg", {{"imagePath", "/dev/zero"}}, 1003, "Unable to load image" + notRegular},
      {"ocr.recognize", {{"imagePath", "/dev/stdin"}}, 1003, "Unable to load image for OCR" + notRegular},
      {"ocr.recognize", {{"imagePath", fifo}}, 1003, "Unable to load image for OCR" + notRegular},
      {"capture.region", {{"width", 4}, {"height", 4}, {"outputPath", fifo}}, -32602, badOutput},
      {"capture.region", {{"width", 4}, {"height", 4}, {"outputPath", "/dev/null"}}, -32602, badOutput},
      {"capture.region", {{"width", 4}, {"height", 4}, {"outputPath", temp + "/link.png"}}, -32602, badOutput},
      {"capture.region", {{"width", 4}, {"height", 4}, {"outputPath", temp + "/x.png" + std::string(1, '\0') + "y"}},
       -32602, "outputPath must not contain a NUL character"},
      {"record.start", {{"outputPath", fifo}}, -32602, badOutput},
  };
  // A reader on the FIFO sees whether anything was written to it.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params.dump());
    // The next request rides in the same write: a read of /dev/stdin would swallow it.
    helper.writeRaw(Json{{"jsonrpc", "2.0"}, {"method", c.method}, {"params", c.params}, {"id", 1}}.dump() + "\n" +
                    R"({"jsonrpc":"2.0","method":"hello","id":2})" + "\n");
    const auto first = helper.readLine(20s), second = helper.readLine(20s);
    ASSERT_TRUE(first && second);
    const Json answer = Json::parse(*first);
    EXPECT_EQ(answer["error"]["code"], c.code);
    EXPECT_EQ(answer["error"]["message"], c.message);
    EXPECT_EQ(Json::parse(*second)["result"]["name"], "MirvaneMacHelper");
  }
  char byte;
  EXPECT_EQ(read(reader, &byte, 1), 0) << "something was written to the FIFO";
  close(reader);
  EXPECT_EQ(contents(target), "keep");
  EXPECT_FALSE(fs::exists(temp + "/x.png"));
  EXPECT_TRUE(childrenOf(helper.pid()).empty());
}

TEST_F(SafetyDesktopTest, AHugeImageIsReadAndItsMemoryGivenBack) {
  // 8192 x 8192: a small file that decodes to 256 MB of pixels.
  Image big;
  big.reshape(8192, 8192);
  std::fill(big.pixels.begin(), big.pixels.end(), uint8_t{200});
  ASSERT_EQ(codec.writePng(big, temp + "/big.png"), PngWrite::written);
  big = Image();
  const long before = helper.residentKb();
  const Json result = helper.call("image.jpeg", {{"imagePath", temp + "/big.png"}, {"maxWidth", 64}}, 120s)["result"];
  EXPECT_EQ(result["width"], 64);
  EXPECT_EQ(result["height"], 64);
  // What stays is the helper's ordinary size, not the image's.
  EXPECT_LT(helper.residentKb() - before, 64 * 1024) << "resident before " << before << " kB";

  // A file above the limit is refused before it is read.
  const std::string huge = temp + "/huge.png";
  std::ofstream(huge).close();
  ASSERT_EQ(truncate(huge.c_str(), (int64_t{128} << 20) + 1), 0);
  EXPECT_EQ(helper.call("image.jpeg", {{"imagePath", huge}})["error"]["message"],
            "Unable to load image: the file is larger than 128 MB, the most an image file may hold");
}

TEST_F(SafetyDesktopTest, AHugeAttemptCountIsBoundedInTimeAndFiles) {
  const Json probe =
      helper.call("hover.probePoint", {{"x", 50}, {"y", 50}, {"size", 8}, {"attempts", 1'000'000'000}, {"waitMs", 0}},
                  120s)["result"];
  EXPECT_EQ(probe["hoverChanged"], false);
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(temp))
    if (entry.path().extension() == ".png") ++files;
  EXPECT_EQ(files, 100u);
}

TEST_F(SafetyDesktopTest, RecordingsThatNeverHappenedAreNotReportedAsStartedOrStopped) {
  const std::string blocker = temp + "/blocker";
  std::ofstream(blocker) << "a file where a folder is wanted";
  struct Case {
    std::string path;
    std::string messageStart;
  };
  const Case refused[] = {
      {blocker + "/movie.mov", "Unable to start screencapture video: cannot write " + blocker + "/movie.mov: "},
      {temp + "/movie.nosuchformat", "Unable to start screencapture video: ffmpeg ended before it began recording"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path);
    const Json answer = helper.call("record.start", {{"outputPath", c.path}}, 60s)["result"];
    EXPECT_EQ(answer["started"], false);
    EXPECT_EQ(answer["outputPath"], c.path);
    EXPECT_EQ(answer["message"].get<std::string>().rfind(c.messageStart, 0), 0u) << answer["message"];
    EXPECT_TRUE(childrenOf(helper.pid()).empty());
    EXPECT_EQ(helper.call("record.stop")["result"], (Json{{"stopped", true}, {"outputPath", nullptr}}));
  }

  // A recorder killed mid-way: the stop tells so, with its reason.
  const std::string killed = temp + "/killed.mov";
  ASSERT_EQ(helper.call("record.start", {{"outputPath", killed}}, 60s)["result"]["started"], true);
  EXPECT_GT(fs::file_size(killed), 0u);  // started means the recorder is writing the movie
  const auto recorders = childrenOf(helper.pid());
  ASSERT_EQ(recorders.size(), 1u);
  kill(recorders[0], SIGKILL);
  const Json stop = helper.call("record.stop", Json::object(), 60s)["result"];
  EXPECT_EQ(stop["stopped"], false);
  EXPECT_EQ(stop["outputPath"], killed);
  // Whether the stop or the kill reaches the recorder first is a race; either way the reason is the kill.
  const std::string message = stop["message"].get<std::string>();
  EXPECT_EQ(message.rfind("Unable to complete screencapture video: the recorder ", 0), 0u) << message;
  EXPECT_NE(message.find("it was ended by signal 9"), std::string::npos) << message;

  // A stop a moment after the start still leaves a movie that can be played.
  const std::string quick = temp + "/quick.mp4";
  ASSERT_EQ(helper.call("record.start", {{"outputPath", quick}}, 60s)["result"]["started"], true);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(helper.call("record.stop", Json::object(), 60s)["result"], (Json{{"stopped", true}, {"outputPath", quick}}));
  EXPECT_GT(movieSeconds(quick), 0.0);
  EXPECT_EQ(lstatOf(quick).st_mode & 0777, 0600u);
  EXPECT_TRUE(childrenOf(helper.pid()).empty());
}

}  // namespace
}  // namespace mirvane::e2e
