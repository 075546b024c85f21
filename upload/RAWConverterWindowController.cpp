/*
 * Turns a list of files into JPEGs on a worker and reports the outcome to a delegate on the main
 * thread. The constructor loads the window, startConversion shows it as a sheet and starts the
 * loop, and the loop posts updateProgBar for each file it begins and returnFinishedFiles once
 * after the last. Both threads meet in one Shared block under its mutex: the cancel flags, the
 * counter and the list of JPEGs written. The worker holds that block by shared pointer, so it
 * stays valid after the controller is gone.
 */
#include "upload/RAWConverterWindowController.h"

#include "platform/foundation/RegularFile.h"

#include "client/metadata/Metadata.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Sheets.h"
#include "upload/ConversionImages.h"
#include "upload/UploadClasses.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace upload {

RAWConverterWindowController::RAWConverterWindowController(const QStringList &rawFiles,
                                                           RAWConverterDelegate *delegate, QWidget *mainWindow,
                                                           const QStringList &tooBigFiles,
                                                           const QStringList &unrecognizedFiles)
    : m_toBeConverted(rawFiles)
    , m_delegate(delegate)
    , m_mainWin(mainWindow)
    , m_tooBigFiles(tooBigFiles)
    , m_unrecognizedFiles(unrecognizedFiles)
{
    registerUploadClasses();
    QString error;
    m_interface = platform::ui::loadNamedInterface(QStringLiteral("convertingRAWWindow"), this, &error);
    if (!m_interface)
        platform::log(QStringLiteral("convertingRAWWindow: %1").arg(error));
    // Null when the interface did not load; the conversion then still runs, without a sheet or a
    // bar.
    if (m_progInd) {
        m_progInd->setRange(0, int(m_toBeConverted.size()));
        m_progInd->setValue(0);
    }
}

RAWConverterWindowController::~RAWConverterWindowController()
{
    m_alive.reset(); // the worker's calls still queued are dropped
    QVariantList unclaimed;
    {
        // Setting ownerGone and taking the list under one lock gives each JPEG a single side to
        // delete it: those already listed go here, one finished later is removed by the worker
        // when it sees the flag.
        std::lock_guard lock(m_shared->lock);
        m_shared->didCancel = true;
        m_shared->ownerGone = true;
        unclaimed.swap(m_shared->finalFiles);
    }
    for (const QVariant &file : std::as_const(unclaimed))
        QFile::remove(file.toMap().value(QStringLiteral("path")).toString());
    // The file under way may take seconds: the worker ends on its own.
    m_workers->cancel();
    releaseWhenIdle(std::move(m_workers));
    if (m_window && platform::ui::isSheet(m_window))
        platform::ui::endSheet(m_window, 0);
    delete m_window.data();
}

void RAWConverterWindowController::startConversion()
{
    if (m_started)
        return;
    m_started = true;
    if (m_window && m_mainWin)
        platform::ui::beginSheet(m_window, m_mainWin->window(), nullptr);
    // The worker gets its own copies of the lists and of the shared pointers. It passes `this` on
    // to the main thread and never uses it itself, since the controller may be deleted meanwhile.
    const QStringList files = m_toBeConverted;
    QStringList tooBig = m_tooBigFiles;
    QStringList unrecognized = m_unrecognizedFiles;
    const std::shared_ptr<Shared> shared = m_shared;
    const platform::CancelFlag stopping = m_workers->cancelFlag();
    const std::weak_ptr<const void> alive = m_alive;
    m_workers->start([=, this]() mutable {
        // Calls for the main thread, dropped once the controller is gone.
        const auto toMain = [this, alive](std::function<void(RAWConverterWindowController *)> fn) {
            platform::runOnMain(alive, [this, fn] { fn(this); });
        };
        // Made (and checked) once for all files; every write below fails without it.
        const bool haveFolder = !stagingFolder(QStringLiteral("rawConverts")).isEmpty();
        for (const QString &path : files) {
            {
                // Leaving the loop still reaches the final post below. With five files and a
                // cancel during the second, the second is finished, the delegate gets what the
                // first two gave, and the other three appear in none of its lists.
                std::lock_guard lock(shared->lock);
                if (shared->didCancel || stopping->load())
                    break;
                ++shared->convertCounter;
            }
            toMain([](RAWConverterWindowController *c) { c->updateProgBar(); });
            platform::files::UniqueFd opened;
            QImage image = decodePictureForConversion(path, &opened);
            if (image.isNull()) {
                unrecognized.append(path);
                continue;
            }
            const QSize size = image.size();
            bool fits = false;
            QByteArray data = JPEGWithinLimit(image, 0.95, &fits);
            image = QImage();
            if (!fits) {
                tooBig.append(path);
                continue;
            }
            // The properties of the file that was decoded, not of whatever
            // its name leads to by now.
            data = metadata::withMetadataOfFile(data, platform::files::nameOfOpenedFile(opened.get()), size);
            opened = {};
            const QString output = haveFolder ? newRawConvertPath(QStringLiteral("jpg")) : QString();
            QString why;
            if (output.isEmpty()
                || !platform::files::writeAtomically(output, data, platform::files::kPrivateFileMode, &why)) {
                platform::log(QStringLiteral("Upload: the conversion of %1 could not be written: %2")
                                  .arg(path, output.isEmpty() ? QStringLiteral("no staging folder") : why));
                unrecognized.append(path);
                continue;
            }
            // Taken only after the file is written, so the main thread never waits for the disk.
            // The test and the append share the lock, or a JPEG could be listed after the
            // destructor had emptied the list. didCancel is not looked at: a file under way at a
            // cancel is kept.
            std::lock_guard lock(shared->lock);
            if (shared->ownerGone) {
                QFile::remove(output);
                break;
            }
            shared->finalFiles.append(QVariantMap{{QStringLiteral("path"), output},
                                                  {QStringLiteral("title"), QFileInfo(path).completeBaseName()},
                                                  {QStringLiteral("source"), path}});
        }
        toMain([tooBig, unrecognized](RAWConverterWindowController *c) {
            c->returnFinishedFiles(tooBig, unrecognized);
        });
    });
}

void RAWConverterWindowController::cancel(QObject *sender)
{
    if (auto *button = qobject_cast<QAbstractButton *>(sender))
        button->setEnabled(false);
    else if (auto *own = m_window ? m_window->findChild<QAbstractButton *>(QStringLiteral("cancelButton")) : nullptr)
        own->setEnabled(false);
    std::lock_guard lock(m_shared->lock);
    m_shared->didCancel = true;
}

void RAWConverterWindowController::updateProgBar()
{
    if (!m_progInd)
        return;
    // The counter is read now, not when the call was posted, so calls that queued up all show the
    // newest number. It counts files begun: of three files, the first two set the bar to 1 and 2,
    // and the third turns it into a busy indicator.
    qsizetype counter;
    {
        std::lock_guard lock(m_shared->lock);
        counter = m_shared->convertCounter;
    }
    if (counter != m_toBeConverted.size()) {
        m_progInd->setValue(int(counter));
    } else {
        m_progInd->setRange(0, 0); // the last file is under way
    }
}

void RAWConverterWindowController::returnFinishedFiles(const QStringList &tooBig, const QStringList &unrecognized)
{
    QVariantList finished;
    {
        std::lock_guard lock(m_shared->lock);
        // The swap empties the shared list, so the destructor no longer deletes these files: they
        // are the delegate's from here.
        finished.swap(m_shared->finalFiles);
    }
    m_tooBigFiles = tooBig;
    m_unrecognizedFiles = unrecognized;
    // Last, and outside the lock, because the delegate may delete this controller during the call.
    if (m_delegate)
        m_delegate->rawConverterControllerDidConvertFiles(this, finished, tooBig, unrecognized);
}

} // namespace upload
