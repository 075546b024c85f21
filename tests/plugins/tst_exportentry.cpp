// The export command as the desktop and a user meet it: its desktop entry,
// which must name concrete types for file managers to offer it under "Open
// With", and its command line's help and bounds.
#include "plugins/ExportFiles.h"

#include "client/GenerallyAccessible.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Ran {
    int exitCode = -1;
    QString out, err;
};

Ran runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForStarted() || !testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 60000))
        return ran;
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = QString::fromUtf8(process.readAllStandardOutput());
    ran.err = QString::fromUtf8(process.readAllStandardError());
    return ran;
}

QStringList entryTypes()
{
    QFile entry(QStringLiteral(GLIMMORA_EXPORT_ENTRY));
    if (!entry.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : entry.readAll().split('\n'))
        if (line.startsWith("MimeType="))
            return QString::fromUtf8(line.mid(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return {};
}

// The entry validates, names only concrete types the upload list takes (GIO
// does not expand "image/*"), and in a data folder of its own GIO offers it
// for pictures, camera RAW files and movies.
TEST(ExportEntry, FileManagersOfferItForEachTypeItTakes)
{
    const Ran validated = runProgram(QStringLiteral("desktop-file-validate"), {QStringLiteral(GLIMMORA_EXPORT_ENTRY)});
    EXPECT_EQ(validated.exitCode, 0) << validated.out.toStdString() << validated.err.toStdString();
    EXPECT_FALSE(validated.out.contains(QLatin1String("error:"))) << validated.out.toStdString();

    const QStringList types = entryTypes();
    ASSERT_FALSE(types.isEmpty());
    const QMimeDatabase mimes;
    for (const QString &name : types) {
        SCOPED_TRACE(name.toStdString());
        const QMimeType type = mimes.mimeTypeForName(name);
        ASSERT_TRUE(type.isValid()) << "a type the desktop knows, no pattern";
        // A file of the type, by one of its suffixes (none for a family of
        // types, such as the camera RAW files'), is one the export's receiver
        // and the upload list both take.
        const auto taken = [&](const QString &suffix) {
            const QFileInfo file(QStringLiteral("/nowhere/file.") + suffix);
            return GenerallyAccessible::fileIsPhotoOrVideo(file, name) && GenerallyAccessible::fileIsSupported(file, name);
        };
        const QStringList suffixes = type.suffixes().isEmpty() ? QStringList{QString()} : type.suffixes();
        EXPECT_TRUE(std::any_of(suffixes.begin(), suffixes.end(), taken)) << suffixes.join(QLatin1Char(' ')).toStdString();
    }

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("applications")));
    // Installed as the build installs it: the command by its full path.
    QFile source(QStringLiteral(GLIMMORA_EXPORT_ENTRY));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray entry = source.readAll();
    entry.replace("Exec=glimmora-export ", "Exec=" GLIMMORA_EXPORT_PROGRAM " ");
    QFile installed(data.filePath(QStringLiteral("applications/glimmora-export.desktop")));
    ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
    installed.write(entry);
    installed.close();
    const Ran updated = runProgram(QStringLiteral("update-desktop-database"), {data.filePath(QStringLiteral("applications"))});
    ASSERT_EQ(updated.exitCode, 0) << updated.err.toStdString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    env.insert(QStringLiteral("XDG_DATA_DIRS"), data.path());
    for (const char *type : {"image/jpeg", "image/png", "image/x-canon-cr2", "image/x-adobe-dng", "video/mp4",
                             "video/quicktime"}) {
        SCOPED_TRACE(type);
        const Ran listed = runProgram(QStringLiteral("gio"), {QStringLiteral("mime"), QLatin1String(type)}, env);
        EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
        EXPECT_TRUE(listed.out.contains(QLatin1String("\tglimmora-export.desktop"))) << listed.out.toStdString();
    }
}

// --help and -h print the usage and succeed; a wait longer than an hour is
// refused before any multiplication can overflow.
TEST(ExportCommandLine, HelpAndTheWaitsBound)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        QString out;
        QString err;
    };
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("none.jpg"));
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, QStringLiteral("usage: glimmora-export"), QString()},
        {{QStringLiteral("-h")}, 0, QStringLiteral("usage: glimmora-export"), QString()},
        {{QStringLiteral("--copy"), QStringLiteral("-h"), file}, 0, QStringLiteral("--wait SECONDS"), QString()},
        {{QStringLiteral("--wait"), QStringLiteral("3601"), file}, 64, QString(),
         QStringLiteral("--wait takes at most 3600 seconds (an hour): 3601")},
        {{QStringLiteral("--wait"), QStringLiteral("2147484"), file}, 64, QString(),
         QStringLiteral("--wait takes at most 3600 seconds (an hour): 2147484")},
        {{QStringLiteral("--wait")}, 64, QString(), QStringLiteral("--wait needs a value")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Ran ran = runProgram(QStringLiteral(GLIMMORA_EXPORT_PROGRAM), c.arguments);
        EXPECT_EQ(ran.exitCode, c.exitCode) << ran.err.toStdString();
        if (c.out.isEmpty())
            EXPECT_TRUE(ran.out.isEmpty()) << ran.out.toStdString();
        else
            EXPECT_TRUE(ran.out.contains(c.out)) << ran.out.toStdString();
        if (c.err.isEmpty())
            EXPECT_TRUE(ran.err.isEmpty()) << ran.err.toStdString();
        else
            EXPECT_TRUE(ran.err.startsWith(QStringLiteral("glimmora-export: ") + c.err + QLatin1Char('\n')))
                << ran.err.toStdString();
    }
    // The longest wait is taken as it is.
    QString error;
    const auto hour = exporter::parseArguments({QStringLiteral("--wait"), QStringLiteral("3600"), file}, &error);
    ASSERT_TRUE(hour) << error.toStdString();
    EXPECT_EQ(hour->waitSeconds, 3600);
}

} // namespace
