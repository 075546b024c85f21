// The start-up sweep: what runs killed while writing left behind goes at the
// next start, and nothing else does.
#include "platform/foundation/Folders.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/FakeFlickr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using testsupport::waitFor;

// An ASSERT failing here returns from this helper only, so the calling test carries on without the
// file. The bytes default to something non-empty, and the file is closed on return, leaving no
// descriptor or lock on it.
void writeFile(const QString &path, const QByteArray &bytes = QByteArrayLiteral("left"))
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QStringList namesIn(const QString &folder)
{
    // Hidden is needed because the temporaries looked for begin with a dot. A folder that does not
    // exist gives an empty list, the same as an empty one.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QProcessEnvironment childEnvironment()
{
    // A copy of this process's environment, so that what is started inherits the same variables
    // that the test's own folder lookups see.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Options are separated by colons and a later one wins, so this switches leak detection off
    // while keeping whatever was set before.
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    return env;
}

// Runs the child until the file it writes exists, then kills it.
void killWhileWriting(const QStringList &arguments)
{
    QProcess child;
    child.setProcessEnvironment(childEnvironment());
    child.start(QStringLiteral(LEFTOVERS_CHILD), arguments);
    // A child that ends or fails to start also stops the wait, instead of using up the 30 seconds;
    // the check after it tells the two outcomes apart.
    ASSERT_TRUE(waitFor([&] { return child.readAllStandardOutput().contains("writing") || child.state() == QProcess::NotRunning; },
                        30000));
    // Must hold before the kill: processId() is 0 for a child that is not running, and kill(0,
    // SIGKILL) would hit this test's whole process group.
    ASSERT_EQ(child.state(), QProcess::Running);
    ::kill(pid_t(child.processId()), SIGKILL);
    // Only once the child is gone are its descriptors closed and its locks dropped, so what it
    // left is then nobody's.
    ASSERT_TRUE(waitFor([&] { return child.state() == QProcess::NotRunning; }, 10000));
}

// Three kinds of leftovers are gathered first, then files that must survive, and only then is the
// program started once over all of them. The test polls until every leftover is gone, stops the
// program and checks the survivors.
TEST(LeftTemporaries, WhatKilledWritesLeftGoesAtTheNextStartAndNothingElse)
{
    const QString downloads = platform::folders::downloads();
    const QString temps = platform::folders::pictureCache();
    const QString support = platform::folders::applicationSupport();
    // Files of an earlier run would upset the counts of exactly one leftover below.
    for (const QString &folder : {downloads, temps, support})
        QDir(folder).removeRecursively();
    ASSERT_TRUE(platform::folders::ensureDownloadsFolder());
    ASSERT_TRUE(platform::folders::ensureFolder(temps) && platform::folders::ensureFolder(support));

    // 1. A picture download killed while its reply drips in.
    fakeflickr::Server fake;
    ASSERT_TRUE(fake.start());
    fake.setPathHandler("/farm1/slow.jpg", [](const fakeflickr::LoggedRequest &, fakeflickr::Server &) {
        fakeflickr::Reply r;
        r.contentType = "image/jpeg";
        r.body = std::string(100000, 'j');
        return r;
    });
    fake.injectFault("/farm1/slow.jpg", fakeflickr::Fault::drip(100, 300));
    killWhileWriting({QStringLiteral("download"), QString::fromStdString(fake.baseUrl() + "/farm1/slow.jpg")});
    // The anchors matter, as filter() accepts a match anywhere in a name. The same pattern later
    // tells when the sweep has removed the file.
    const QRegularExpression download(QStringLiteral("^dl-[0-9a-f]{32}\\.download$"));
    ASSERT_EQ(namesIn(downloads).filter(download).size(), 1) << namesIn(downloads).join(' ').toStdString();

    // 2. An icon killed while it is written: tried until a kill lands in the
    // middle of a write.
    const QRegularExpression iconTemporary(QStringLiteral("^\\.icon\\.png\\.[A-Za-z0-9]{6}$"));
    // A kill between two writes leaves no temporary, hence the repeats. The loop stops at the
    // first one left, so one is expected after it. The pattern names icon.png, so
    // .live.png.Ab12Cd, of the same shape, is not counted.
    for (int trial = 0; trial < 20 && namesIn(temps).filter(iconTemporary).isEmpty(); ++trial)
        killWhileWriting({QStringLiteral("write"), temps + QStringLiteral("/icon.png")});
    ASSERT_EQ(namesIn(temps).filter(iconTemporary).size(), 1) << namesIn(temps).join(' ').toStdString();

    // 3. Upload spool files: one of a try in the downloads folder, and the
    // fixed ones of earlier versions.
    const QString spool = downloads + QStringLiteral("/ul-0123456789abcdef0123456789abcdef.upload");
    writeFile(spool);
    writeFile(support + QStringLiteral("/uploadFile"));
    writeFile(support + QStringLiteral("/uploadFile.part"));

    // Downloads of other shapes the program names the same way.
    const QString digits = QStringLiteral("0123456789abcdef0123456789abcdef");
    // No ending at all, and one plain ending: both go, like the .download file above.
    const QStringList goneDownloads{QStringLiteral("dl-") + digits, QStringLiteral("dl-") + digits + QStringLiteral(".part")};
    for (const QString &name : goneDownloads)
        writeFile(downloads + QLatin1Char('/') + name);

    // What must stay: other names, and a temporary a live write holds.
    const QStringList keptDownloads{QStringLiteral("dl-short.download"), QStringLiteral("notes.txt"),
                                    QStringLiteral("ul-") + digits + QStringLiteral(".txt"),
                                    QStringLiteral("ul-") + digits + QStringLiteral(".upload.part"),
                                    QStringLiteral("dl-") + digits.toUpper() + QStringLiteral(".download"),
                                    QStringLiteral("dl-") + digits + QStringLiteral("."),
                                    QStringLiteral("dl-") + digits + QStringLiteral(".tar.gz")};
    // Several of these miss a swept name by one detail: too few digits, upper-case digits, a bare
    // dot at the end, or a second ending such as .tar.gz.
    for (const QString &name : keptDownloads)
        writeFile(downloads + QLatin1Char('/') + name);
    const QStringList keptTemps{QStringLiteral("42_abc_thumb.jpg"), QStringLiteral(".live.png.Ab12Cd")};
    for (const QString &name : keptTemps)
        writeFile(temps + QLatin1Char('/') + name);
    // O_CLOEXEC keeps the program started below from inheriting this descriptor, and with it a
    // share in the lock.
    const int live = ::open(QFile::encodeName(temps + QStringLiteral("/.live.png.Ab12Cd")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    // flock belongs to the open file, so another process opening the same path finds it locked.
    // Without the lock this name would look just like a killed write's temporary.
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    // A download and an upload's spool under way in another instance (this
    // process): locked while in use, they stay.
    const QString liveDownload = platform::folders::createDownloadFile(QStringLiteral(".jpg"));
    const QString liveSpool = platform::folders::createUploadSpoolFile();
    ASSERT_FALSE(liveDownload.isEmpty());
    ASSERT_FALSE(liveSpool.isEmpty());
    // uploadFile.txt begins like the swept uploadFile and uploadFile.part, so a sweep by prefix
    // would show here.
    const QStringList keptSupport{QStringLiteral("uploadFile.txt"), QStringLiteral("glimmora.plist")};
    for (const QString &name : keptSupport)
        writeFile(support + QLatin1Char('/') + name);

    // The program's start, once: its own instance (no session bus to hand
    // over to) and no service key, so it stops at the key's alert.
    QProcess program;
    QProcessEnvironment env = childEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    // Removed explicitly, since the environment was copied from whoever runs the tests and may
    // hold a key.
    env.remove(QStringLiteral("GLIMMORA_API_KEY"));
    env.remove(QStringLiteral("GLIMMORA_API_SECRET"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(GLIMMORA_PROGRAM), {});
    // The result is kept rather than asserted, so that the program is stopped and the lock closed
    // even when the sweep did not happen.
    const bool swept = waitFor([&] {
        return namesIn(downloads).filter(download).isEmpty() && !QFileInfo::exists(spool)
            && namesIn(temps).filter(iconTemporary).isEmpty() && !QFileInfo::exists(support + QStringLiteral("/uploadFile"))
            && !QFileInfo::exists(support + QStringLiteral("/uploadFile.part"))
            && std::none_of(goneDownloads.begin(), goneDownloads.end(), [&](const QString &name) {
                   return QFileInfo::exists(downloads + QLatin1Char('/') + name);
               });
    }, 60000);
    program.kill();
    // The program has to be gone before the lock is closed, or a sweep still running could take
    // the live temporary.
    program.waitForFinished(10000);
    ::close(live);
    EXPECT_TRUE(swept) << "downloads: " << namesIn(downloads).join(' ').toStdString()
                       << "; temporaries: " << namesIn(temps).join(' ').toStdString()
                       << "; support: " << namesIn(support).join(' ').toStdString();
    // These checks mean something only together with the one above: a program that never started
    // would leave these files too.
    for (const QString &name : keptDownloads)
        EXPECT_TRUE(QFileInfo::exists(downloads + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(liveDownload));
    EXPECT_TRUE(QFileInfo::exists(liveSpool));
    QFile::remove(liveDownload);
    QFile::remove(liveSpool);
    platform::folders::letGoOfPrivateFile(liveDownload);
    platform::folders::letGoOfPrivateFile(liveSpool);
    for (const QString &name : keptTemps)
        EXPECT_TRUE(QFileInfo::exists(temps + QLatin1Char('/') + name)) << name.toStdString();
    for (const QString &name : keptSupport)
        EXPECT_TRUE(QFileInfo::exists(support + QLatin1Char('/') + name)) << name.toStdString();
    // This comes from the write child, not from writeFile: the finished picture stays while the
    // temporary named after it goes.
    EXPECT_TRUE(QFileInfo::exists(temps + QStringLiteral("/icon.png")));
}

} // namespace
