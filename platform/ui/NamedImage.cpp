#include "platform/ui/NamedImage.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QPixmap>

namespace platform::ui {

namespace {

struct SystemImage {
    const char *name;
    const char *themeName;
    // The program's image used without a theme when it has none of this name.
    const char *kindredImage;
};

constexpr SystemImage kSystemImages[] = {
    {"NSUserGroup", "system-users", nullptr},
    {"NSEveryone", "system-users", "NSUserGroup"},
    {"NSUser", "user-identity", nullptr},
    {"NSFolderSmart", "folder-saved-search", nullptr},
    {"NSCaution", "dialog-warning", "AlertCautionIcon"},
    {"GenericQuestionMarkIcon", "dialog-question", nullptr},
    {"UnknownFSObjectIcon", "unknown", nullptr},
    {"NSInfo", "dialog-information", "info16"},
    {"NSStopProgressTemplate", "process-stop", nullptr},
    {"NSRefreshTemplate", "view-refresh", nullptr},
    {"NSApplicationIcon", "glimmora", "glimmora"},
    {"Success", "emblem-ok", nullptr},
    {"AlertStopIcon", "dialog-error", nullptr},
    // The main window's toolbar.
    {"search", "edit-find", nullptr},
    {"download", "document-save", nullptr},
    {"downloadTo", "document-save-as", nullptr},
    {"desktopPicture", "preferences-desktop-wallpaper", nullptr},
};

const SystemImage *systemImage(const QString &name)
{
    for (const SystemImage &image : kSystemImages) {
        if (name == QLatin1String(image.name))
            return &image;
    }
    return nullptr;
}

// The program's own image of a name (":/images/<name>.png"), read once and
// kept for the run; null when the program has none. Any thread may ask.
QImage programImage(const QString &name)
{
    static QMutex mutex;
    static QHash<QString, QImage> kept;
    QMutexLocker lock(&mutex);
    const auto found = kept.constFind(name);
    if (found != kept.constEnd())
        return *found;
    QImage image;
    const QString path = QStringLiteral(":/images/%1.png").arg(name);
    if (QFile::exists(path)) {
        // Read as what it is: a reader left to guess would first load every
        // image plug-in there is to ask each whether it knows the format.
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        image = reader.read();
    }
    kept.insert(name, image);
    return image;
}

QString doubledName(const QString &name)
{
    return name + QStringLiteral("@2x");
}

} // namespace

QString themeIconNameForSystemImage(const QString &name)
{
    const SystemImage *image = systemImage(name);
    return image ? QString::fromLatin1(image->themeName) : QString();
}

QStringList systemImageNames()
{
    QStringList names;
    for (const SystemImage &image : kSystemImages)
        names.append(QString::fromLatin1(image.name));
    return names;
}

QString imageNameWithoutExtension(const QString &name)
{
    static const QLatin1String extensions[] = {QLatin1String(".png"), QLatin1String(".tiff"), QLatin1String(".tif"),
                                               QLatin1String(".pdf")};
    for (const QLatin1String &extension : extensions) {
        if (name.size() > extension.size() && name.endsWith(extension, Qt::CaseInsensitive))
            return name.chopped(extension.size());
    }
    return name;
}

QImage namedImage(const QString &fileName)
{
    const QString name = imageNameWithoutExtension(fileName);
    if (name.isEmpty())
        return QImage();
    static QMutex mutex;
    static QHash<QString, QImage> cache;
    QMutexLocker lock(&mutex);
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;

    QImage image;
    const SystemImage *system = systemImage(name);
    if (system && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QString themeName = QString::fromLatin1(system->themeName);
        if (QIcon::hasThemeIcon(themeName))
            image = QIcon::fromTheme(themeName).pixmap(64, 64).toImage();
    }
    if (image.isNull())
        image = programImage(name);
    if (image.isNull() && system && system->kindredImage)
        image = programImage(QString::fromLatin1(system->kindredImage));
    cache.insert(name, image);
    return image;
}

QIcon namedIcon(const QString &fileName)
{
    const QImage image = namedImage(fileName);
    if (image.isNull())
        return QIcon();
    QIcon icon(QPixmap::fromImage(image));
    // A theme's icon is drawn at the larger size already.
    const QString name = imageNameWithoutExtension(fileName);
    if (image.width() < 64) {
        const QImage doubled = programImage(doubledName(name));
        if (!doubled.isNull()) {
            QPixmap pixmap = QPixmap::fromImage(doubled);
            pixmap.setDevicePixelRatio(2);
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}

void readProgramImages(const QStringList &names)
{
    for (const QString &fileName : names) {
        const QString name = imageNameWithoutExtension(fileName);
        if (name.isEmpty())
            continue;
        programImage(name);
        programImage(doubledName(name));
    }
}

} // namespace platform::ui
