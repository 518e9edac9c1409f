// Video and audio in the real engine: a page plays a short H.264/AAC MP4 and an MP3, muted so
// that no sound device is needed, and time passes in both while the video's frames are decoded.
// The decoders are GStreamer's, from Debian packages that scripts/install-deps.sh installs and
// the .deb recommends; where they are missing, the test says which package to install.
//
// The clips (gtk/tests/media) were made once with ffmpeg 5.1:
//   ffmpeg -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2
//     -c:v libx264 -profile:v baseline -pix_fmt yuv420p -crf 35 -c:a aac -b:a 32k -ac 1
//     -movflags +faststart -map_metadata -1 -fflags +bitexact clip.mp4
//   ffmpeg -f lavfi -i sine=duration=2 -c:a libmp3lame -b:a 32k -ac 1 -map_metadata -1 tone.mp3
#include "gtk/browser_window.hpp"
#include "gtk/tests/page_server.hpp"
#include "gtk/tests/test_window.hpp"
#include "gtk/tests/view_driver.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#ifndef QUILLMERE_MEDIA_FOLDER
#error "QUILLMERE_MEDIA_FOLDER must name the folder of the media test's page and clips"
#endif

namespace quillmere
{
namespace
{
std::string read(const char* name)
{
    std::ifstream file(std::string(QUILLMERE_MEDIA_FOLDER) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

constexpr const char* decoders =
    "GStreamer's decoders are missing: install gstreamer1.0-libav (H.264, AAC, MP3) and "
    "gstreamer1.0-plugins-good, as scripts/install-deps.sh does";

TEST(GtkMedia, PlaysH264AacVideoAndMp3Audio)
{
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    auto window = BrowserWindow::create(testWindowOptions());
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    LoadCounter loads(view);
    // Over HTTP, as a site serves them: the sandboxed web process cannot read the test's files.
    const PageServer pages(PageServer::Pages{{"/media_page.html", read("media_page.html")},
                                             {"/clip.mp4", read("clip.mp4")},
                                             {"/tone.mp3", read("tone.mp3")}});
    const std::string page = pages.first("/media_page.html");
    window->navigate(page);
    ASSERT_EQ(loads.next(), page);

    // What a page asks before it picks a source.
    EXPECT_EQ(evaluate(view, "video.canPlayType('video/mp4; codecs=\"avc1.42E01E, mp4a.40.2\"')"),
              "\"probably\"")
        << decoders;
    EXPECT_NE(evaluate(view, "audio.canPlayType('audio/mpeg')"), "\"\"") << decoders;
    EXPECT_EQ(evaluate(view, "window.MediaSource ? MediaSource.isTypeSupported("
                             "'video/mp4; codecs=\"avc1.42E01E, mp4a.40.2\"') : 'none'"),
              "true")
        << decoders;

    evaluate(view, "start('video'), start('audio'), 0");
    // Time passes in both, and the engine counts decoded frames. (requestVideoFrameCallback is
    // not used: without a GPU the shell draws without GL, and there the engine never calls it.)
    // An error ends the wait at once.
    const std::string playing = "(function() {"
                                "var v = media.video, a = media.audio;"
                                "if (v.error || a.error) return 'video: ' + v.error + ', audio: ' "
                                "+ a.error;"
                                "return video.currentTime > 0.5 && audio.currentTime > 0.5 && "
                                "video.getVideoPlaybackQuality().totalVideoFrames >= 5 ? "
                                "'playing' : '';"
                                "})()";
    std::string outcome;
    EXPECT_TRUE(pumpUntil([&] { return (outcome = evaluate(view, playing)) != "\"\""; }))
        << evaluate(view, "[video.currentTime, audio.currentTime, "
                          "video.getVideoPlaybackQuality().totalVideoFrames]");
    EXPECT_EQ(outcome, "\"playing\"") << decoders;
    // The decoded picture reaches the page: the clip's size, and its colour bars on a canvas.
    EXPECT_EQ(evaluate(view, "video.videoWidth + 'x' + video.videoHeight"), "\"160x120\"");
    EXPECT_GE(std::stoi(evaluate(view, "colours()")), 6);
    window->destroy();
}
} // namespace
} // namespace quillmere
