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

// Images kept for the run by name, each made once, by the first thread that
// asks; the others wait for it rather than make it again.
class KeptImages {
public:
    template <typename Make> QImage find(const QString &name, Make make)
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_kept.constFind(name);
        if (found != m_kept.constEnd())
            return *found;
        const QImage image = make();
        m_kept.insert(name, image);
        return image;
    }

private:
    QMutex m_mutex;
    QHash<QString, QImage> m_kept;
};

// The program's own image of a name (":/images/<name>.png"), read once and
// kept for the run; null when the program has none. Any thread may ask.
QImage programImage(const QString &name)
{
    static KeptImages kept;
    return kept.find(name, [&name] {
        const QString path = QStringLiteral(":/images/%1.png").arg(name);
        if (!QFile::exists(path))
            return QImage();
        // Read as what it is: a reader left to guess would first load every
        // image plug-in there is to ask each whether it knows the format.
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        return reader.read();
    });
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
    static KeptImages kept;
    return kept.find(name, [&name] {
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
        return image;
    });
}

QIcon namedIcon(const QString &fileName)
{
    const QImage image = namedImage(fileName);
    if (image.isNull())
        return QIcon();
    QIcon icon(QPixmap::fromImage(image));
    // A theme's icon is drawn at the larger size already; the program's own
    // images may have a drawing of twice the size.
    const QString name = imageNameWithoutExtension(fileName);
    if (image.cacheKey() == programImage(name).cacheKey()) {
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
