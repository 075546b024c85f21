// A file's MIME type as the intake judges it: the same answer as
// QMimeDatabase::mimeTypeForFile, with the file opened only when its name
// leaves its type open.
#include "client/UploadFileKinds.h"
#include "tests/upload/UploadTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>

#include <algorithm>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using uploadtest::ScratchFixture;

// The files opened in one folder while it lives (inotify's IN_OPEN).
class OpenWatch {
public:
    explicit OpenWatch(const QString &folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;
    bool isValid() const { return m_fd >= 0; }
    QStringList opened()
    {
        QStringList names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return names;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0)
                    names.append(QFile::decodeName(event->name));
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
};

class FileKinds : public ScratchFixture {};

struct TypeCase {
    const char *name;     // the file's name in the folder
    const char *type;     // the MIME type expected; empty: the database's own choice between
                          // the types that claim the name, which its content settles
    bool contentRead;     // whether the file is opened to judge it
};

TEST_F(FileKinds, TypeIsMimeDatabasesAndTheFileIsOpenedOnlyWhenItsNameLeavesItOpen)
{
    const QString folder = path(QStringLiteral("kinds"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    const auto inFolder = [&](const char *name) { return folder + QLatin1Char('/') + QLatin1String(name); };
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(inFolder("photo.jpg"), "JPEG"));
    ASSERT_TRUE(picture.save(inFolder("no-extension"), "PNG"));
    ASSERT_TRUE(picture.save(inFolder("jpeg-named.txt"), "JPEG"));
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile file(inFolder(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    write("empty", {});
    write("notes.ts", "<?xml version=\"1.0\"?>\n<TS version=\"2.1\"></TS>\n"); // two types claim ".ts"
    ASSERT_TRUE(QFile::link(inFolder("no-extension"), inFolder("link-to-picture")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(inFolder("pipe.png")).constData(), 0600), 0);

    const std::vector<TypeCase> cases{
        {"photo.jpg", "image/jpeg", false},
        {"jpeg-named.txt", "text/plain", false},
        {"no-extension", "image/png", true},
        {"link-to-picture", "image/png", true},
        {"empty", "application/x-zerosize", true},
        {"notes.ts", "", true},
        {"sub", "inode/directory", false},
        {"pipe.png", "inode/fifo", false},
    };
    const QMimeDatabase mimes;
    OpenWatch watch(folder);
    ASSERT_TRUE(watch.isValid());
    // Judged from a fresh look at the path and from the folder's own listing,
    // which knows what each entry is without another look.
    const QList<QFileInfo> listed =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const TypeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = inFolder(c.name);
        const QString expected =
            *c.type ? QString::fromLatin1(c.type) : mimes.mimeTypeForFile(file).name();
        if (*c.type) {
            EXPECT_EQ(mimes.mimeTypeForFile(file).name(), expected) << "the database's own answer";
        }
        watch.opened();
        EXPECT_EQ(uploadfiles::mimeTypeOfFile(mimes, QFileInfo(file)).name(), expected);
        const auto entry = std::find_if(listed.cbegin(), listed.cend(), [&](const QFileInfo &info) {
            return info.fileName() == QLatin1String(c.name);
        });
        ASSERT_NE(entry, listed.cend());
        EXPECT_EQ(uploadfiles::mimeTypeOfFile(mimes, *entry).name(), expected);
        const QStringList opened = watch.opened();
        // A link is opened through the file it names.
        const QString read = QString::fromLatin1(c.name) == QLatin1String("link-to-picture")
                                 ? QStringLiteral("no-extension")
                                 : QString::fromLatin1(c.name);
        EXPECT_EQ(opened.contains(read), c.contentRead) << opened.join(QLatin1Char(' ')).toStdString();
    }
}

} // namespace
