/*
 * Draws a PDF's first page through a function looked up in a separately loaded module. One module
 * object serves drawing and both path calls, so a path set here affects later lookups.
 */
#include "upload/PDFPages.h"

#include "platform/foundation/ProgramModule.h"

namespace upload {

namespace {

platform::ProgramModule &pdfModule()
{
    static platform::ProgramModule module(QStringLiteral("glimmora-pdf.so"), "glimmora_pdf_first_page",
                                          QStringLiteral("PDF files cannot be converted"));
    return module;
}

} // namespace

QImage PDFFirstPage(const QString &path)
{
    using DrawFirstPage = void (*)(const QString &path, QImage *picture);
    // The cast must match the module's function exactly, as the compiler cannot check it.
    const auto draw = reinterpret_cast<DrawFirstPage>(pdfModule().entryPoint());
    if (!draw)
        return {};
    QImage picture;
    draw(path, &picture);
    return picture;
}

QString defaultPDFModulePath()
{
    return pdfModule().defaultPath();
}

void setPDFModulePath(const QString &modulePath)
{
    pdfModule().setPath(modulePath);
}

} // namespace upload
