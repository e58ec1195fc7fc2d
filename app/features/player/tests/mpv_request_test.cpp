// What the video player refuses to load: anything but an absolute http(s) URL, and request headers that
// could split a request (a name that is not an HTTP token, a value with CR, LF or NUL).

#include "features/player/video/mpv_player.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

TEST(MpvRequest, OnlyHttpStreamsWithCleanHeadersAreLoaded) {
    struct Case {
        const char *url;
        TextMap headers;
        bool refused;
    };
    const Case cases[] = {
        {"https://media.example/master.m3u8", {{"Referer", "https://site.example/"}, {"User-Agent", "A, B (C)"}}, false},
        {"http://127.0.0.1:41234/s/abc/rewritten.m3u8", {}, false},
        {"file:///etc/passwd", {}, true},
        {"ftp://media.example/a.mp4", {}, true},
        {"https:///no-host", {}, true},
        {"not a url", {}, true},
        {"https://media.example/a.mp4", {{"Referer", "https://x/\r\nX-Evil: 1"}}, true},
        {"https://media.example/a.mp4", {{"Referer", QStringLiteral("a") + QChar(0) + "b"}}, true},
        {"https://media.example/a.mp4", {{"Bad Name", "v"}}, true},
        {"https://media.example/a.mp4", {{"X-Split:Name", "v"}}, true},
        {"https://media.example/a.mp4", {{"", "v"}}, true},
    };
    for (const Case &c : cases) {
        const auto refusal = refuseVideoRequest(VideoOpenRequest{QString::fromLatin1(c.url), c.headers, VideoFormatHint::none});
        EXPECT_EQ(refusal.has_value(), c.refused) << c.url << " " << c.headers.keys().join(',').toStdString();
    }
}

} // namespace
} // namespace tavro::app
