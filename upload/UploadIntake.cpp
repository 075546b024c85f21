// The upload page's intake: what may be queued and what is converted or
// refused first, and every way files reach it (the open panel, drops on the
// grid, the screenshot, the converters' results).
#include "upload/UploadImagesViewController.h"

#include "platform/foundation/Workers.h"
#include "upload/OwnFiles.h"
#include "upload/QueuedFileCheck.h"

#include "client/GenerallyAccessible.h"
#include "client/ImageAdditions.h"
#include "client/UploadFileKinds.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/Workers.h"
#include "platform/ui/Beep.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/Sheets.h"
#include "upload/ConversionImages.h"
#include "upload/ScreenshotPortal.h"
#include "upload/UploadRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QImageReader>
#include <QMessageBox>
#include <QMimeData>
#include <QMenu>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <algorithm>
#include <utility>
#include <vector>

namespace upload {

namespace {

// How long after the open panel's OK the chosen files are added.
constexpr int kOpenPanelDelayMs = 600;

// The folder the panels start in: the one last used in this run, else home
// (never the process's working folder).
QString &lastPanelFolder()
{
    static QString folder;
    return folder;
}

QFileDialog *newPanel(QWidget *parent)
{
    auto *panel = new QFileDialog(parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    platform::ui::hearApplicationShortcuts(panel);
    const QString &last = lastPanelFolder();
    panel->setDirectory(!last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath());
    QObject::connect(panel, &QDialog::accepted, panel,
                     [panel] { lastPanelFolder() = panel->directory().absolutePath(); });
    return panel;
}

QString untitled()
{
    return platform::localized("Untitled");
}

QString titleOfPath(const QString &path)
{
    return QFileInfo(path).completeBaseName();
}

// The local files a drag carries.
QStringList draggedPaths(const QMimeData *pasteboard)
{
    QStringList paths;
    if (!pasteboard)
        return paths;
    for (const QUrl &url : pasteboard->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

// The open panel's name filters: the picture types Qt reads and the movie types.
QStringList openPanelNameFilters()
{
    QStringList globs;
    for (const QByteArray &suffix : QImageReader::supportedImageFormats())
        globs.append(QStringLiteral("*.") + QString::fromLatin1(suffix));
    for (const QMimeType &type : QMimeDatabase().allMimeTypes())
        if (type.name().startsWith(QLatin1String("video/")))
            globs.append(type.globPatterns());
    globs.removeDuplicates();
    return {platform::localized("Pictures and Movies") + QStringLiteral(" (") + globs.join(QLatin1Char(' '))
            + QLatin1Char(')')};
}

// What tells a file apart whatever path names it: its canonical path (links
// and "..", resolved), else the path as given.
QString identityOfFile(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

// A file on its way through the intake: its path as given or found, what the
// folder's listing (or one look at the path) says of it, and its MIME type by
// name and content, judged when first needed and carried from then on.
struct UploadImagesViewController::FoundFile {
    QString path;
    QFileInfo info;
    QString mimeType; // empty until judged
};

struct UploadImagesViewController::Intake {
    Records records;
    QStringList tooBig;
    QStringList raw;
    QStringList unsupported;
    QHash<QString, QString> reasons; // of unsupported files, by path: the text key the intake judged
    QList<FoundFile> folderContents;
    QSet<QString> queued; // the list's file paths and those of the new records
    Records changed;      // kept records whose files are no longer as they were queued
    Records toCheck;      // records brought back whose files are looked at on a worker

    QMimeDatabase mimes;
    QHash<QString, uploadfiles::Kind> kinds; // by MIME type, for this intake

    const QString &typeOf(FoundFile &file)
    {
        if (file.mimeType.isEmpty())
            file.mimeType = uploadfiles::mimeTypeOfFile(mimes, file.info).name();
        return file.mimeType;
    }
    // What uploadfiles::kindOfFile says of it.
    uploadfiles::Kind kindOf(FoundFile &file)
    {
        if (!file.info.isFile())
            return uploadfiles::Kind::Other;
        const QString &type = typeOf(file);
        auto known = kinds.constFind(type);
        if (known == kinds.cend())
            known = kinds.insert(type, uploadfiles::kindOfMimeType(mimes.mimeTypeForName(type)));
        return *known;
    }
    // What uploadfiles::isFileSizeTooBig says of it.
    bool isTooBig(FoundFile &file)
    {
        return file.info.exists() && uploadfiles::isSizeTooBig(file.info.size(), kindOf(file));
    }
    bool headerReads(FoundFile &file, QIODevice &content) { return PictureChecks::headerReads(content, typeOf(file)); }
    void refuse(const QString &path, const QString &reason = {})
    {
        unsupported.append(path);
        if (!reason.isEmpty())
            reasons.insert(path, reason);
    }
};

void UploadImagesViewController::setUpIntake()
{
    if (browserView())
        browserView()->setDraggingDestinationDelegate(this);
    QWidget *root = view();
    if (!root)
        return;
    if (auto *openButton = root->findChild<QPushButton *>(QStringLiteral("openButton"))) {
        // Qt's panel picks files or a folder, not both: the button offers each.
        auto *menu = new QMenu(openButton);
        menu->addAction(platform::localized("AddFiles…"), this, &UploadImagesViewController::open);
        menu->addAction(platform::localized("AddFolder…"), this, &UploadImagesViewController::addFolder);
        openButton->setMenu(menu);
    }
    if (auto *screenshotButton = root->findChild<QPushButton *>(QStringLiteral("screenshotButton")))
        screenshotButton->setEnabled(canTakeScreenshot());
}

bool UploadImagesViewController::isTakingFiles() const
{
    return !m_uploadRunActive && !uploadStatusController() && !m_restoringList;
}

void UploadImagesViewController::setUploadRunActive(bool active)
{
    m_uploadRunActive = active;
    if (active || m_waitingEntries.isEmpty())
        return;
    // After the run has closed its sheet and settled the page's mode.
    QTimer::singleShot(0, this, [this] {
        if (isTakingFiles() && !m_rawConverter && !m_addingError)
            takeWaitingEntries({});
    });
}

bool UploadImagesViewController::isUsingFilesBesideItsRecords() const
{
    return m_rawConverter || m_addingError || !m_waitingEntries.isEmpty() || m_editCtr;
}

void UploadImagesViewController::takeFile(FoundFile file, Intake &intake) const
{
    // A path that names no file (gone since it was chosen) is passed over.
    if (intake.queued.contains(file.path) || !file.info.isFile())
        return;
    if (!GenerallyAccessible::fileIsSupported(file.info, intake.typeOf(file))) {
        intake.unsupported.append(file.path);
        return;
    }
    const uploadfiles::Kind kind = intake.kindOf(file);
    if (uploadfiles::needsConversion(kind)) {
        // Once, whatever it is converted to: queued already as the source
        // of a converted file, or twice in this intake, it is passed over.
        const QString identity = identityOfFile(file.path);
        if (intake.queued.contains(identity))
            return;
        intake.queued.insert(identity);
        intake.raw.append(file.path);
        return;
    }
    // A still is opened once, without blocking: its size and then its
    // header and its end come from that descriptor (the listing's entry
    // knows its kind, not its size), a small file read in one go.
    platform::files::OpenedFile opened;
    if (kind == uploadfiles::Kind::Still)
        opened = platform::files::openRegularFile(file.path, uploadfiles::stillByteLimit(),
                                                  platform::files::Links::Follow);
    const bool tooBig = !opened && (opened.refusal == platform::files::Refusal::TooLarge
                                    || uploadfiles::isSizeTooBig(file.info.size(), kind));
    if (!tooBig) {
        // A picture whose header does not read would be queued blank and
        // fail at upload, one cut short would be sent half grey: refused
        // now, the sheet says why.
        if (kind == uploadfiles::Kind::Still) {
            const std::unique_ptr<QIODevice> content =
                opened ? platform::files::deviceOfOpenedFile(opened.fd.get(), opened.size) : nullptr;
            if (!content || !intake.headerReads(file, *content)) {
                intake.unsupported.append(file.path);
                return;
            }
            if (!PictureChecks::readsToItsEnd(*content)) {
                intake.refuse(file.path, QStringLiteral("FailedAddDamagedError"));
                return;
            }
        }
        intake.records.append(GRVUploadImage::initWithImage(file.path, titleOfPath(file.path)));
        intake.queued.insert(file.path);
    } else if (uploadfiles::isMovie(kind)) {
        intake.tooBig.append(file.path);
    } else if (uploadfiles::isImage(kind)) {
        intake.raw.append(file.path); // converted into a smaller JPEG
    }
}

// Depth first in name order. A folder is entered once, by its canonical path,
// so links to a folder already walked (an ancestor, say) add nothing again.
// Each entry is judged from the folder's own listing, which says what it is
// without another look at the file (but for links), and a file already
// queued is not judged at all.
void UploadImagesViewController::imageAndVideoContentsOfFolderAtPath(const QString &path, Intake &intake) const
{
    QSet<QString> walked;
    std::function<void(const QString &)> walk = [&](const QString &folder) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (canonical.isEmpty() || walked.contains(canonical))
            return;
        walked.insert(canonical);
        const QDir dir(folder);
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo &info : entries) {
            FoundFile file{dir.filePath(info.fileName()), info, {}};
            if (info.isDir()) {
                walk(file.path);
            } else if (info.exists() && !intake.queued.contains(file.path)
                       && GenerallyAccessible::fileIsPhotoOrVideo(info, intake.typeOf(file))) {
                intake.folderContents.append(std::move(file));
            }
        }
    };
    walk(path);
}

void UploadImagesViewController::addImages(const QVariantList &entries)
{
    // A run, a conversion or the refused-files sheet under way ends first:
    // what comes meanwhile waits for it (takeWaitingEntries).
    // (The parts of a list restored in parts are its own.)
    if ((!isTakingFiles() && !(m_restoringList && m_restoring)) || m_rawConverter || m_addingError) {
        m_waitingEntries.append(entries);
        return;
    }
    Intake intake;
    // A part of a list restored in parts holds no file of the parts before
    // it (beginRestoringList): it is met with none.
    const bool restoredPart = m_restoringList && m_restoring;
    if (!restoredPart) {
        intake.queued.reserve(m_records.size());
        for (const Record &record : m_records)
            if (record->isFilePath()) {
                intake.queued.insert(record->filePath());
                if (record->sourcePath() != record->filePath())
                    intake.queued.insert(identityOfFile(record->sourcePath()));
            }
    }
    for (const QVariant &entry : entries) {
        const int type = entry.metaType().id();
        if (type == QMetaType::QString) {
            FoundFile file{entry.toString(), QFileInfo(entry.toString()), {}};
            if (file.info.isDir())
                imageAndVideoContentsOfFolderAtPath(file.path, intake);
            else
                takeFile(std::move(file), intake);
        } else if (type == QMetaType::QImage) {
            intake.records.append(GRVUploadImage::initWithImage(entry, untitled()));
        } else if (entry.metaType() == QMetaType::fromType<Record>()) {
            const Record record = entry.value<Record>();
            if (!record)
                continue;
            if (!record->isFilePath()) {
                // A pasted picture whose own file did not read comes back marked, and is named.
                if (record->fileState() != QueuedFileState::Fine)
                    intake.changed.append(record);
                intake.records.append(record);
                continue;
            }
            if (intake.queued.contains(record->filePath()))
                continue;
            // A record handed over now (by the export command) meets the rules
            // of a file added any other way: too large a picture is offered
            // for conversion by the refused-files sheet. One brought back
            // from the list stays, as below.
            if (!m_restoring && !record->isConfirmedUploaded()) {
                FoundFile file{record->filePath(), QFileInfo(record->filePath()), {}};
                if (intake.isTooBig(file)) {
                    intake.tooBig.append(file.path);
                    continue;
                }
            }
            // A record is never dropped: one whose file went away or changed
            // into something the list does not send stays, marked, and is
            // named once the list is shown. Its file is looked at again
            // before it is sent.
            // Too large a file too: the record stays with its edits,
            // marked, until the user removes it or the file fits again.
            if (!record->isConfirmedUploaded())
                intake.toCheck.append(record);
            intake.records.append(record);
            intake.queued.insert(record->filePath());
        } else if (type == QMetaType::QVariantMap) {
            const QVariantMap item = entry.toMap();
            if (item.contains(QStringLiteral("refused"))) {
                intake.unsupported.append(item.value(QStringLiteral("refused")).toString());
                continue;
            }
            FoundFile file{item.value(QStringLiteral("path")).toString(), {}, {}};
            if (file.path.isEmpty() || !item.contains(QStringLiteral("title")))
                continue;
            file.info.setFile(file.path);
            if (intake.isTooBig(file))
                intake.tooBig.append(file.path);
            else
                intake.records.append(
                    GRVUploadImage::initWithImage(file.path, item.value(QStringLiteral("title")).toString()));
        }
    }
    for (FoundFile &file : intake.folderContents)
        takeFile(std::move(file), intake);

    insertRecords(intake.records);
    noteChangedFiles(intake.changed);
    if (restoredPart) {
        // Looked at once the whole list is back, in parts of their own.
        m_restoredToCheck.append(intake.toCheck);
    } else {
        checkRestoredFiles(intake.toCheck);
    }
    m_refusalReasons.insert(intake.reasons);
    if (!intake.raw.isEmpty()) {
        m_rawConverter = std::make_unique<RAWConverterWindowController>(
            intake.raw, this, view() ? view()->window() : nullptr, intake.tooBig, intake.unsupported);
        m_rawConverter->startConversion();
    } else if (!intake.tooBig.isEmpty() || !intake.unsupported.isEmpty()) {
        showRefusedFiles(intake.tooBig, intake.unsupported);
    }
}

void UploadImagesViewController::insertRecords(const Records &records)
{
    if (records.isEmpty())
        return;
    // Each record goes with the account it was queued under.
    const auto [account, accountName] = currentAccount();
    for (const Record &record : records) {
        if (record->account().isEmpty() && !account.isEmpty()) {
            record->setAccount(account);
            record->setAccountName(accountName);
        }
        // And with the file it was queued as: a file put in its place later is not sent.
        if (record->isFilePath() && !record->fileIdentity().isKnown())
            record->noteFileIdentity();
    }
    qsizetype at = m_records.size();
    if (m_wasDropped && !m_restoringList && browserView() && browserView()->dropIndex() >= 0)
        at = std::min(browserView()->dropIndex(), m_records.size());
    for (const Record &record : records)
        m_records.insert(at++, record);
    if (browserView() && m_restoringList) {
        browserView()->reloadData(); // the user's selection meanwhile stays
    } else if (browserView()) {
        browserView()->reloadData();
        // The last one, where the grid shows it (a restored list in the
        // after-upload mode shows only what the service confirmed).
        const qsizetype shown = m_canEdit ? at - 1 : shownRecords().indexOf(m_records.at(at - 1));
        browserView()->setSelectionIndexes(shown >= 0 ? QList<qsizetype>{shown} : QList<qsizetype>{}, false);
    }
    noteListChanged();
}

void UploadImagesViewController::takeWaitingEntries(const QVariantList &first)
{
    QVariantList entries = first;
    entries.append(std::exchange(m_waitingEntries, {}));
    if (!entries.isEmpty())
        addImages(entries);
}

void UploadImagesViewController::showRefusedFiles(const QStringList &tooBig, const QStringList &unsupported)
{
    m_addingError = std::make_unique<FileAddingErrorWindowController>(tooBig, unsupported, this,
                                                                      std::exchange(m_refusalReasons, {}));
    if (view())
        m_addingError->beginSheetOn(view()->window());
}

void UploadImagesViewController::noteChangedFiles(const Records &records)
{
    for (const Record &record : records)
        m_changedFiles << platform::localized(
            notSentKey(record->fileState()),
            {record->title(), QFileInfo(record->isFilePath() ? record->filePath() : record->pictureFile()).fileName()});
    tellChangedFiles();
}

void UploadImagesViewController::checkRestoredFiles(const Records &records)
{
    if (records.isEmpty())
        return;
    struct Asked {
        QString path;
        platform::files::FileIdentity queued;
    };
    struct Found {
        QueuedFileState state;
        platform::files::FileIdentity identity;
    };
    auto asking = std::make_shared<std::vector<Asked>>();
    asking->reserve(size_t(records.size()));
    for (const Record &record : records)
        asking->push_back({record->filePath(), record->fileIdentity()});
    const std::shared_ptr<const std::vector<Asked>> asked = std::move(asking);
    if (!m_fileChecks)
        m_fileChecks = std::make_unique<platform::WorkerGroup>();
    const std::weak_ptr<int> alive = m_checksAlive;
    // Answered in parts, so that no part holds the main thread long.
    constexpr size_t kPart = 500;
    m_fileChecks->start([this, alive, records, asked] {
        for (size_t from = 0; from < asked->size(); from += kPart) {
            const size_t to = std::min(asked->size(), from + kPart);
            std::vector<Found> found;
            found.reserve(to - from);
            for (size_t i = from; i < to; ++i) {
                const CheckedFile checked = checkQueuedFile((*asked)[i].path, (*asked)[i].queued);
                found.push_back({checked.state, checked.identity});
            }
            platform::runOnMain(alive, [this, records, from, found = std::move(found), asked] {
                QSet<const GRVUploadImage *> listed;
                listed.reserve(m_records.size());
                for (const Record &record : std::as_const(m_records))
                    listed.insert(record.get());
                Records changed;
                for (size_t i = 0; i < found.size(); ++i) {
                    const Record &record = records.at(qsizetype(from + i));
                    // A record edited, sent or taken out meanwhile is left as it is now.
                    if (record->filePath() != (*asked)[from + i].path || record->isConfirmedUploaded()
                        || !listed.contains(record.get()))
                        continue;
                    record->setFileState(found[i].state);
                    // A list older than identities takes the one its file has now.
                    if (found[i].state == QueuedFileState::Fine && !record->fileIdentity().isKnown())
                        record->setFileIdentity(found[i].identity);
                    if (found[i].state != QueuedFileState::Fine)
                        changed.append(record);
                }
                if (!changed.isEmpty()) {
                    if (browserView())
                        browserView()->reloadData();
                    noteChangedFiles(changed);
                }
            });
        }
    });
}

void UploadImagesViewController::tellChangedFiles()
{
    // An unshown page tells them once it is shown; a list restored in parts
    // once it is whole.
    if (m_changedFiles.isEmpty() || m_unshown || m_restoringList || !view())
        return;
    platform::ui::AlertTexts texts;
    texts.title = platform::localized("UploadFilesChanged");
    texts.message = platform::localized("UploadFilesChangedMsg", {std::exchange(m_changedFiles, {}).join(QLatin1Char('\n'))});
    texts.defaultButton = platform::localized("OK");
    if (QMessageBox *box = platform::ui::beginAlertSheet(texts, view(), {})) {
        box->setObjectName(QStringLiteral("changedFilesAlert"));
        box->setTextFormat(Qt::PlainText);
    }
}

void UploadImagesViewController::setImages(const QVariantList &entries)
{
    QVariantList records;
    for (const QVariant &entry : entries) {
        if (entry.metaType().id() == QMetaType::QString && !QFileInfo(entry.toString()).isDir())
            records.append(QVariant::fromValue(GRVUploadImage::initWithImage(entry, titleOfPath(entry.toString()))));
        else if (entry.metaType().id() == QMetaType::QImage)
            records.append(QVariant::fromValue(GRVUploadImage::initWithImage(entry, untitled())));
        else
            records.append(entry);
    }
    removeAllImages();
    m_restoring = true;
    addImages(records);
    m_restoring = false;
}

void UploadImagesViewController::beginRestoringList()
{
    removeAllImages();
    m_restoringList = true; // (a start asked while the list's file was read still waits)
    m_restoredToCheck.clear();
}

void UploadImagesViewController::appendRestoredRecords(const Records &records)
{
    if (!m_restoringList || records.isEmpty())
        return;
    QVariantList entries;
    entries.reserve(records.size());
    for (const Record &record : records)
        entries.append(QVariant::fromValue(record));
    m_restoring = true;
    addImages(entries);
    m_restoring = false;
}

void UploadImagesViewController::endRestoringList(bool goOn)
{
    if (!std::exchange(m_restoringList, false))
        return;
    checkRestoredFiles(std::exchange(m_restoredToCheck, {}));
    tellChangedFiles();
    if (browserView() && browserView()->selectionIndexes().isEmpty() && !shownRecords().isEmpty())
        browserView()->setSelectionIndexes({shownRecords().size() - 1}, false);
    const bool upload = std::exchange(m_uploadAfterRestore, false) && goOn;
    // What came meanwhile follows the list's records; a start asked
    // meanwhile sends them all (not when the list is finished for a quit or
    // a save).
    if (!m_waitingEntries.isEmpty() && isTakingFiles() && !m_rawConverter && !m_addingError)
        takeWaitingEntries({});
    if (upload)
        startUpload();
}

void UploadImagesViewController::addImage(const QVariant &entry)
{
    Record record;
    if (entry.metaType().id() == QMetaType::QString) {
        const QString path = entry.toString();
        const uploadfiles::Kind kind = uploadfiles::kindOfFile(path);
        if (uploadfiles::isMovie(kind) && uploadfiles::isFileSizeTooBig(path, kind))
            return;
        record = GRVUploadImage::initWithImage(path, titleOfPath(path));
    } else if (entry.metaType().id() == QMetaType::QImage) {
        record = GRVUploadImage::initWithImage(entry, untitled());
    } else if (entry.metaType() == QMetaType::fromType<Record>()) {
        record = entry.value<Record>();
    }
    if (record)
        insertRecords({record});
}

void UploadImagesViewController::rawConverterControllerDidConvertFiles(RAWConverterWindowController *controller,
                                                                       const QVariantList &convertedFiles,
                                                                       const QStringList &tooBigFiles,
                                                                       const QStringList &unrecognizedFiles)
{
    QStringList tooBig = tooBigFiles;
    Records records;
    // A file converted while its source was queued meanwhile is not queued twice.
    QSet<QString> sources;
    for (const Record &record : std::as_const(m_records))
        if (record->isFilePath() && record->sourcePath() != record->filePath())
            sources.insert(identityOfFile(record->sourcePath()));
    for (const QVariant &item : convertedFiles) {
        const QVariantMap file = item.toMap();
        const QString path = file.value(QStringLiteral("path")).toString();
        const QString source = file.value(QStringLiteral("source")).toString();
        if (!source.isEmpty() && sources.contains(identityOfFile(source))) {
            if (isOwnFile(path))
                QFile::remove(path);
            continue;
        }
        if (uploadfiles::isFileSizeTooBig(path)) {
            tooBig.append(path);
            continue;
        }
        const Record record = GRVUploadImage::initWithImage(path, file.value(QStringLiteral("title")).toString());
        if (!source.isEmpty()) {
            record->setSourcePath(source);
            sources.insert(identityOfFile(source));
        }
        records.append(record);
    }
    insertRecords(records);
    // The converter goes once its call has returned.
    if (controller && m_rawConverter.get() == controller) {
        if (controller->window() && platform::ui::isSheet(controller->window()))
            platform::ui::endSheet(controller->window(), 0);
        RAWConverterWindowController *finished = m_rawConverter.release();
        finished->deleteLater();
    }
    if (!tooBig.isEmpty() || !unrecognizedFiles.isEmpty())
        showRefusedFiles(tooBig, unrecognizedFiles);
    else
        takeWaitingEntries({});
}

void UploadImagesViewController::fileAddingControllerEndedWithResolvedItemPaths(
    FileAddingErrorWindowController *controller, const QVariantList &items)
{
    if (controller && m_addingError.get() == controller) {
        if (controller->window() && platform::ui::isSheet(controller->window()))
            platform::ui::endSheet(controller->window(), 0);
        m_addingError.release()->deleteLater();
    }
    takeWaitingEntries(items);
}

// ---- The open panel ----

void UploadImagesViewController::open()
{
    if (m_openPanel)
        return;
    QFileDialog *panel = newPanel(view() ? view()->window() : nullptr);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilters(openPanelNameFilters());
    m_openPanel = panel;
    connect(panel, &QFileDialog::filesSelected, this, [this](const QStringList &files) {
        QVariantList paths;
        for (const QString &file : files)
            paths.append(file);
        platform::ui::performAfterDelay(this, kOpenPanelDelayMs, [this, paths] { addImages(paths); });
    });
    panel->open();
}

void UploadImagesViewController::addFolder()
{
    if (m_openPanel)
        return;
    QFileDialog *panel = newPanel(view() ? view()->window() : nullptr);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    m_openPanel = panel;
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        platform::ui::performAfterDelay(this, kOpenPanelDelayMs, [this, folder] { addImages({folder}); });
    });
    panel->open();
}

// ---- Drops ----

Qt::DropAction UploadImagesViewController::draggingEntered(platform::ui::ImageBrowserView *browser,
                                                           const QMimeData *pasteboard)
{
    return draggingUpdated(browser, pasteboard);
}

Qt::DropAction UploadImagesViewController::draggingUpdated(platform::ui::ImageBrowserView *, const QMimeData *pasteboard)
{
    const QStringList paths = draggedPaths(pasteboard);
    for (const QString &path : paths)
        if (GenerallyAccessible::fileIsPhotoOrVideoAtPath(path))
            return Qt::CopyAction;
    if (paths.isEmpty())
        return Qt::MoveAction; // the grid's own items
    return Qt::IgnoreAction;
}

bool UploadImagesViewController::performDragOperation(platform::ui::ImageBrowserView *, const QMimeData *pasteboard)
{
    if (!isTakingFiles())
        return false;
    const QStringList paths = draggedPaths(pasteboard);
    if (paths.isEmpty())
        return true; // a reordering, which the grid performs
    QVariantList entries;
    for (const QString &path : paths)
        entries.append(path);
    m_wasDropped = true;
    addImages(entries);
    m_wasDropped = false;
    return true;
}

qsizetype UploadImagesViewController::imageBrowserWriteItemsAtIndexesToPasteboard(platform::ui::ImageBrowserView *,
                                                                                  const QList<qsizetype> &indexes,
                                                                                  QMimeData *pasteboard)
{
    pasteboard->setUrls({});
    return indexes.size();
}

// ---- The screenshot ----

void UploadImagesViewController::setPortalBus(const QDBusConnection &bus)
{
    m_screenshotPortal = &ScreenshotPortal::forBus(bus);
}

bool UploadImagesViewController::canTakeScreenshot() const
{
    return (m_screenshotPortal ? *m_screenshotPortal : ScreenshotPortal::forBus()).isAvailable();
}

void UploadImagesViewController::takeScreenshot()
{
    if (!m_screenshotPortal)
        m_screenshotPortal = &ScreenshotPortal::forBus();
    if (!m_screenshotPortal->isAvailable()) {
        platform::ui::beep();
        return;
    }
    // The page may be gone when the answer comes.
    QPointer<UploadImagesViewController> self(this);
    m_screenshotPortal->take([self](const QImage &picture) {
        if (self && !picture.isNull())
            self->queueScreenshot(picture);
    });
}

void UploadImagesViewController::queueScreenshot(const QImage &picture)
{
    const QString path = newRawConvertPath(QStringLiteral("png"));
    const QByteArray data = PNGRepresentation(picture);
    QString why;
    if (path.isEmpty() || data.isEmpty()
        || !platform::files::writeAtomically(path, data, platform::files::kPrivateFileMode, &why)) {
        platform::log(QStringLiteral("Screenshot: not written: %1").arg(why));
        platform::ui::beep();
        return;
    }
    const Record record = GRVUploadImage::initWithImage(path, platform::localized("Screenshot"));
    record->setExifWasEdited(false);
    record->setContentType(2);
    addImage(QVariant::fromValue(record));
}

// ---- The image editor ----

void UploadImagesViewController::edit()
{
    if (m_editCtr || !browserView() || !view())
        return;
    const QList<qsizetype> selected = browserView()->selectionIndexes();
    const Records shown = shownRecords();
    if (selected.isEmpty() || selected.first() >= shown.size())
        return;
    const qsizetype first = selected.first();
    browserView()->setSelectionIndexes({first}, false);
    const Record record = shown.at(first);
    if (!ImageEditorViewController::canEdit(*record)) {
        platform::ui::beep();
        return;
    }
    m_editCtr = std::make_unique<ImageEditorViewController>(record, this, view(),
                                                            property("bottomBar").value<platform::ui::View *>());
    if (m_searchView)
        m_searchView->hide();
}

void UploadImagesViewController::imageBrowserCellWasDoubleClickedAtIndex(platform::ui::ImageBrowserView *, qsizetype)
{
    if (m_canEdit)
        edit();
}

void UploadImagesViewController::editorEnded(ImageEditorViewController *editor)
{
    if (!editor || m_editCtr.get() != editor)
        return;
    const QList<qsizetype> selection = browserView() ? browserView()->selectionIndexes() : QList<qsizetype>();
    // Its slide back ends before it goes.
    if (m_searchView)
        m_searchView->show();
    ImageEditorViewController *ended = m_editCtr.release();
    m_endedEditors.append(ended);
    QTimer::singleShot(ImageEditorViewController::kSlideMs, ended, [ended] { ended->deleteLater(); });
    if (browserView()) {
        browserView()->reloadData();
        browserView()->setFocus();
        browserView()->setSelectionIndexes(selection, false);
    }
}

void UploadImagesViewController::imageEditorViewControllerDidAccept(ImageEditorViewController *editor)
{
    editorEnded(editor);
    noteListChanged(); // the record's file is the edited copy now
}

void UploadImagesViewController::imageEditorViewControllerDidCancel(ImageEditorViewController *editor)
{
    editorEnded(editor);
}

UploadImagesViewController::~UploadImagesViewController()
{
    // The checks' late answers are dropped, and their workers joined first.
    m_checksAlive.reset();
    m_fileChecks.reset();
    for (const QPointer<ImageEditorViewController> &ended : std::as_const(m_endedEditors))
        delete ended.data();
}

} // namespace upload
