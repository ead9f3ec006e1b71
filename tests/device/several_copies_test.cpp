// What both fronts share when they copy recordings: the files' names, the screen recording's
// picture, and which failure ends a run of several copies.
#include <gtest/gtest.h>

#include <QImage>

#include "device/RecordingOperations.h"
#include "device/SeveralCopies.h"
#include "display/ScanGeometry.h"

namespace {

TEST(SeveralCopies, FilesAreNamedByRowAndKind) {
  EXPECT_EQ(recordingFileName(7, true, false), QStringLiteral("File7.WAV"));
  EXPECT_EQ(recordingFileName(7, true, true), QStringLiteral("File7.png"));
  // Raw bytes are raw whatever they hold.
  EXPECT_EQ(recordingFileName(0, false, false), QStringLiteral("File0.HEX"));
  EXPECT_EQ(recordingFileName(255, false, true), QStringLiteral("File255.HEX"));
}

// The picture is the screen's 800 x 480 pixels, cut from where a screen recording is drawn
// into the display image (4, 5): the frame around it stays out.
TEST(SeveralCopies, ScreenPictureIsTheDrawnScreenOnly) {
  QImage image(display::kImageWidth, display::kImageHeight, QImage::Format_RGB32);
  image.fill(Qt::black);
  image.setPixel(4, 5, qRgb(255, 0, 0));
  image.setPixel(4 + 799, 5 + 479, qRgb(0, 0, 255));
  const QImage picture = screenRecordingPicture(image);
  EXPECT_EQ(picture.size(), QSize(800, 480));
  EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(picture.pixel(799, 479), qRgb(0, 0, 255));
  EXPECT_EQ(picture.pixel(1, 0), qRgb(0, 0, 0));
}

TEST(SeveralCopies, OnlyACauseThatOutlastsTheCopyEndsTheRun) {
  const struct {
    Outcome::Ending ending;
    bool ends;
  } cases[] = {
      {Outcome::Ending::LinkLost, true},  {Outcome::Ending::TimedOut, true},
      {Outcome::Ending::Cancelled, true}, {Outcome::Ending::Failed, false},
      {Outcome::Ending::Done, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(endsSeveralCopies({c.ending, QString()}), c.ends) << static_cast<int>(c.ending);
}

}  // namespace
