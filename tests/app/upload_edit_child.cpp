// A child for the kill test of the upload list: the program's own start, then
// the user's edits on the upload page by key events.
//
//   upload_edit_child edit <done> <file>    the file (given on the command
//       line, as to the program) queued and its list on disk, types a title
//       and a description (each left by Tab), ticks Family with the space bar
//       and steps the taken date down from "No date taken". Then it writes
//       the taken date it reached (ISO) to <done> and waits, never going
//       back to the event loop, for the kill.
//   upload_edit_child quit <done> <file>    the file queued with a licence
//       and uploaded; once the service has confirmed its photo and the
//       steps after the upload are on their way, it writes <done>, quits and
//       answers "Quit Anyway": the program ends as a quit ends it.
//   upload_edit_child report <out>          the upload list shown: writes
//       what its first record holds to <out> (a property list) and ends.
#include "app/Application.h"
#include "app/GRVOutlineView.h"
#include "app/MainController.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Termination.h"
#include "platform/ui/TextViews.h"
#include "upload/UploadImagesViewController.h"
#include "upload/UploadRun.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <unistd.h>

namespace {

upload::UploadImagesViewController *pageOf(MainController &controller)
{
    return qobject_cast<upload::UploadImagesViewController *>(controller.currentBrowserViewController());
}

// The list's file holds the queued file: what is edited is on disk unedited.
bool listHolds(const QString &file)
{
    const QString list = MainController::stateFilePath(QStringLiteral("Upload"),
                                                       platform::localized(MainController::Upload));
    QFile listFile(list);
    return listFile.open(QIODevice::ReadOnly) && listFile.readAll().contains(QFile::encodeName(file));
}

template <typename T>
T *editor(upload::UploadImagesViewController *page, const char *name)
{
    return page->property(name).value<T *>();
}

// Each edit as the user makes it: the keys go to the focused editor, and
// every event ends before the next; none returns to the loop.
[[noreturn]] void editAndWait(MainController &controller, const QString &done)
{
    upload::UploadImagesViewController *page = pageOf(controller);
    auto *title = editor<platform::ui::TextField>(page, "titleField");
    auto *description = editor<platform::ui::TextView>(page, "textView");
    auto *family = editor<platform::ui::Checkbox>(page, "familyBox");
    auto *taken = editor<platform::ui::DatePicker>(page, "dateTakenPicker");
    if (!title || !description || !family || !taken)
        std::_Exit(3);
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Harbour at dawn"));
    QTest::keyClick(title, Qt::Key_Tab);
    description->setFocus();
    QTest::keyClicks(description, QStringLiteral("Boats leaving"));
    QTest::keyClick(description, Qt::Key_Tab);
    family->setFocus();
    QTest::keyClick(family, Qt::Key_Space);
    taken->setFocus();
    QTest::keyClick(taken, Qt::Key_Down);
    const QByteArray reached = taken->dateValue().date().toString(Qt::ISODate).toUtf8();
    if (!platform::files::writeAtomically(done, reached))
        std::_Exit(4);
    for (;;)
        ::pause();
}

void report(MainController &controller, const QString &out)
{
    const std::shared_ptr<GRVUploadImage> record = pageOf(controller)->allImages().front();
    QVariantMap fields{
        {QStringLiteral("title"), record->title()},
        {QStringLiteral("description"), record->ourDescription()},
        {QStringLiteral("family"), record->isFamily()},
        // The taken date the photo will have (none: an invalid date).
        {QStringLiteral("taken"), record->takenDateAsUploaded().date().toString(Qt::ISODate)},
        {QStringLiteral("confirmed"), record->isConfirmedUploaded()},
        {QStringLiteral("afterUpload"), !pageOf(controller)->canEdit()},
    };
    std::_Exit(platform::plist::writeFile(out, fields, 0644) ? 0 : 5);
}

// One step of the upload and quit, each time the poll finds the page ready.
void uploadAndQuit(upload::UploadImagesViewController *page, const QString &done)
{
    const std::shared_ptr<GRVUploadImage> record = page->allImages().front();
    if (!page->isUploadRunActive() && !record->wasUploaded()) {
        record->setLicense(QStringLiteral("2")); // a step after the upload
        page->startUpload();
        return;
    }
    if (!record->isConfirmedUploaded() || !page->isUploadRunActive() || QFileInfo::exists(done))
        return;
    if (!platform::files::writeAtomically(done, "confirmed"))
        std::_Exit(4);
    // The quit asks first while the run is on its way; its Quit Anyway.
    platform::ui::Termination::shared().terminate();
    auto *answer = new QTimer(page);
    QObject::connect(answer, &QTimer::timeout, page, [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget);
                box && box->isVisible() && box->objectName() == QLatin1String("quitDuringUploadAlert"))
                box->buttons().at(1)->click();
    });
    answer->start(50);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3
        || (std::strcmp(argv[1], "edit") != 0 && std::strcmp(argv[1], "report") != 0 && std::strcmp(argv[1], "quit") != 0))
        return 2;
    const bool quitting = std::strcmp(argv[1], "quit") == 0;
    const bool editing = std::strcmp(argv[1], "edit") == 0 || quitting;
    if (editing && argc != 4)
        return 2;
    // The run's waits as the tests make them: the ticket check 0.3 s after the last file.
    upload::UploadRun::setTicketTiming(300, 50, 5000);
    GRVflickr::setTicketCheckPolicy(5, 30);
    const QString target = QString::fromLocal8Bit(argv[2]);
    const QString file = editing ? QString::fromLocal8Bit(argv[3]) : QString();
    // The program sees only the file, as when it is opened with it.
    int programArgc = editing ? 2 : 1;
    char *programArgv[] = {argv[0], editing ? argv[3] : nullptr, nullptr};
    app::StartHooks hooks;
    hooks.beforeLoop = [&](MainController &controller) {
        auto *poll = new QTimer(&controller);
        QObject::connect(poll, &QTimer::timeout, &controller, [&controller, editing, quitting, target, file] {
            if (controller.setOldSelection() != 5)
                return; // the start's restore first
            // Its revived selection may come later: the upload row again.
            const qsizetype uploadRow = controller.rowOfKey(MainController::Upload);
            if (controller.tableView()->selectedRow() != uploadRow) {
                controller.tableView()->selectRowIndexes({uploadRow}, false);
                return;
            }
            upload::UploadImagesViewController *page = pageOf(controller);
            if (!page)
                return;
            if (page->allImages().size() != 1 || (editing && !listHolds(file)))
                return;
            if (!editing)
                report(controller, target);
            if (quitting) {
                uploadAndQuit(page, target);
                return;
            }
            QWidget *window = controller.mainWindow();
            if (QApplication::activeWindow() != window) {
                QApplication::setActiveWindow(window);
                return;
            }
            page->browserView()->setSelectionIndexes({0}, false);
            editAndWait(controller, target);
        });
        poll->start(50);
    };
    return app::glimmoraMain(programArgc, programArgv, hooks);
}
