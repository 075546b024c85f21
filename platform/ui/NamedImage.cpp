#include "platform/ui/NamedImage.h"

#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QMutex>
#include <QPixmap>

namespace platform::ui {

QString themeIconNameForSystemImage(const QString &name)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("NSUserGroup"), QStringLiteral("system-users")},
        {QStringLiteral("NSEveryone"), QStringLiteral("system-users")},
        {QStringLiteral("NSUser"), QStringLiteral("user-identity")},
        {QStringLiteral("NSFolderSmart"), QStringLiteral("folder-saved-search")},
        {QStringLiteral("NSCaution"), QStringLiteral("dialog-warning")},
        {QStringLiteral("GenericQuestionMarkIcon"), QStringLiteral("dialog-question")},
        {QStringLiteral("UnknownFSObjectIcon"), QStringLiteral("unknown")},
        {QStringLiteral("NSInfo"), QStringLiteral("dialog-information")},
        {QStringLiteral("NSStopProgressTemplate"), QStringLiteral("process-stop")},
        {QStringLiteral("NSRefreshTemplate"), QStringLiteral("view-refresh")},
        {QStringLiteral("NSApplicationIcon"), QStringLiteral("glimmora")},
        {QStringLiteral("Success"), QStringLiteral("emblem-ok")},
        {QStringLiteral("AlertStopIcon"), QStringLiteral("dialog-error")},
        // The main window's toolbar.
        {QStringLiteral("search"), QStringLiteral("edit-find")},
        {QStringLiteral("download"), QStringLiteral("document-save")},
        {QStringLiteral("downloadTo"), QStringLiteral("document-save-as")},
        {QStringLiteral("desktopPicture"), QStringLiteral("preferences-desktop-wallpaper")},
    };
    return names.value(name);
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
    const QString themeName = themeIconNameForSystemImage(name);
    if (!themeName.isEmpty() && qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        && QIcon::hasThemeIcon(themeName)) {
        image = QIcon::fromTheme(themeName).pixmap(64, 64).toImage();
    }
    if (image.isNull())
        image.load(QStringLiteral(":/images/%1.png").arg(name));
    cache.insert(name, image);
    return image;
}

} // namespace platform::ui
