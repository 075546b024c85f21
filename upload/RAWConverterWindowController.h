#pragma once
// Converts the files the upload list cannot take as they are (camera RAW,
// Photoshop, pictures over the byte limit) into JPEGs in the "rawConverts"
// staging folder, one after the other on a worker, while a sheet with a
// progress bar and a cancel button covers the page's window. Each JPEG carries
// its source's EXIF, IPTC and XMP with orientation 1 (its pixels are upright).
// At the end the delegate gets, on the main thread, the JPEGs as {"path",
// "title"} dictionaries in the order given, the too-big paths (with sources
// no quality brings within the limit added) and the unsupported paths (with
// the sources that have no picture or could not be written added, after those
// passed in). A cancel takes effect before the next file. Created, started and
// destroyed on the main thread; destroying it does not wait for its worker,
// which stops before its next file and deletes the JPEGs no one will take.
#include "platform/foundation/Workers.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <mutex>

namespace platform::ui {
class Interface;
} // namespace platform::ui

namespace upload {

class RAWConverterWindowController;

class RAWConverterDelegate {
public:
    virtual ~RAWConverterDelegate() = default;
    // The delegate ends the sheet (endSheet) and deletes the converter, or
    // leaves both to the converter's owner.
    virtual void rawConverterControllerDidConvertFiles(RAWConverterWindowController *controller,
                                                       const QVariantList &convertedFiles,
                                                       const QStringList &tooBigFiles,
                                                       const QStringList &unrecognizedFiles) = 0;
};

class RAWConverterWindowController : public QObject, public platform::ui::InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER m_window)
    Q_PROPERTY(QProgressBar *progInd MEMBER m_progInd)
public:
    RAWConverterWindowController(const QStringList &rawFiles, RAWConverterDelegate *delegate, QWidget *mainWindow,
                                 const QStringList &tooBigFiles, const QStringList &unrecognizedFiles);
    ~RAWConverterWindowController() override;

    // Shows the sheet on the main window (when there is one) and starts the worker.
    void startConversion();

    platform::ui::Window *window() const { return m_window; }
    QProgressBar *progressBar() const { return m_progInd; }
    QStringList filesToConvert() const { return m_toBeConverted; }

public Q_SLOTS:
    // The cancel button: disabled, and no file after the one under way starts.
    void cancel(QObject *sender = nullptr);

private:
    struct Shared {
        std::mutex lock;
        bool didCancel = false;
        bool ownerGone = false; // the results go nowhere
        qsizetype convertCounter = 0;
        QVariantList finalFiles; // written and not yet handed over
    };

    void updateProgBar();
    void returnFinishedFiles(const QStringList &tooBig, const QStringList &unrecognized);

    QStringList m_toBeConverted;
    RAWConverterDelegate *m_delegate;
    QPointer<QWidget> m_mainWin;
    QStringList m_tooBigFiles;
    QStringList m_unrecognizedFiles;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // the workers' calls to this
    std::unique_ptr<platform::ui::Interface> m_interface;
    QPointer<platform::ui::Window> m_window;
    QPointer<QProgressBar> m_progInd;
    bool m_started = false;
    std::unique_ptr<platform::WorkerGroup> m_workers = std::make_unique<platform::WorkerGroup>();
};

} // namespace upload
