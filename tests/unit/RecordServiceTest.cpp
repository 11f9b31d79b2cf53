#include "services/RecordService.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fake/FakeDesktop.h"
#include "ScopedTempDir.h"

namespace mirvane {
namespace {

class RecordServiceTest : public ::testing::Test {
 protected:
  testing::ScopedTempDir temp;
  fake::FakeDesktop desktop;
  std::unique_ptr<RecordService> record = std::make_unique<RecordService>(desktop.platform());
  std::vector<std::shared_ptr<fake::FakeScreenRecorder::Session>>& sessions = desktop.screenRecorder.sessions;
};

TEST_F(RecordServiceTest, StartThenStopTwice) {
  EXPECT_EQ(record->stop(), (Json{{"stopped", true}, {"outputPath", nullptr}}));

  const std::string path = temp.file("new/folder/movie.mov");
  EXPECT_EQ(record->start(path, 7), (Json{{"started", true}, {"outputPath", path}}));
  EXPECT_TRUE(std::filesystem::is_directory(temp.file("new/folder")));
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]->path, path);
  EXPECT_TRUE(sessions[0]->running);

  EXPECT_EQ(record->stop(), (Json{{"stopped", true}, {"outputPath", path}}));
  EXPECT_FALSE(sessions[0]->running);
  EXPECT_EQ(sessions[0]->stops, 1);
  EXPECT_EQ(record->stop(), (Json{{"stopped", true}, {"outputPath", nullptr}}));
}

TEST_F(RecordServiceTest, ADecomposedOutputPathIsRecordedUnderTheComposedNameItIsAnsweredWith) {
  const std::string composed = temp.file("movi\u00e9.mov");
  EXPECT_EQ(record->start(temp.file("movie\u0301.mov"), std::nullopt), (Json{{"started", true}, {"outputPath", composed}}));
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]->path, composed);
  EXPECT_EQ(record->stop()["outputPath"], composed);
}

TEST_F(RecordServiceTest, DefaultMoviePathIsInTheCaptureFolder) {
  desktop.clock.setWallOrigin(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
  desktop.clock.advance(1'500'000);
  Json result = record->start(std::nullopt, std::nullopt);
  EXPECT_EQ(result["outputPath"], temp.path() + "/mirvane/record_1700000001.mov");
  EXPECT_TRUE(std::filesystem::is_directory(temp.path() + "/mirvane"));
}

TEST_F(RecordServiceTest, SecondStartIsRefusedAndTheFirstRecordingGoesOn) {
  record->start(temp.file("a.mov"), std::nullopt);
  Json second = record->start(temp.file("b.mov"), std::nullopt);
  EXPECT_EQ(second["started"], false);
  EXPECT_EQ(second["outputPath"], temp.file("b.mov"));
  EXPECT_EQ(second["message"], "Unable to start screencapture video: a recording to " + temp.file("a.mov") +
                                   " is already running. Call record_stop first, then start again.");
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0]->running);
  EXPECT_EQ(record->stop()["outputPath"], temp.file("a.mov"));

  // A recorder that ended on its own no longer blocks a new start.
  record->start(temp.file("c.mov"), std::nullopt);
  sessions.back()->running = false;
  EXPECT_EQ(record->start(temp.file("d.mov"), std::nullopt)["started"], true);
  EXPECT_EQ(record->stop()["outputPath"], temp.file("d.mov"));
}

TEST_F(RecordServiceTest, FailedStartIsReportedAndChangesNothing) {
  desktop.screenRecorder.startError = "no recorder here";
  EXPECT_EQ(record->start(temp.file("x.mov"), std::nullopt),
            (Json{{"started", false}, {"outputPath", temp.file("x.mov")},
                  {"message", "Unable to start screencapture video: no recorder here"}}));
  EXPECT_EQ(record->stop()["outputPath"], nullptr);
}

TEST_F(RecordServiceTest, ARecordingStillRunningIsStoppedWhenTheServiceGoes) {
  record->start(temp.file("a.mov"), std::nullopt);
  record.reset();
  EXPECT_FALSE(sessions[0]->running);
  EXPECT_EQ(sessions[0]->stops, 1);
}

}  // namespace
}  // namespace mirvane
