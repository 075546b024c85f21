#pragma once
// A PDF's first page as a picture, drawn by the module "lib/glimmora-pdf.so"
// of the tree that holds the program ("<tree>/bin/<program>"), which holds Qt
// PDF: it is loaded when the first PDF is converted, not at start. Any thread.
#include <QImage>
#include <QString>

namespace upload {

// The first page at its size in points, on white; null when the file has no
// page that can be drawn, or when the module cannot be loaded (said once in
// the log for each module file tried).
QImage PDFFirstPage(const QString &path);

// "<program's folder>/../lib/glimmora-pdf.so".
QString defaultPDFModulePath();
// Where the module is looked for from the next PDF on (the tests: the module
// as built); empty for the default.
void setPDFModulePath(const QString &modulePath);

} // namespace upload
