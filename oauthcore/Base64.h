#pragma once
// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/") and
// "=" padding, in two independent forms:
//  - buffer functions with caller-supplied output buffers; the encoder breaks
//    lines after every 72 characters with CR LF;
//  - functions on QByteArray / QString without line breaks.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <stdexcept>

// Size of the encoded text for n input bytes, line breaks included: q = 4 * ceil(n / 3)
// characters plus CR LF after every complete line of 72. Saturates at SIZE_MAX
// for inputs whose encoded size does not fit in a size_t.
size_t EstimateBas64EncodedDataSize(size_t inDataSize);
// 3 * ceil(n / 4): an upper bound for the bytes decoded from n characters.
size_t EstimateBas64DecodedDataSize(size_t inDataSize);

// Encodes inInputDataSize bytes into outOutputData. *ioOutputDataSize holds the
// buffer's capacity on entry. When that is smaller than
// EstimateBas64EncodedDataSize(inInputDataSize) nothing is written and false is
// returned; otherwise exactly that many bytes are written (no NUL terminator),
// *ioOutputDataSize is set to it and true is returned.
bool Base64EncodeData(const void *inInputData, size_t inInputDataSize, char *outOutputData, size_t *ioOutputDataSize);

// Decodes inInputDataSize characters into ioOutputData. The whole buffer
// (*ioOutputDataSize bytes on entry) is first filled with '.'. When its capacity
// is smaller than EstimateBas64DecodedDataSize(inInputDataSize) false is returned.
// Otherwise decoding stops at the first "="; every byte outside the alphabet
// (white space, NUL, bytes of 128 and above, anything else) is skipped; an
// unpadded final group yields the whole bytes it holds. *ioOutputDataSize is set
// to the number of bytes written and true is returned.
bool Base64DecodeData(const void *inInputData, size_t inInputDataSize, void *ioOutputData, size_t *ioOutputDataSize);

// Thrown by dataFromBase64String when a group of four characters is cut short.
class Base64Error : public std::runtime_error {
public:
    Base64Error();
    static const char *name() { return "Base64Error"; }
};

// The encoded bytes as one line of ASCII text.
QString base64EncodedString(const QByteArray &data);

// Decodes Base64 text. Characters outside the alphabet and "=" are skipped; the
// first group holding "=" ends the data and what follows it is ignored.
// Throws std::invalid_argument when the text is not ASCII and Base64Error when
// the last group is incomplete (e.g. "QQ" or "QQ=").
QByteArray dataFromBase64String(const QString &string);
