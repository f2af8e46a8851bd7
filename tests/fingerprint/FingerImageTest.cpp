// The finger panel's picture written to a file: the type comes from the whole path.

#include "MainWindowHarness.h"
#include "shell/ImageBox.h"

#include <QImageReader>
#include <QLabel>
#include <gtest/gtest.h>

using namespace ridgemark;
using ridgemark::testing::fakeVendorFolder;
namespace fs = std::filesystem;

namespace {

class FingerImage : public ::testing::Test, protected ridgemark::testing::MainWindowHarness {
protected:
    // The format a file was written in, or "" when there is no such file.
    QByteArray formatOf(const fs::path& file)
    {
        if (!fs::exists(file))
            return {};
        QImageReader reader(QString::fromStdString(file.string()));
        // The content must decide, since jpg/f.png is expected to hold a JPEG under a .png name.
        reader.setDecideFormatFromContent(true);
        return reader.format();
    }
};

}  // namespace

TEST_F(FingerImage, TheUpperCasedPathChoosesBitmapThenJpegThenNothing)
{
    auto& window = create(fakeVendorFolder("full"));
    fs::create_directories(folder / "jpg");
    // The whole path is searched, BMP before JPG: G.BMP.JPG gives a bitmap, JPG/F.PNG a JPEG
    // because of its folder, and E.JPEG holds neither and gives no file. The test folder's own
    // path counts too, so h.png would be written if that path held JPG.
    const std::pair<std::string, QByteArray> cases[] = {
        {"a.bmp", "bmp"},  {"b.BMP", "bmp"},      {"c.jpg", "jpeg"},     {"d.JPG", "jpeg"},
        {"e.jpeg", ""},    {"jpg/f.png", "jpeg"}, {"g.BMP.jpg", "bmp"},  {"h.png", ""},
    };
    for (const auto& [name, format] : cases) {
        window.SaveFingerImage((folder / name).string());
        EXPECT_EQ(formatOf(folder / name), format) << name;
    }
    EXPECT_EQ(window.Image1->size(), QSize(97, 105));
    // The picture is four pixels smaller than the panel each way, 97 - 4 = 93 and 105 - 4 = 101.
    EXPECT_EQ(window.Image1->picture().size(), QSize(93, 101));
    QImageReader written(QString::fromStdString((folder / "a.bmp").string()));
    EXPECT_EQ(written.size(), QSize(93, 101));
}

TEST_F(FingerImage, IdentificationWritesTheTrimmedPathEvenWhenTheCaptureFails)
{
    auto& window = create(fakeVendorFolder("full"));
    log.failFunctions("NBioAPI_Capture");
    // Values that no result here would give, so that a write to them on failure would show.
    std::uint32_t user = 99;
    int finger = 99, sample = 99;
    // The blanks and the tab must be trimmed, or the file would not be found under the plain name
    // checked next. The image is written although the capture failed.
    EXPECT_FALSE(window.IdentifyFinger("  " + (folder / "finger.jpg").string() + " \t", user, finger, sample));
    EXPECT_EQ(formatOf(folder / "finger.jpg"), "jpeg");
    EXPECT_EQ(user, 99u);  // left alone when not found
    EXPECT_EQ(window.lblTime->text(), "");  // no identification after a failed capture
    EXPECT_TRUE(log.callsOf("NBioAPI_IdentifyDataFromIndexSearchDB").empty());
    EXPECT_EQ(log.callsOf("NBioAPI_CloseDevice").size(), 1u);
}

TEST_F(FingerImage, ABlankPathWritesNothing)
{
    auto& window = create(fakeVendorFolder("full"));
    std::uint32_t user = 0;
    int finger = 0, sample = 0;
    window.IdentifyFinger(" \t ", user, finger, sample);
    // A path of blanks counts as no path: the panel is not even copied into Image1.
    EXPECT_TRUE(window.Image1->picture().isNull());
}

TEST_F(FingerImage, AnImageFolderThatCannotBeWrittenStopsIdentificationAndClosesTheReader)
{
    auto& window = create(fakeVendorFolder("full"));
    std::uint32_t user = 0;
    int finger = 0, sample = 0;
    // The image is written before the engine is asked, so a failed write means no identification
    // at all. The exception reaches the caller, but the reader is still closed once on the way.
    EXPECT_THROW(window.IdentifyFinger((folder / "no-such-folder" / "x.jpg").string(), user, finger, sample),
                 std::exception);
    EXPECT_TRUE(log.callsOf("NBioAPI_IdentifyDataFromIndexSearchDB").empty());
    EXPECT_EQ(log.callsOf("NBioAPI_CloseDevice").size(), 1u);
}
