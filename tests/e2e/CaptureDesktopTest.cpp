// Capture, JPEG, recognition, hover and recording on a real X desktop, against a fixture window
// that paints known colours and known English and Korean words.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/HelperProcess.h"
#include "e2e/VirtualDesktop.h"
#include "platform/common/SystemImageCodec.h"
#include "base/Text.h"
#include "support/Base64Decode.h"

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;
using Rgb = std::array<int, 3>;

constexpr char kCanvasTitle[] = "Mirvane Capture Canvas";

using testing_support::base64Decode;

Rgb pixel(const Image& image, int x, int y) {
  const uint8_t* p = image.row(y) + static_cast<size_t>(x) * 4;
  return {p[0], p[1], p[2]};
}

// The children of `parent`, from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> out;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state;
    int ppid = 0;
    if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) out.push_back(pid);
  }
  if (proc) closedir(proc);
  return out;
}

double movieSeconds(const std::string& path) {
  const std::string out = VirtualDesktop::shared().run(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  return out.empty() ? 0.0 : std::atof(out.c_str());
}

class CaptureDesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Recorders orphaned on purpose below come back to us to be reaped, not to PID 1.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    canvas = new ChildGuard(VirtualDesktop::shared().launch({MIRVANE_FIXTURES_BIN_DIR "/capture_canvas", "200", "150"}));
  }
  static void TearDownTestSuite() {
    delete canvas;
    canvas = nullptr;
  }

  static std::string makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirvane-e2e-XXXXXX").string();
    return mkdtemp(pattern.data());
  }
  // The helper's temporary directory is the test's, so that default-path captures go with it.
  std::map<std::string, std::string> helperEnvironment() const {
    auto env = VirtualDesktop::shared().environment();
    env["TMPDIR"] = temp;
    return env;
  }
  ~CaptureDesktopTest() override { std::filesystem::remove_all(temp); }

  // The canvas's window record once it is listed and painted.
  Json canvasWindow() {
    for (auto deadline = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(100ms)) {
      const Json windows = helper.call("window.list")["result"]["windows"];
      for (const Json& w : windows) {
        if (w["title"] != kCanvasTitle) continue;
        const Json& r = w["windowRect"];
        Json probe = helper.call("capture.region", {{"left", r["left"]}, {"top", r["top"]}, {"width", 240},
                                                    {"height", 80}, {"outputPath", temp + "/probe.png"}});
        if (probe.contains("result") && pixel(decode(temp + "/probe.png"), 200, 40) == Rgb{0, 0, 255}) return w;
      }
    }
    ADD_FAILURE() << "the capture canvas did not appear";
    return Json::object();
  }

  Image decode(const std::string& path) {
    Image image;
    EXPECT_EQ(codec.decodeFile(path, image), ImageLoad::decoded) << path;
    return image;
  }

  SystemImageCodec codec;
  std::string temp = makeTempDir();
  HelperProcess helper{{"serve"}, helperEnvironment()};
  static ChildGuard* canvas;
};

ChildGuard* CaptureDesktopTest::canvas = nullptr;

TEST_F(CaptureDesktopTest, RegionDisplayAndWindowCapturesHoldThePaintedColours) {
  const Json window = canvasWindow();
  ASSERT_FALSE(window.empty());
  const int left = window["windowRect"]["left"], top = window["windowRect"]["top"];

  Json region = helper.call("capture.region", {{"left", left}, {"top", top}, {"width", 240}, {"height", 80}})["result"];
  EXPECT_EQ(region["screenOriginX"], left);
  EXPECT_EQ(region["width"], 240);
  EXPECT_EQ(region["pixelScale"], 1.0);
  Image image = decode(region["imagePath"]);
  EXPECT_EQ(pixel(image, 40, 40), (Rgb{255, 0, 0}));
  EXPECT_EQ(pixel(image, 120, 40), (Rgb{0, 255, 0}));
  EXPECT_EQ(pixel(image, 200, 40), (Rgb{0, 0, 255}));

  Json display = helper.call("capture.display", {{"displayIndex", 0}})["result"];
  EXPECT_EQ(display["width"], 1920);
  EXPECT_EQ(display["height"], 1080);
  image = decode(display["imagePath"]);
  EXPECT_EQ(pixel(image, left + 40, top + 40), (Rgb{255, 0, 0}));
  EXPECT_EQ(pixel(image, left + 120, top + 40), (Rgb{0, 255, 0}));
  EXPECT_EQ(helper.call("capture.screen")["result"]["width"], 1920);

  Json shot = helper.call("capture.window", {{"handle", window["handle"]}})["result"];
  EXPECT_EQ(shot["screenOriginX"], left);
  EXPECT_EQ(shot["screenOriginY"], top);
  EXPECT_EQ(shot["logicalWidth"], window["windowRect"]["width"]);
  image = decode(shot["imagePath"]);
  EXPECT_EQ(pixel(image, 40, 40), (Rgb{255, 0, 0}));
  EXPECT_EQ(pixel(image, 200, 40), (Rgb{0, 0, 255}));
}

TEST_F(CaptureDesktopTest, BadCaptureAndJpegRequestsAnswerClearlyAndServingGoesOn) {
  std::ofstream(temp + "/notes.png") << "not an image";
  struct Case {
    const char* method;
    Json params;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"capture.region", {{"left", 100000}, {"top", 100000}, {"width", 10}, {"height", 10}}, 1003,
       "Screen capture failed"},
      {"capture.region", {{"width", 10}, {"height", 10}, {"outputPath", temp}}, 1003,
       "Unable to create image destination"},
      {"capture.region", {{"width", 10}, {"height", 10}, {"outputPath", "/proc/mirvane/x.png"}}, 1003,
       "Unable to create image destination"},
      {"capture.region", {{"width", 0}, {"height", 10}}, -32602, "region size must be positive"},
      {"capture.display", {{"displayIndex", 1}}, -32602, "displayIndex out of range"},
      {"capture.window", Json::object(), 1002, "Window not found"},
      {"image.jpeg", Json::object(), -32602, "Missing string param 'imagePath'"},
      {"image.jpeg", {{"imagePath", temp + "/absent.png"}}, 1003, "Unable to load image"},
      {"image.jpeg", {{"imagePath", temp + "/notes.png"}}, 1003, "Unable to load image"},
      {"ocr.recognize", {{"imagePath", temp}}, 1003,
       "Unable to load image for OCR: imagePath is not a regular file (devices, FIFOs and folders are not read)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params.dump());
    Json answer = helper.call(c.method, c.params);
    EXPECT_EQ(answer["error"]["code"], c.code);
    EXPECT_EQ(answer["error"]["message"], c.message);
  }
  // A 1x1 region is a real capture, and the helper still serves. However the caller names the
  // file, the answer names the file that exists, and no image byte enters the response stream
  // (standard output itself may be refused as a file, but never written into the stream).
  struct Named {
    const char* name;
    Json outputPath;
    std::string answered;  // "" for the default path, or when an error may be the answer
  };
  const Named named[] = {
      {"default path", nullptr, ""},
      {"decomposed name", temp + "/Cafe\u0301 \u1100\u1161.png", temp + "/Caf\u00e9 \uac00.png"},
      {"standard output", "/dev/stdout", ""},
  };
  for (const auto& n : named) {
    SCOPED_TRACE(n.name);
    Json params = {{"left", 5}, {"top", 5}, {"width", 1}, {"height", 1}};
    if (!n.outputPath.is_null()) params["outputPath"] = n.outputPath;
    Json answer = helper.call("capture.region", params);
    if (n.outputPath.is_null() || !n.answered.empty()) {
      Json tiny = answer["result"];
      EXPECT_EQ(tiny["width"], 1);
      if (!n.answered.empty()) {
        EXPECT_EQ(tiny["imagePath"], n.answered);
      }
      EXPECT_TRUE(std::filesystem::exists(std::string(tiny["imagePath"])));
    }
    EXPECT_EQ(helper.call("hello")["result"]["name"], "MirvaneMacHelper");
  }
}

TEST_F(CaptureDesktopTest, JpegOfALargePngIsScaledToTheDefaultWidth) {
  Image big;
  big.reshape(2880, 1800);
  for (int y = 0; y < big.height; ++y)
    for (int x = 0; x < big.width; ++x) {
      uint8_t* p = big.row(y) + x * 4;
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = 128, p[3] = 255;
    }
  ASSERT_EQ(codec.writePng(big, temp + "/big.png"), PngWrite::written);
  Json result = helper.call("image.jpeg", {{"imagePath", temp + "/big.png"}})["result"];
  EXPECT_EQ(result["mimeType"], "image/jpeg");
  EXPECT_EQ(result["width"], 1280);
  EXPECT_EQ(result["height"], 800);
  const auto bytes = base64Decode(result["base64"]);
  std::ofstream(temp + "/out.jpg", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  Image decoded = decode(temp + "/out.jpg");
  EXPECT_EQ(decoded.width, 1280);
  EXPECT_EQ(decoded.height, 800);
}

TEST_F(CaptureDesktopTest, RecognisedWordsHaveCentresOnTheWordsOnScreen) {
  const Json window = canvasWindow();
  ASSERT_FALSE(window.empty());
  const int left = window["windowRect"]["left"], top = window["windowRect"]["top"];
  Json shot = helper.call("capture.window", {{"handle", window["handle"]}})["result"];
  Json result = helper.call("ocr.recognize", shot, 60s)["result"];
  ASSERT_TRUE(result.is_object());
  EXPECT_EQ(result["language"], (Json{"en-US", "ko-KR"}));
  EXPECT_EQ(result["count"], result["words"].size());
  // Where the fixture draws its lines: baselines 140 and 230, from x 20 (window pixels).
  auto find = [&](const std::string& needle) -> Json {
    for (const Json& w : result["words"]) {
      std::string compact;
      for (char c : std::string(w["text"])) if (c != ' ') compact += c;
      if (compact.find(needle) != std::string::npos) return w;
    }
    ADD_FAILURE() << needle << " not found in " << result["words"].dump();
    return Json::object();
  };
  const Json english = find("QuarterlyReport");
  const Json korean = find("저장");
  for (const auto& [word, baseline] : {std::pair{english, 140}, std::pair{korean, 230}}) {
    if (word.empty()) continue;
    SCOPED_TRACE(word.dump());
    const int cx = word["centerScreenX"], cy = word["centerScreenY"];
    EXPECT_GT(cx, left + 20);
    EXPECT_LT(cx, left + 420);
    EXPECT_GT(cy, top + baseline - 30);
    EXPECT_LT(cy, top + baseline + 5);
    EXPECT_EQ(word["bbox"], word["bboxScreen"]);
  }
}

TEST_F(CaptureDesktopTest, HoverProbeSeesTheHighlightButNotAStillArea) {
  const Json window = canvasWindow();
  ASSERT_FALSE(window.empty());
  const int left = window["windowRect"]["left"], top = window["windowRect"]["top"];
  // Blank canvas below the text: nothing there reacts to the pointer.
  Json still = helper.call("hover.probePoint", {{"x", left + 500}, {"y", top + 350}})["result"];
  EXPECT_EQ(still["hoverChanged"], false) << still.dump();
  EXPECT_EQ(still["diffScore"], 0.0);
  EXPECT_EQ(still["repeatSimilarity"], 0.2);
  EXPECT_EQ(helper.call("mouse.getPosition")["result"], (Json{{"x", left + 500}, {"y", top + 350}}));

  // The patch turns from grey to orange under the pointer: the whole square changes.
  Json lit = helper.call("hover.probePoint", {{"x", left + 480}, {"y", top + 40}})["result"];
  EXPECT_EQ(lit["hoverChanged"], true) << lit.dump();
  EXPECT_GT(lit["changedPixelRatio"].get<double>(), 0.9);
  EXPECT_EQ(lit["confidence"], 1.0);
  EXPECT_EQ(lit["repeatSimilarity"], 0.8);

  // A sweep of a still area visits its grid and finds no box.
  Json sweep = helper.call("hover.sweepRegion", {{"left", left + 300}, {"top", top + 300}, {"width", 100},
                                                 {"height", 50}, {"step", 25}})["result"];
  EXPECT_EQ(sweep["steps"], 8);
  EXPECT_EQ(sweep["boxes"], Json::array());
  EXPECT_TRUE(std::filesystem::exists(sweep["heatmapPath"].get<std::string>()));
  EXPECT_EQ(helper.call("mouse.getPosition")["result"], (Json{{"x", left + 375}, {"y", top + 325}}));
}

TEST_F(CaptureDesktopTest, RecordingLeavesAMovieThatFfprobeReads) {
  // Named in decomposed Unicode, answered and written in the composed form.
  const std::string movie = temp + "/sub/movi\u00e9.mov";
  Json started = helper.call("record.start", {{"outputPath", temp + "/sub/movie\u0301.mov"}, {"fps", 5}})["result"];
  EXPECT_EQ(started, (Json{{"started", true}, {"outputPath", movie}}));
  // A second start is refused while the first one runs.
  Json second = helper.call("record.start", {{"outputPath", temp + "/other.mov"}})["result"];
  EXPECT_EQ(second["started"], false);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(helper.call("record.stop")["result"], (Json{{"stopped", true}, {"outputPath", movie}}));
  EXPECT_EQ(helper.call("record.stop")["result"], (Json{{"stopped", true}, {"outputPath", nullptr}}));
  EXPECT_GT(movieSeconds(movie), 0.0);
  EXPECT_FALSE(std::filesystem::exists(temp + "/other.mov"));
  EXPECT_TRUE(childrenOf(helper.pid()).empty());
}

// Records 1.5 s through a helper of its own, then ends that helper (by closing its input, or by
// SIGKILL): the recorder must not outlive it, and the movie must be finished either way.
void recordThenEndTheHelper(const std::string& movie, bool killed) {
  HelperProcess own({"serve"}, VirtualDesktop::shared().environment());
  ASSERT_EQ(own.call("record.start", {{"outputPath", movie}})["result"]["started"], true);
  // The recorder and whatever it started (a shell that waits for ffmpeg).
  std::vector<pid_t> recorders = childrenOf(own.pid());
  ASSERT_EQ(recorders.size(), 1u);
  for (pid_t child : childrenOf(recorders[0])) recorders.push_back(child);
  std::this_thread::sleep_for(1500ms);
  if (killed) kill(own.pid(), SIGKILL);
  else own.closeInput();
  own.waitExit(20s);
  // The recorder finishes its file and ends; as an orphan it comes back to this process.
  for (pid_t recorder : recorders) {
    bool ended = false;
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         !ended && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms))
      ended = waitpid(recorder, nullptr, WNOHANG) == recorder || kill(recorder, 0) != 0;
    EXPECT_TRUE(ended) << "process " << recorder << " of the recorder still runs";
  }
  EXPECT_GT(movieSeconds(movie), 0.0) << VirtualDesktop::shared().run(
      {"sh", "-c", "ls -l '" + movie + "'; ffprobe -v warning -show_format '" + movie + "' 2>&1 | tail -4"});
}

TEST_F(CaptureDesktopTest, NoRecorderOutlivesTheHelperAndItsMovieIsCompleted) {
  recordThenEndTheHelper(temp + "/closed.mp4", false);
}

TEST_F(CaptureDesktopTest, AKilledHelpersRecorderFinishesItsMovie) {
  recordThenEndTheHelper(temp + "/killed.mp4", true);
}

}  // namespace
}  // namespace mirvane::e2e
