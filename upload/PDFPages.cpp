#include "upload/PDFPages.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QLibrary>
#include <mutex>

namespace upload {

namespace {

using DrawFirstPage = void (*)(const QString &path, QImage *picture);

// The module in use: the file it is looked for at, and its entry point once
// loaded. A loaded module stays loaded until the process ends (a worker may
// still be drawing with it).
struct PDFModule {
    std::mutex lock;
    QString path;
    DrawFirstPage draw = nullptr;
    bool failed = false;
};

PDFModule &module()
{
    static PDFModule m;
    return m;
}

DrawFirstPage loadedEntryPoint()
{
    PDFModule &m = module();
    const std::lock_guard<std::mutex> held(m.lock);
    if (m.draw || m.failed)
        return m.draw;
    if (m.path.isEmpty()) // the program's folder is known once the application exists
        m.path = defaultPDFModulePath();
    QLibrary library(m.path);
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    m.draw = reinterpret_cast<DrawFirstPage>(library.resolve("glimmora_pdf_first_page"));
    if (!m.draw) {
        m.failed = true;
        platform::log(QStringLiteral("PDF files cannot be converted: the module %1 could not be loaded: %2")
                          .arg(m.path, library.errorString()));
    }
    return m.draw;
}

} // namespace

QImage PDFFirstPage(const QString &path)
{
    const DrawFirstPage draw = loadedEntryPoint();
    if (!draw)
        return {};
    QImage picture;
    draw(path, &picture);
    return picture;
}

QString defaultPDFModulePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/glimmora-pdf.so");
}

void setPDFModulePath(const QString &modulePath)
{
    PDFModule &m = module();
    const std::lock_guard<std::mutex> held(m.lock);
    const QString wanted = modulePath.isEmpty() ? defaultPDFModulePath() : modulePath;
    if (wanted == m.path)
        return;
    m.path = wanted;
    m.draw = nullptr;
    m.failed = false;
}

} // namespace upload
