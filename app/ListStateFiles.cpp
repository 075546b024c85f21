// The state file of each source-list entry the user leaves: an XML property
// list under the caches folder that remembers the page shown (and the day
// chooser of the interesting photos, and a person view's choice); the upload
// list's file holds its items.
#include "app/MainController.h"
#include "app/SourceListRows.h"

#include "browser/ContactsImagesViewController.h"
#include "browser/ImagesViewController.h"
#include "browser/RecentImagesViewController.h"
#include "client/GRVflickrGallery.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/GRVflickrUser.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "upload/UploadImagesViewController.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <utility>

using namespace sourcelist;

namespace {

QString cachesPath()
{
    return platform::UserDefaults::standard().stringForKey(QStringLiteral("cachesPath"));
}

// The service's identifier of the entry's record (a set's, gallery's,
// group's or person's); none for the program's own rows and saved searches.
std::optional<QString> identifierOfEntry(const QVariant &item)
{
    if (const auto set = recordOf<GRVflickrPhotoSet>(item))
        return set->setID();
    if (const auto gallery = recordOf<GRVflickrGallery>(item))
        return gallery->galleryID();
    if (const auto group = recordOf<GRVflickrGroup>(item))
        return group->groupID();
    if (const auto person = recordOf<GRVflickrUser>(item))
        return person->personID();
    return std::nullopt;
}

// An identifier as a file name: itself when it is a short plain one (the
// service's are digits, letters and "@"), else a digest of it.
QString fileNameOfIdentifier(const QString &id)
{
    const bool plain = !id.isEmpty() && id.size() <= 64 && !id.startsWith(u'.')
                       && std::all_of(id.cbegin(), id.cend(), [](QChar c) {
                              return platform::isAsciiLetterOrDigit(c) || c == u'@' || c == u'_' || c == u'-' || c == u'.';
                          });
    if (plain)
        return id;
    return QStringLiteral("id-")
           + QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Whether a title could have named a file as earlier versions named it (a
// name longer than the file system takes never did).
bool couldNameFile(const QString &title)
{
    return !title.isEmpty() && !title.contains(QChar(0))
           && QFile::encodeName(title + QStringLiteral(".plist")).size() <= NAME_MAX;
}

// A title the file keeps to show until the lists arrive: cut, so that a
// title of any size keeps the file within its bound.
QString keptTitle(const QString &title)
{
    return platform::shortenedForDisplay(title, platform::kMaxShownOutsideMessage);
}

} // namespace

QString MainController::stateNameOfEntry(const QVariant &item)
{
    if (!item.isValid())
        return QString();
    const QString title = entryNameOfText(outlineViewObjectValueForItem(m_tableView, item).toString());
    const std::optional<QString> id = identifierOfEntry(item);
    if (!id)
        return title;
    const QString name = fileNameOfIdentifier(*id);
    // The file earlier versions kept under the title, if any, becomes the
    // entry's own (only a regular file, and never over one it has already).
    if (title != name && couldNameFile(title)) {
        const QString folder = stateFolderForEntry(item);
        const QString old = stateFilePath(folder, title);
        const QString now = stateFilePath(folder, name);
        struct stat status {};
        if (!m_stateFiles.exists(now) && ::lstat(QFile::encodeName(old).constData(), &status) == 0
            && S_ISREG(status.st_mode)) {
            if (::rename(QFile::encodeName(old).constData(), QFile::encodeName(now).constData()) != 0)
                platform::log(QStringLiteral("the state file %1 could not be renamed %2: %3")
                                  .arg(old, now, QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
    return name;
}

QString MainController::stateFilePath(const QString &folder, const QString &name)
{
    return cachesPath() + QLatin1Char('/') + folder + QLatin1Char('/') + name + QStringLiteral(".plist");
}

QString MainController::stateFolderForEntry(const QVariant &item) const
{
    if (isKey(item, Upload))
        return QStringLiteral("Upload");
    // By where the entry's row stands now; an entry that is no row goes to "Standard".
    return cacheFolderNameForRow(m_tableView ? m_tableView->rowForItem(item) : -1);
}

void MainController::saveStateOfEntry(const QVariant &item, const QString &name)
{
    if (name.isEmpty())
        return;
    const RowKind kind = kindOfItem(item);
    if (kind == RowKind::MostRecent)
        return;
    if (kind == RowKind::Upload) {
        saveUploadList(name);
        return;
    }
    const QString folder = stateFolderForEntry(item);
    const qint64 page = std::max<qint64>(1, m_currentPage);
    QVariantMap state;
    const auto search = recordOf<PastSearch>(item);
    if (kind == RowKind::ContactArea || (search && isSearchOfAnotherPerson(*search))) {
        // A person view: the file's earlier keys stay.
        for (const char *earlier : {"Standard", "Contacts"}) {
            const auto stored = readStateFile(stateFilePath(QLatin1String(earlier), name));
            if (stored.outcome == ListStateStore::Outcome::Read) {
                state = stored.state;
                break;
            }
        }
        const auto *view =
            qobject_cast<const browser::ContactsImagesViewController *>(m_currentBrowserViewController.get());
        const qint64 choice = view ? view->currentSelection() : 1;
        state.insert(QStringLiteral("currentPage"), page);
        state.insert(QStringLiteral("currentPage%1").arg(choice), page);
        state.insert(QStringLiteral("currentSelection"), choice);
        const auto set = view ? view->selectedSet() : nullptr;
        if (set) {
            const QString key = QStringLiteral("currentPage2") + set->setID();
            state.insert(key, state.contains(key) ? page : 1);
            state.insert(QStringLiteral("setID"), set->setID());
            state.insert(QStringLiteral("setTitle"), keptTitle(set->title()));
            state.insert(QStringLiteral("setOwnerID"), set->ownerID());
        } else {
            state.insert(QStringLiteral("setID"), QString());
            state.insert(QStringLiteral("setTitle"), QString());
        }
        const auto gallery = view ? view->selectedGallery() : nullptr;
        if (gallery) {
            const QString key = QStringLiteral("currentPage4") + gallery->galleryID();
            state.insert(key, state.contains(key) ? page : 1);
            state.insert(QStringLiteral("galleryID"), gallery->galleryID());
            state.insert(QStringLiteral("galleryTitle"), keptTitle(gallery->title()));
        } else {
            state.insert(QStringLiteral("galleryID"), QString());
            state.insert(QStringLiteral("galleryTitle"), QString());
        }
    } else {
        state.insert(QStringLiteral("currentPage"), page);
        if (kind == RowKind::Interesting) {
            if (auto *interesting = qobject_cast<browser::InterestingImagesViewController *>(
                    m_currentBrowserViewController.get()))
                state.insert(QStringLiteral("interestingButtonState"), interesting->buttonState());
        }
    }
    writeStateFile(stateFilePath(folder, name), state);
}

void MainController::writeStateFile(const QString &path, const QVariantMap &state)
{
    QString why;
    if (!m_stateFiles.write(path, state, &why))
        tellUnsavedStateFiles(why);
}

QString MainController::unsavedStateFilesText() const
{
    // What is not on disk, each file by its path: the upload list with the
    // files it queues, and the other entries by name.
    QStringList what;
    const platform::UserDefaults &settings = platform::UserDefaults::standard();
    if (settings.lastSaveFailed())
        what.append(platform::localized("UnsavedSettings", {QDir::cleanPath(settings.path())}));
    for (const QString &path : m_stateFiles.unsavedPaths()) {
        const QFileInfo file(path);
        if (file.dir().dirName() == QLatin1String("Upload")) {
            QStringList names;
            for (const QVariant &item : m_stateFiles.unsavedState(path).value(QStringLiteral("photos")).toList()) {
                const QVariantMap photo = item.toMap();
                const QString filePath = photo.value(QStringLiteral("filePath")).toString();
                names.append(filePath.isEmpty() ? photo.value(QStringLiteral("title")).toString()
                                                : QFileInfo(filePath).fileName());
            }
            what.append(platform::localized("UnsavedUploadList",
                                            {QString::number(names.size()), names.join(QStringLiteral(", ")),
                                             QDir::cleanPath(path)}));
        } else {
            what.append(platform::localized("UnsavedEntry", {file.completeBaseName(), QDir::cleanPath(path)}));
        }
    }
    return what.join(QStringLiteral("; "));
}

void MainController::tellUnsavedStateFiles(const QString &why)
{
    // Told once for each file, however often its save fails again.
    bool untold = false;
    QStringList unsaved = m_stateFiles.unsavedPaths();
    if (platform::UserDefaults::standard().lastSaveFailed())
        unsaved.append(platform::UserDefaults::standard().path());
    for (const QString &path : unsaved)
        untold |= !std::exchange(m_toldUnsavedPaths[path], true);
    if (!untold || !m_window)
        return;
    if (QMessageBox *shown = m_window->findChild<QMessageBox *>(QStringLiteral("unsavedStateFilesAlert")))
        shown->done(0); // the new one names it all
    showWarningSheet(QStringLiteral("unsavedStateFilesAlert"), platform::localized("StateFilesNotSaved"),
                     platform::localized("StateFilesNotSavedMsg", {unsavedStateFilesText(), why}));
}

QVariantMap MainController::keepUnreadUploadList(const QString &path, const ListStateStore::Stored &stored)
{
    // Named once in the log, however often the entry is shown again.
    const bool known = m_unreadUploadList == path;
    m_unreadUploadList = path;
    m_keepStagedUploads = true;
    if (known)
        return {};
    if (stored.outcome != ListStateStore::Outcome::Corrupt) {
        // Left where it is (it comes back once readable); the store sets it
        // aside before a new list is written there.
        platform::log(QStringLiteral("the upload list %1 cannot be read (%2): left as it is, the list starts empty")
                          .arg(path, stored.error));
        return {};
    }
    // The store's read set the file aside whole, keeping the records that
    // still read (none from a folder, a FIFO or a device); the user is told
    // where, and no earlier state is read in its place.
    const QString aside = stored.damage ? stored.damage->setAsideAs : QString();
    const QVariantList &photos = stored.salvaged;
    platform::log(QStringLiteral("the upload list %1 cannot be read (%2): set aside as %3, %4 of its files kept")
                      .arg(path, stored.error, aside.isEmpty() ? QStringLiteral("(rename failed)") : aside)
                      .arg(photos.size()));
    tellDamagedUploadList(aside.isEmpty() ? path : aside, photos.size());
    if (photos.isEmpty())
        return {};
    const QVariantMap salvaged{{QStringLiteral("photos"), photos}};
    // Written back in its place at once, so that a kill before the next save
    // keeps them (never over a file that could not be set aside).
    if (!aside.isEmpty())
        writeStateFile(path, salvaged);
    return salvaged;
}

void MainController::salvageDamagedUploadListAtStart()
{
    // Told now, not when the list is first shown: the damaged file goes
    // aside and the records that still read take its place, so that the
    // list reads whole when it is shown and is not told again.
    const QString path = stateFilePath(QStringLiteral("Upload"), platform::localized(Upload));
    if (isLongUploadListFile(path)) {
        // A long list is looked at on a worker.
        if (!m_uploadListRestorer)
            m_uploadListRestorer = std::make_unique<platform::WorkerGroup>();
        m_uploadListRestorer->start([this, alive = liveness(), path] {
            ListStateStore::Stored read = ListStateStore().read(path);
            if (read.outcome == ListStateStore::Outcome::Corrupt)
                platform::runOnMain(alive, [this, path, read = std::move(read)] { salvageUploadListAtStart(path, read); },
                                    platform::ReleaseElsewhere);
        });
        return;
    }
    const ListStateStore::Stored read = m_stateFiles.read(path);
    if (read.outcome == ListStateStore::Outcome::Corrupt)
        salvageUploadListAtStart(path, read);
}

QVariantMap MainController::salvageUploadListAtStart(const QString &path, const ListStateStore::Stored &read)
{
    const QVariantMap salvaged = keepUnreadUploadList(path, read);
    // One that could not be set aside is never written over; the list
    // salvages it again when shown.
    if (!read.damage || read.damage->setAsideAs.isEmpty())
        m_unreadUploadList.clear();
    if (salvaged.isEmpty())
        return salvaged;
    // A page whose own read found the file gone meanwhile (set aside by this
    // read) takes what was kept: at once when its read has ended, else
    // when it does.
    upload::UploadImagesViewController *page = uploadListPage();
    if (page && !page->isRestoringList() && page->allImages().isEmpty())
        restoreUploadList(salvaged);
    else
        m_salvagedUploadList = salvaged;
    return salvaged;
}

ListStateStore::Stored MainController::readStateFile(const QString &path)
{
    ListStateStore::Stored stored = m_stateFiles.read(path);
    // The upload list's damage is told with its salvaged records
    // (keepUnreadUploadList). A page's damaged file the store has set aside
    // (with a log line), and read its last good copy instead where there is
    // one; else the list starts at its first page.
    if (!stored.damage || stored.damage->unreadable || ListStateStore::isUploadList(path))
        return stored;
    tellDamagedPageState(path, stored.damage->setAsideAs, stored.damage->reason);
    if (stored.outcome == ListStateStore::Outcome::Corrupt)
        return {};
    return stored;
}

void MainController::tellDamagedPageState(const QString &path, const QString &aside, const QString &why)
{
    if (m_toldDamagedPageState || !m_window)
        return;
    m_toldDamagedPageState = true;
    showWarningSheet(QStringLiteral("damagedPageStateAlert"), platform::localized("PageStateDamaged"),
                     platform::localized("PageStateDamagedMsg", {QDir::cleanPath(path), why,
                                                                  QDir::cleanPath(aside.isEmpty() ? path : aside)}));
}

void MainController::loadItemsFromCache(const QString &name, qint64 mode)
{
    hideProgInd();
    static const char *const folders[] = {"Standard", "Sets", "Upload", "Contacts"};
    if (mode < 0 || mode > 3)
        return;
    const QString path = stateFilePath(QLatin1String(folders[mode]), name);
    // A long upload list is read on a worker, then shown from what it read.
    if (mode == 2 && !m_uploadListRead && readUploadListAway(name, path))
        return;
    // (The upload list's damage is told with its salvaged records: keepUnreadUploadList.)
    ListStateStore::Stored read = mode == 2 ? takeUploadListRead(path) : readStateFile(path);
    if (mode == 2) {
        // What a read on a worker kept of a damaged file stands in for the
        // file it set aside (see salvageUploadListAtStart).
        std::optional<QVariantMap> salvaged = std::exchange(m_salvagedUploadList, std::nullopt);
        if (salvaged && read.outcome == ListStateStore::Outcome::Absent) {
            read.outcome = ListStateStore::Outcome::Read;
            read.state = std::move(*salvaged);
        }
    }
    if (read.outcome == ListStateStore::Outcome::Absent)
        return;
    // A file that cannot be read counts as empty; the upload list's is kept,
    // with what of it still reads.
    QVariantMap salvaged;
    if (mode == 2) {
        if (read.outcome == ListStateStore::Outcome::Read) {
            if (m_unreadUploadList == path)
                m_unreadUploadList.clear();
        } else {
            salvaged = keepUnreadUploadList(path, read);
        }
    }
    const QVariantMap &stored = salvaged.isEmpty() ? read.state : salvaged;
    setItemsText(stored.value(QStringLiteral("numberOfPhotos")).toString());
    m_currentPage = std::max<qint64>(1, stored.contains(QStringLiteral("currentPage"))
                                            ? stored.value(QStringLiteral("currentPage")).toLongLong()
                                            : 1);
    m_numberOfPages = stored.value(QStringLiteral("numberOfPages")).toLongLong();
    setPagingActions(m_numberOfPages > 1);
    m_numberOfItemsShown = stored.value(QStringLiteral("numberOfItemsShown")).toLongLong();
    m_numberOfImages = stored.value(QStringLiteral("numberOfImages")).toLongLong();
    m_numberOfImagesOnCurrentPage = stored.value(QStringLiteral("numberOfImagesOnCurrentPage")).toLongLong();

    const QVariant item = selectedItem();
    if (isKey(item, Interesting)) {
        if (auto *interesting =
                qobject_cast<browser::InterestingImagesViewController *>(m_currentBrowserViewController.get()))
            interesting->setButtonState(stored.value(QStringLiteral("interestingButtonState")).toMap());
    }
    if (mode == 2)
        restoreUploadList(stored, salvaged.isEmpty() && read.outcome == ListStateStore::Outcome::Read ? path : QString());
}
