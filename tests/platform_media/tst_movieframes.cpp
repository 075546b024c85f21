// Movie frames: the duration and the picture at a time, answered in order on
// the main thread, and nothing for a file that is no movie.
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/media/MovieFrames.h"
#include "platform/media/MoviePlayer.h"
#include "tests/platform_media/MovieMaker.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::media::MovieFrameReader;
using testsupport::waitFor;

namespace {

struct Answered {
    QImage frame;
    double duration = -1;
    bool onMain = false;
};

TEST(MovieFrames, TheFrameAtATimeAndTheDurationInOrder)
{
    // The time limit is for files that hang the player; a loaded machine
    // under a sanitizer may take longer than it to start one.
    MovieFrameReader::setTimeoutMs(60000);
    struct Restore {
        ~Restore() { MovieFrameReader::setTimeoutMs(5000); }
    } restore;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString movie = folder.filePath(QStringLiteral("ten.mp4"));
    ASSERT_TRUE(mediatest::makeMovie(movie, 10));
    MovieFrameReader reader;
    std::vector<std::pair<double, Answered>> answers;
    for (double at : {1.0, 3.0, 7.5, 30.0}) {
        reader.frameAt(movie, at, [&answers, at](const QImage &frame, double duration) {
            answers.push_back({at, {frame, duration, platform::isMainThread()}});
        });
    }
    ASSERT_TRUE(waitFor([&] { return answers.size() == 4; }, 60000));
    const struct {
        double at;
        int red;
    } expected[] = {{1.0, 25}, {3.0, 75}, {7.5, 175}, {30.0, 225}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].at);
        EXPECT_EQ(answers[i].first, expected[i].at);
        EXPECT_TRUE(answers[i].second.onMain);
        EXPECT_NEAR(answers[i].second.duration, 10.0, 0.3);
        EXPECT_NEAR(mediatest::redOf(answers[i].second.frame), expected[i].red, 12);
    }
}

// A file that is no movie, and any movie when the players' module cannot be
// loaded, are answered with no frame, in order; the missing module is
// logged once.
TEST(MovieFrames, NoFrameFromAFileThatIsNoMovieOrWithoutTheModule)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString bogus = folder.filePath(QStringLiteral("bogus.mp4"));
    QFile file(bogus);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    const QString movie = folder.filePath(QStringLiteral("two.mp4"));
    ASSERT_TRUE(mediatest::makeMovie(movie, 2));
    const QString missingModule = folder.filePath(QStringLiteral("missing/glimmora-media.so"));
    struct Case {
        const char *name;
        QString file;
        QString module;
    };
    MovieFrameReader::setTimeoutMs(3000);
    for (const Case &c : {Case{"a file that is no movie", bogus, QStringLiteral(GLIMMORA_MEDIA_MODULE)},
                          Case{"a movie without the module", movie, missingModule}}) {
        SCOPED_TRACE(c.name);
        platform::media::setMediaModulePath(c.module);
        QStringList logged;
        const platform::LogSink previousSink = platform::setLogSink([&](const QString &line) { logged += line; });
        MovieFrameReader reader;
        std::vector<std::pair<double, QImage>> answers;
        for (double at : {1.0, 0.5}) {
            reader.frameAt(c.file, at, [&answers, at](const QImage &frame, double) {
                answers.push_back({at, frame});
            });
        }
        EXPECT_TRUE(waitFor([&] { return answers.size() == 2; }, 10000));
        platform::setLogSink(previousSink);
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0].first, 1.0);
        EXPECT_EQ(answers[1].first, 0.5);
        EXPECT_TRUE(answers[0].second.isNull());
        EXPECT_TRUE(answers[1].second.isNull());
        EXPECT_EQ(logged.filter(missingModule).size(), c.module == missingModule ? 1 : 0)
            << logged.join(QLatin1Char('\n')).toStdString();
    }
    platform::media::setMediaModulePath(QStringLiteral(GLIMMORA_MEDIA_MODULE));
    MovieFrameReader::setTimeoutMs(5000);
}

} // namespace
