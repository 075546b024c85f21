#pragma once
// Percent-encoding and the reading and writing of a request's parameters.
#include "oauthcore/OARequestParameter.h"

#include <QList>
#include <QString>
#include <optional>

class QUrl;

namespace platform::net {
struct HttpRequest;
}

// Percent-encodes the UTF-8 bytes of the text: only "A"-"Z", "a"-"z", "0"-"9",
// "-", ".", "_" and "~" stay as they are; every other byte becomes "%" and two
// upper-case hexadecimal digits.
QString URLEncodedString(const QString &string);

// Replaces every percent escape, decoded as UTF-8 ("+" stays "+"). Absent when
// an escape is malformed or its bytes are not valid UTF-8.
std::optional<QString> URLDecodedString(const QString &string);

// The URL text up to, not including, the first "?" (all of it when there is none).
QString URLStringWithoutQuery(const QString &url);

// The address as a request signature names it (RFC 5849, 3.4.1.2):
// scheme://host[:port]/path in lower-case scheme and host, without user,
// query or fragment, the port only when it is not the scheme's default, "/"
// for an empty path.
QString signatureBaseURLString(const QUrl &url);

// Writes the parameters as "name=value" pairs (encoded) joined with "&", in
// order. For "GET" and "DELETE" they replace the URL's query (an empty list
// leaves a trailing "?"); for any other method they become the body, with
// "Content-Length" and "Content-Type: application/x-www-form-urlencoded". Set the
// method first.
void setParameters(platform::net::HttpRequest &request, const QList<OARequestParameter> &parameters);

// Reads the parameters back, in text order, from the query ("GET", "DELETE") or
// the body (other methods), with escapes replaced. Absent when that text is
// empty, or when the body is not ASCII. A component without "=" is ignored; a
// component is split at its first "=" only; a name or value whose escapes don't
// decode is kept as written.
std::optional<QList<OARequestParameter>> parameters(const platform::net::HttpRequest &request);
