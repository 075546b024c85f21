#pragma once
// The refused-files sheet: one row per file the upload list would not take
// (too big first, then of a type it does not take), each with a preview
// carrying a caution or stop badge, its name and why it was refused; a still
// picture or PDF offers "Convert to JPEG", which writes a JPEG within the byte
// limit into "rawConverts" on a worker; a picture that does not read says so
// once its preview has been tried, and offers nothing. Closing hands the delegate the
// converted files as {"path", "title"} dictionaries; closing while a row
// converts beeps and shows a warning for 2.5 s instead. The note that
// converted pictures are added on closing shows only while a row offers a
// conversion or has been converted.
//
// Rows live in a list model whose changes are made on the main thread only:
// the workers (previews, conversions) hand their results to it.
#include "platform/foundation/LoadingQueue.h"
#include "platform/foundation/Workers.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TextViews.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

namespace platform::media {
class MovieFrameReader;
}

class QLabel;
class QVBoxLayout;

namespace platform::ui {
class Interface;
} // namespace platform::ui

namespace upload {

class FileAddingErrorWindowController;

class FileAddingErrorDelegate {
public:
    virtual ~FileAddingErrorDelegate() = default;
    // The delegate ends the sheet and deletes the controller, then queues the
    // items when there are any.
    virtual void fileAddingControllerEndedWithResolvedItemPaths(FileAddingErrorWindowController *controller,
                                                                const QVariantList &items) = 0;
};

// One refused file. Changed on the main thread only.
class FailedFile {
public:
    // `errorKey` is why the intake refused it; a file that is not there, is
    // a folder or cannot be read says so instead, whatever the intake said.
    FailedFile(const QString &path, const QString &errorKey, bool refusedForSize);

    QString filePath() const { return m_filePath; }
    QString title() const; // the file name without its extension
    QString errorKey() const { return m_errorKey; } // the key of errorString's text
    QString errorString() const;
    QString newPath() const { return m_newPath; }
    QString buttonTitle() const;
    bool isImage() const { return m_isImage; }
    bool isVideo() const { return m_isVideo; }
    bool isEditable() const { return m_isEditable; }
    bool isConvertable() const { return m_isConvertable; }
    bool isConverting() const { return m_isConverting; }
    bool isButtonHidden() const;
    bool progIsHidden() const { return m_progIsHidden; }
    bool progIsIndeterminate() const { return m_progIsIndeterminate; }
    bool refusedForSize() const { return m_refusedForSize; }
    // Whether the file is there to be shown in its folder.
    bool canReveal() const { return m_canReveal; }
    QImage previewImage() const { return m_previewImage; }
    QImage successImage() const { return m_successImage; }

private:
    friend class FileAddingErrorWindowController;
    QString m_filePath;
    QString m_errorKey;
    QString m_newPath;
    QString m_buttonKey;
    QImage m_previewImage;
    QImage m_successImage;
    bool m_isImage = false;
    bool m_isVideo = false;
    bool m_isEditable = false;
    bool m_isConvertable = false;
    bool m_isConverting = false;
    bool m_canInit = false;
    bool m_progIsHidden = true;
    bool m_progIsIndeterminate = true;
    bool m_refusedForSize = false;
    bool m_canReveal = true;
    bool m_judged = false; // the reason is the intake's, not to be judged again
};

class FailedFilesModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const FailedFile &row(int index) const { return m_rows.at(size_t(index)); }
    int count() const { return int(m_rows.size()); }
    void setRows(std::vector<FailedFile> rows);
    // Changes row `index` and announces it (main thread).
    void change(int index, const std::function<void(FailedFile &)> &edit);

private:
    std::vector<FailedFile> m_rows;
};

class FileAddingErrorWindowController : public QObject, public platform::ui::InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER m_window)
    Q_PROPERTY(platform::ui::ScrollView *scrV MEMBER m_scrV)
    Q_PROPERTY(QWidget *warningField MEMBER m_warningField)
    Q_PROPERTY(platform::ui::ImageView *appImageView MEMBER m_appImageView)
    Q_PROPERTY(QWidget *conversionNote MEMBER m_conversionNote)
public:
    static constexpr int kPreviewSide = 74;

    // `reasons` holds, by path, the text key of a refusal the intake judged
    // (a damaged picture); the other unsupported files are judged here.
    FileAddingErrorWindowController(const QStringList &tooBigFiles, const QStringList &unsupportedFiles,
                                    FileAddingErrorDelegate *delegate, const QHash<QString, QString> &reasons = {});
    ~FileAddingErrorWindowController() override;

    bool beginSheetOn(QWidget *window);
    platform::ui::Window *window() const { return m_window; }
    FailedFilesModel *rows() const { return m_model; }
    QWidget *warningField() const { return m_warningField; }
    QWidget *conversionNote() const { return m_conversionNote; }
    QImage appBadge() const;
    QWidget *rowWidget(int index) const;

    // The row's main button; its reveal button.
    void convertToJPEG(int row);
    void revealInFinder(int row);
    bool failedFileMayConvert() const;

public Q_SLOTS:
    void done(QObject *sender = nullptr);

private:
    void previewsMade(int row, const QImage &thumbnail);
    // The row's picture does not read (a damaged file).
    void pictureUnreadable(int row);
    void conversionEnded(int row, const QString &newPath);
    void rebuildRows();
    void updateRow(int row);
    void showConversionNote();

    FileAddingErrorDelegate *m_delegate;
    QStringList m_tooBigFiles;
    QStringList m_unsupportedFiles;
    QHash<QString, QString> m_reasons;
    std::unique_ptr<platform::ui::Interface> m_interface;
    QPointer<platform::ui::Window> m_window;
    QPointer<platform::ui::ScrollView> m_scrV;
    QPointer<QWidget> m_warningField;
    QPointer<platform::ui::ImageView> m_appImageView;
    QPointer<QWidget> m_conversionNote;
    FailedFilesModel *m_model;
    QList<QPointer<QWidget>> m_rowWidgets;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The previews' reads, as many at once as the machine has cores; a queue
    // of ours, whose hand-over to its threads ThreadSanitizer sees (it cannot
    // see the locks inside Qt's thread pool).
    platform::LoadingQueue m_previewQueue{QThread::idealThreadCount()};
    QPointer<platform::media::MovieFrameReader> m_frames; // movies' previews, read on first need
    platform::WorkerGroup m_workers;
};

} // namespace upload
