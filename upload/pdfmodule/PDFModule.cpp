// The drawing of a PDF's page as a module of its own, which the program loads
// when the first PDF is converted (upload/PDFPages.h): only this module links
// Qt PDF, which the program's start would otherwise load for nothing.
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QString>

// The file's first page at its size in points, on white (a PDF's background
// is transparent where nothing is drawn); `*picture` is left null when the
// file has no page that can be drawn.
extern "C" Q_DECL_EXPORT void glimmora_pdf_first_page(const QString &path, QImage *picture)
{
    *picture = QImage();
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return;
    const QSize size = document.pagePointSize(0).toSize();
    if (size.isEmpty())
        return;
    const QImage page = document.render(0, size);
    if (page.isNull())
        return;
    QImage flat(page.size(), QImage::Format_RGB32);
    if (flat.isNull())
        return;
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, page);
    }
    *picture = flat;
}
