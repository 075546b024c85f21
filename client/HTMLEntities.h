#pragma once
// Escaping text for HTML with character entity references, and turning named,
// decimal and hexadecimal references back into characters. The service's
// replies carry titles, names and descriptions with entities; the records
// decode them twice, so that doubly escaped text shows plain.
#include <QString>

// One row of an entity table: the escape sequence ("&amp;") and the UTF-16
// code unit it stands for.
struct HTMLEscapeMap {
    const char *escapeSequence;
    char16_t uchar;
};

// The special entity set of HTML 4.01 plus "&apos;", sorted by code unit.
extern const HTMLEscapeMap gUnicodeHTMLEscapeMap[33];
// All 252 character entity references of HTML 4.01 (Latin-1, symbols,
// special) plus "&apos;", sorted by code unit.
extern const HTMLEscapeMap gAsciiHTMLEscapeMap[253];

// Orders a code unit against a table row by the row's code unit: negative,
// zero or positive.
int EscapeMapCompare(char16_t uchar, const HTMLEscapeMap &row);

// Replaces every code unit found in `table` (`rows` rows, sorted by code unit)
// by its escape sequence. With `escapingUnicode`, every other code unit of 128
// or more becomes "&#<decimal>;"; each half of a surrogate pair counts as a
// unit of its own. Other units are kept. An empty text comes back unchanged.
QString gtm_stringByEscapingHTMLUsingTable(const QString &text, const HTMLEscapeMap *table, qsizetype rows,
                                           bool escapingUnicode);

// Escapes with gUnicodeHTMLEscapeMap; all other characters stay as they are.
QString gtm_stringByEscapingForHTML(const QString &text);
// Escapes with gAsciiHTMLEscapeMap and writes every other character of 128 or
// more as a decimal reference, so the result is plain ASCII.
QString gtm_stringByEscapingForAsciiHTML(const QString &text);

// Replaces named references of gAsciiHTMLEscapeMap (case matters) and decimal
// ("&#65;") and hexadecimal ("&#x41;") references of 1 to 65534 by their
// characters. A reference is an "&" followed, before the next "&", by a ";"
// that makes it 4 to 10 characters long; anything else is kept as it is.
// Decoded text is not decoded again: "&amp;lt;" becomes "&lt;".
QString gtm_stringByUnescapingFromHTML(const QString &text);
