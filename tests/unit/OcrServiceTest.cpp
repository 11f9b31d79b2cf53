#include "services/OcrService.h"

#include <gtest/gtest.h>

#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"
#include "rpc/HelperError.h"
#include "ScopedTempDir.h"

namespace mirvane {
namespace {

class OcrServiceTest : public ::testing::Test {
 protected:
  OcrServiceTest() {
    Image image;
    image.reshape(400, 200);
    std::fill(image.pixels.begin(), image.pixels.end(), 255);
    desktop.imageCodec.writePng(image, imagePath);
  }
  Json run(Json params) {
    if (!params.contains("imagePath")) params["imagePath"] = imagePath;
    return HelperRouter(desktop.platform()).dispatch("ocr.recognize", Params(params));
  }

  testing::ScopedTempDir temp;
  std::string imagePath = temp.file("shot.png");
  fake::FakeDesktop desktop;
};

TEST_F(OcrServiceTest, BoxesAreConvertedToScreenPoints) {
  // A word at pixels (40, 20)-(120, 40) of the 400x200 image, in the recognizer's bottom-left space.
  desktop.textRecognizer.observations = {{"Save", 0.1, 0.8, 0.2, 0.1}};
  Json result = run({{"screenOriginX", 100}, {"screenOriginY", 50}, {"pixelScale", 2}});
  const Json box = {{"x", 120}, {"y", 60}, {"left", 120}, {"top", 60}, {"width", 40}, {"height", 10}};
  EXPECT_EQ(result, (Json{{"words",
                           {{{"text", "Save"}, {"bbox", box}, {"bboxScreen", box}, {"centerScreenX", 140},
                             {"centerScreenY", 65}}}},
                          {"pixelScale", 2.0},
                          {"language", {"en-US", "ko-KR"}},
                          {"count", 1}}));
  EXPECT_EQ(desktop.textRecognizer.calls.at(0).imageWidth, 400);
}

TEST_F(OcrServiceTest, TinyBoxesKeepOnePointAndOrderIsTheRecognizers) {
  desktop.textRecognizer.observations = {{"b", 0.5, 0.5, 0.0, 0.0}, {"a", 0.0, 0.0, 0.001, 0.001}};
  Json words = run({})["words"];
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0]["text"], "b");
  EXPECT_EQ(words[0]["bbox"]["width"], 1);
  EXPECT_EQ(words[0]["bbox"]["height"], 1);
  EXPECT_EQ(words[0]["centerScreenX"], words[0]["bbox"]["x"]);
  EXPECT_EQ(words[1]["text"], "a");
}

TEST_F(OcrServiceTest, PixelScaleThatIsNotAPositiveNumberCountsAsOne) {
  desktop.textRecognizer.observations = {{"w", 0.5, 0.5, 0.1, 0.1}};
  for (const Json& scale : {Json(0), Json(-2), Json("2"), Json(nullptr), Json(0.0)}) {
    SCOPED_TRACE(scale.dump());
    Json result = run({{"pixelScale", scale}});
    EXPECT_EQ(result["pixelScale"], 1.0);
    EXPECT_EQ(result["words"][0]["bbox"]["x"], 200);
  }
  EXPECT_EQ(run({{"pixelScale", 2.5}})["words"][0]["bbox"]["x"], 80);
  // A scale so small that a coordinate leaves the integer range is refused, not wrapped.
  EXPECT_THROW(run({{"pixelScale", 1e-300}}), HelperError);
}

TEST_F(OcrServiceTest, LanguageNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Korean \n", "ko-KR"}, {"kr", "ko-KR"}, {"KO", "ko-KR"},       {"en", "en-US"},      {"English", "en-US"},
      {"ja", "ja-JP"},          {"jp", "ja-JP"}, {"japanese", "ja-JP"}, {"zh", "zh-Hans"},    {"zh-CN", "zh-Hans"},
      {"chinese", "zh-Hans"},   {"ZH-TW", "zh-Hant"}, {"fr-FR", "fr-FR"}, {" fr ", " fr "},
  };
  for (const auto& [name, language] : cases) EXPECT_EQ(OcrService::normalizeLanguage(name), language) << name;

  run({{"language", " Korean "}});
  run({{"language", ""}});
  run({{"language", 5}});
  ASSERT_EQ(desktop.textRecognizer.calls.size(), 3u);
  EXPECT_EQ(desktop.textRecognizer.calls[0].languages, std::vector<std::string>{"ko-KR"});
  EXPECT_EQ(desktop.textRecognizer.calls[1].languages, (std::vector<std::string>{"en-US", "ko-KR"}));
  EXPECT_EQ(desktop.textRecognizer.calls[2].languages, (std::vector<std::string>{"en-US", "ko-KR"}));
}

TEST_F(OcrServiceTest, FailuresAndEmptyResults) {
  EXPECT_EQ(run({})["count"], 0);
  try {
    HelperRouter(desktop.platform()).dispatch("ocr.recognize", Params());
    ADD_FAILURE() << "no error";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.errorDescription(), "Missing string param 'imagePath'");
  }
  const std::string notRegular =
      "Unable to load image for OCR: imagePath is not a regular file (devices, FIFOs and folders are not read)";
  for (const auto& [path, message] : {std::pair{temp.file("absent.png"), std::string("Unable to load image for OCR")},
                                      std::pair{temp.path(), notRegular}}) {
    try {
      run({{"imagePath", path}});
      ADD_FAILURE() << "no error";
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), 1003);
      EXPECT_EQ(e.errorDescription(), message);
    }
  }
  // The recognizer's own failure is passed on in its words, with the server-error code.
  desktop.textRecognizer.error = "Unsupported recognition language: xx";
  try {
    run({{"language", "xx"}});
    ADD_FAILURE() << "no error";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code(), -32000);
    EXPECT_EQ(e.errorDescription(), "Unsupported recognition language: xx");
  }
}

}  // namespace
}  // namespace mirvane
