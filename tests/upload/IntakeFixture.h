/*
 * Puts a new upload page in its own window for each test, writes small files to feed it and turns
 * its state into plain lists that are easy to compare. SetUp() must have run before the lists are
 * read, as they go through the page. Where an optional helper of the page is absent, its list is
 * empty.
 */
#pragma once
// The upload page shown in a window with the recording owner, for the
// intake's tests, and the files they add.
#include "tests/browser/BrowserTestSupport.h"
#include "tests/upload/UploadFixture.h"
#include "tests/upload/UploadTestSupport.h"
#include "upload/UploadImagesViewController.h"

#include <QFileInfo>
#include <QImage>

namespace uploadtest {

class IntakeFixture : public ScratchFixture {
public:
    void SetUp() override
    {
        ScratchFixture::SetUp();
        page = std::make_unique<upload::UploadImagesViewController>();
        // The page gets pointers to the two recorders, which are members and so outlive it.
        window = browsertest::showInWindow(*page, &delegate, &handOver);
        ASSERT_TRUE(window);
    }
    void TearDown() override
    {
        page.reset(); // before the window that holds its view
        window.reset();
        ScratchFixture::TearDown();
    }

    // Writes a picture of one colour and returns its full path. The name may contain folders,
    // which are made first; its ending decides the file format.
    QString picture(const QString &name, QSize size = QSize(40, 30), QColor colour = Qt::darkCyan) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        EXPECT_TRUE(image.save(file));
        return file;
    }
    // A file that is no picture whatever its name says, for tests of refusal. Folders are not made
    // here.
    QString text(const QString &name) const
    {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("just words\n");
        return file;
    }
    QStringList titles() const
    {
        QStringList out;
        for (const auto &record : page->allImages())
            out.append(record->title());
        return out;
    }
    QStringList queuedPaths() const
    {
        QStringList out;
        for (const auto &record : page->allImages())
            out.append(record->filePath());
        return out;
    }
    // The refused-files sheet's rows: the file's name and the key of its text.
    QStringList refusedRows() const
    {
        // Stays empty while no sheet is up, so "nothing refused" and "no sheet" read the same.
        QStringList out;
        if (auto *sheet = page->addingErrorController())
            for (int i = 0; i < sheet->rows()->count(); ++i)
                out.append(QFileInfo(sheet->rows()->row(i).filePath()).fileName() + QLatin1Char(' ')
                           + sheet->rows()->row(i).errorKey());
        return out;
    }
    QStringList converting() const
    {
        // File names without folders, in the converter's own order.
        QStringList out;
        if (auto *converter = page->rawConverter())
            for (const QString &file : converter->filesToConvert())
                out.append(QFileInfo(file).fileName());
        return out;
    }
    QList<qsizetype> selection() const { return page->browserView()->selectionIndexes(); }

    RecordingOwner delegate;
    RecordingHandOver handOver;
    std::unique_ptr<upload::UploadImagesViewController> page;
    std::unique_ptr<QWidget> window;
};

} // namespace uploadtest
