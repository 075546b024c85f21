// Files that arrive from outside for the upload list: opened through the
// desktop (the command line of the first instance, or handed over by a later
// one) and exported by the photo-library command over D-Bus.
#include "app/MainController.h"
#include "app/SourceListRows.h"

#include "upload/UploadImagesViewController.h"
#include "client/GenerallyAccessible.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/InstanceHandoff.h"
#include "platform/ui/Deferred.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QTimer>

using namespace sourcelist;

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

// A D-Bus value as a plain value: dictionaries and lists opened up.
QVariant plainValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return plainValue(value.value<QDBusVariant>().variant());
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return value;
    const QDBusArgument argument = value.value<QDBusArgument>();
    switch (argument.currentType()) {
    case QDBusArgument::MapType: {
        QVariantMap map;
        argument.beginMap();
        while (!argument.atEnd()) {
            QString key;
            QVariant item;
            argument.beginMapEntry();
            argument >> key >> item;
            argument.endMapEntry();
            map.insert(key, plainValue(item));
        }
        argument.endMap();
        return map;
    }
    case QDBusArgument::ArrayType: {
        QVariantList list;
        argument.beginArray();
        while (!argument.atEnd()) {
            QVariant item;
            argument >> item;
            list.append(plainValue(item));
        }
        argument.endArray();
        return list;
    }
    default:
        return argument.asVariant();
    }
}

// Only existing regular files that are photos or videos are taken.
bool isAcceptableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && GenerallyAccessible::fileIsPhotoOrVideoAtPath(path);
}

} // namespace

// Hears the export command's signal on the user's session bus.
class ExportListener : public QObject {
    Q_OBJECT
public:
    explicit ExportListener(MainController *controller)
        : QObject(controller)
        , m_controller(controller)
    {
        QDBusConnection::sessionBus().connect(QString(), platform::InstanceHandoff::objectPath(),
                                              platform::InstanceHandoff::interfaceName(),
                                              QStringLiteral("glimmoraiPhotoExporterWantsToExport"), this,
                                              SLOT(heard(QDBusMessage)));
    }
    ~ExportListener() override
    {
        QDBusConnection::sessionBus().disconnect(QString(), platform::InstanceHandoff::objectPath(),
                                                 platform::InstanceHandoff::interfaceName(),
                                                 QStringLiteral("glimmoraiPhotoExporterWantsToExport"), this,
                                                 SLOT(heard(QDBusMessage)));
    }

public Q_SLOTS:
    void heard(const QDBusMessage &message)
    {
        QVariantList photos;
        for (const QVariant &argument : message.arguments()) {
            const QVariant value = plainValue(argument);
            if (value.metaType().id() == QMetaType::QVariantMap)
                photos = value.toMap().value(QStringLiteral("photos")).toList();
            else if (value.metaType().id() == QMetaType::QVariantList)
                photos = value.toList();
        }
        m_controller->glimmoraiPhotoExporterWantsToExport(photos);
    }

private:
    MainController *m_controller;
};

void MainController::listenForExports()
{
    if (!m_exportListener)
        m_exportListener = new ExportListener(this);
}

void MainController::applicationOpenFiles(const QVariantList &files)
{
    // Until the launch has restored its selection, and while there is no
    // upload list to take them (signed out: no "My flickr"), the files wait.
    // A collapsed "My flickr" hides its upload row, which is there all the same.
    const bool uploadList = rowOfKey(MyFlickr) != -1 || rowOfKey(Upload) != -1;
    if (m_setOldSelection < 5 || !uploadList) {
        platform::ui::performAfterDelay(this, 150, [this, files] { applicationOpenFiles(files); });
        return;
    }
    if (files.isEmpty())
        return;
    expandKey(MyFlickr);
    if (m_tableView)
        m_tableView->selectRowIndexes({rowOfKey(Upload)}, false);
    if (!isKey(selectedItem(), Upload))
        executeActionForSelectedRowInOutlineViewWithPage(QStringLiteral("1"));
    // Only the upload page takes them.
    if (auto *page = qobject_cast<upload::UploadImagesViewController *>(m_currentBrowserViewController.get())) {
        page->checkForCleanup();
        page->addImages(files);
    }
    // Handed-over files are the list's now (or were refused): they no longer wait.
    for (const QVariant &file : files)
        if (file.metaType() == QMetaType::fromType<std::shared_ptr<GRVUploadImage>>())
            if (const auto record = file.value<std::shared_ptr<GRVUploadImage>>())
                m_handOffsWaiting.removeOne(record->filePath());
}

void MainController::openFilePaths(const QStringList &paths)
{
    // The files of one hand-off (a later instance names them one by one)
    // are taken together, once it has been heard whole: one refused-files
    // sheet for all of them.
    const bool posted = !m_pathsToOpen.isEmpty();
    m_pathsToOpen.append(paths);
    if (!posted)
        QTimer::singleShot(0, this, [this] { openHandedOverPaths(std::exchange(m_pathsToOpen, {})); });
}

void MainController::openHandedOverPaths(const QStringList &paths)
{
    // What is refused is listed in the upload list's refused-files sheet.
    QVariantList files;
    for (const QString &path : paths) {
        if (isAcceptableFile(path)) {
            files.append(path);
        } else {
            platform::log(QStringLiteral("open files: not a photo or video: %1").arg(path));
            files.append(QVariantMap{{QStringLiteral("refused"), path}});
        }
    }
    applicationOpenFiles(files);
}

void MainController::glimmoraiPhotoExporterWantsToExport(const QVariantList &photos)
{
    // A restore that has not happened yet will not happen.
    m_setOldSelection = std::max<qint64>(m_setOldSelection, 5);
    QVariantList records;
    const QStringList standardTags = defaults().stringArrayForKey(QStringLiteral("standardTags"));
    const QString message = platform::attributedStringText(defaults().objectForKey(QStringLiteral("standardDescMessage")));
    for (const QVariant &entry : photos) {
        const QVariantMap photo = entry.toMap();
        const QString path = photo.value(QStringLiteral("imagePath")).toString();
        if (!isAcceptableFile(path)) {
            // Named in the refused-files sheet.
            platform::log(QStringLiteral("export: not a photo or video: %1").arg(path));
            records.append(QVariantMap{{QStringLiteral("refused"), path}});
            continue;
        }
        auto record = GRVUploadImage::initWithImage(path, photo.value(QStringLiteral("imageTitle")).toString());
        const QFileInfo info(path);
        const QDateTime created = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
        const QDateTime date = photo.value(QStringLiteral("imageDate")).toDateTime();
        if (date.isValid() && date != created)
            record->setDateTaken(date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QStringList tags = photo.value(QStringLiteral("imageKeywords")).toStringList();
        tags.append(standardTags);
        record->setTags(tags.join(QLatin1Char(',')));
        const QString description = photo.value(QStringLiteral("imageComments")).toString() + message;
        record->setOurDescription(description.isEmpty() ? QString(QLatin1String("")) : description);
        records.append(QVariant::fromValue(record));
        // Its copy is kept until the list has it.
        m_handOffsWaiting.append(path);
    }
    applicationOpenFiles(records);
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
    }
}

#include "FileIntake.moc"
