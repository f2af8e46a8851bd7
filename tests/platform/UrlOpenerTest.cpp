/*
 * Registers a catcher for three URL schemes so that nothing real is launched, then compares what
 * DesktopUrlOpener passed on with what was asked for.
 */
#include "platform/UrlOpener.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <gtest/gtest.h>
#include <vector>

using namespace ridgemark::platform;

namespace {

// Takes the place of the desktop's handlers for a scheme and remembers what reached it.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    std::vector<QUrl> urls;
    // Qt finds this method by the name given to setUrlHandler, so both must change together.
    Q_INVOKABLE void take(const QUrl& url) { urls.push_back(url); }
};

}  // namespace

TEST(DesktopUrlOpener, HandsWebAndMailAddressesToTheDesktopAsAPersonWouldTypeThem)
{
    UrlCatcher catcher;
    for (const char* scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "take");
    DesktopUrlOpener opener;
    EXPECT_TRUE(opener.open("www.example.com"));
    EXPECT_TRUE(opener.open("https://example.com/a?b=c"));
    EXPECT_TRUE(opener.open("mailto:someone@example.com"));
    // The handlers are process-wide and point at a local object, so they come off before it is
    // destroyed.
    for (const char* scheme : {"http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(scheme);
    ASSERT_EQ(catcher.urls.size(), 3u);
    EXPECT_EQ(catcher.urls[0], QUrl("http://www.example.com"));
    EXPECT_EQ(catcher.urls[1], QUrl("https://example.com/a?b=c"));
    EXPECT_EQ(catcher.urls[2], QUrl("mailto:someone@example.com"));
}

#include "UrlOpenerTest.moc"
