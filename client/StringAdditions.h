#pragma once
// Small text helpers used all over the client: character-class tests, counting
// a substring and replacing the characters of a set.
//
// Texts are QString, so lengths and positions are UTF-16 code units. A
// surrogate pair is tested against a character set as the one character it
// encodes; a lone surrogate is tested as its own code unit.
#include <QString>
#include <functional>

// A set of characters, given as a membership test on Unicode code points.
// An empty function is the empty set.
using GRVCharacterSet = std::function<bool(char32_t)>;

// Unicode punctuation (general categories Pc, Pd, Ps, Pe, Pi, Pf, Po).
GRVCharacterSet punctuationCharacterSet();
// White space on a line: space separators (Zs) and the tab. Line breaks are
// not white space here.
GRVCharacterSet whitespaceCharacterSet();
// Upper-case and title-case letters (Lu, Lt).
GRVCharacterSet uppercaseLetterCharacterSet();

// True when the text holds an upper-case letter.
bool containsUppercaseElements(const QString &text);
// True when the text holds a white-space character (see whitespaceCharacterSet).
bool containsWhitespaceElements(const QString &text);

// Number of non-overlapping occurrences of `string` in `text`, searching on
// after the end of each one. An empty `string` occurs 0 times.
qsizetype numberOfOccurrencesOfString(const QString &text, const QString &string,
                                      Qt::CaseSensitivity cs = Qt::CaseSensitive);

// The text with every character of the set replaced by `replacement`, in one
// pass. The replacement is inserted as it is and never searched again, so a
// replacement holding a member of the set is harmless.
QString stringByReplacingOccurrencesOfCharactersFromSet(const QString &text, const GRVCharacterSet &set,
                                                        const QString &replacement);
