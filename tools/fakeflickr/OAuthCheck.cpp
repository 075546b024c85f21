/*
 * Parses OAuth 1.0 request data and checks signatures by computing the expected one again.
 * verifySignature() is where the pieces meet: the method, address and parameters become one base
 * string, the two secrets become the key, and the result is compared with the signature received.
 * The functions share no state and work only on their arguments, so what the caller passes in
 * decides the outcome.
 */
#include "tools/fakeflickr/OAuthCheck.h"

#include "tools/fakeflickr/FakeFlickr.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <algorithm>
#include <cctype>

namespace fakeflickr {
namespace {

// Returns -1 for anything but a hex digit, which percentDecode() uses to spot malformed escapes.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    // The cast is needed because isspace() is undefined for negative values, which bytes above 127
    // are where char is signed.
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

} // namespace

// Works on bytes, so "é" in UTF-8 becomes "%C3%A9", and a space becomes "%20", never "+". The hex
// digits must stay upper case: the result is signed, and another spelling would give another
// signature.
std::string percentEncode(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string percentDecode(const std::string &text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Needs two more characters after the percent sign. "%41" gives 4 * 16 + 1 = 65, the
        // letter A, while a cut-off "%4" or a malformed "%zz" stays in the text as it is.
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
            out += c;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

ParamList parseFormEncoded(const std::string &text)
{
    ParamList out;
    size_t start = 0;
    // Ends once start is one past the size. A start equal to the size, as after a trailing "&",
    // gives an empty part, which is skipped.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        if (!part.empty()) {
            // Splitting comes before decoding, so an encoded "&" or "=" stays part of its name or
            // value. Only the first "=" separates: "a=b=c" gives "a" and "b=c".
            const size_t eq = part.find('=');
            if (eq == std::string::npos)
                out.emplace_back(percentDecode(part, true), std::string());
            else
                out.emplace_back(percentDecode(part.substr(0, eq), true), percentDecode(part.substr(eq + 1), true));
        }
        start = end + 1;
    }
    return out;
}

std::map<std::string, std::string> parseOAuthHeader(const std::string &header)
{
    std::map<std::string, std::string> fields;
    const std::string h = trim(header);
    if (h.size() < 5 || lower(h.substr(0, 5)) != "oauth")
        return fields;
    // The scheme word must end here, so "OAuthX" is refused; a bare "OAuth" passes and gives no
    // fields.
    if (h.size() > 5 && !std::isspace(static_cast<unsigned char>(h[5])))
        return fields;
    size_t i = 5;
    while (i < h.size()) {
        while (i < h.size() && (std::isspace(static_cast<unsigned char>(h[i])) || h[i] == ','))
            ++i;
        if (i >= h.size())
            break;
        const size_t eq = h.find('=', i);
        if (eq == std::string::npos)
            break;
        const std::string name = trim(h.substr(i, eq - i));
        i = eq + 1;
        while (i < h.size() && std::isspace(static_cast<unsigned char>(h[i])))
            ++i;
        std::string value;
        if (i < h.size() && h[i] == '"') {
            // A value whose closing quote is missing runs to the end of the header. The position
            // then lies past the end, which stops the loop.
            const size_t close = h.find('"', i + 1);
            const size_t stop = close == std::string::npos ? h.size() : close;
            value = h.substr(i + 1, stop - i - 1);
            i = stop + 1;
        } else {
            const size_t comma = h.find(',', i);
            const size_t stop = comma == std::string::npos ? h.size() : comma;
            value = trim(h.substr(i, stop - i));
            i = stop;
        }
        // When a name is repeated, the last value replaces the earlier ones.
        fields[percentDecode(name)] = percentDecode(value);
    }
    return fields;
}

std::string baseStringUri(const std::string &url)
{
    std::string rest = url;
    std::string scheme = "http";
    if (const size_t sep = rest.find("://"); sep != std::string::npos) {
        scheme = lower(rest.substr(0, sep));
        rest = rest.substr(sep + 3);
    }
    const size_t authorityEnd = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, authorityEnd);
    std::string path = authorityEnd == std::string::npos ? std::string() : rest.substr(authorityEnd);
    if (const size_t cut = path.find_first_of("?#"); cut != std::string::npos)
        path = path.substr(0, cut);
    if (path.empty())
        path = "/";
    if (const size_t at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    std::string host = authority, port;
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    // A colon inside the brackets of an IPv6 address is not a port separator: "[::1]:8080" has
    // port 8080, "[::1]" has none.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    host = lower(host);
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443"))
        port.clear();
    return scheme + "://" + host + (port.empty() ? std::string() : ":" + port) + path;
}

std::string normalizedParameters(const ParamList &params)
{
    std::vector<std::pair<std::string, std::string>> encoded;
    encoded.reserve(params.size());
    for (const auto &[name, value] : params)
        encoded.emplace_back(percentEncode(name), percentEncode(value));
    // Sorting must follow the encoding, since encoded text can order differently. Values compare
    // as text, so a=10 comes before a=2.
    std::sort(encoded.begin(), encoded.end()); // by encoded name, then encoded value (byte order)
    std::string out;
    for (const auto &[name, value] : encoded) {
        if (!out.empty())
            out += '&';
        out += name + '=' + value;
    }
    return out;
}

std::string rfc5849BaseString(const std::string &method, const std::string &url, const ParamList &params)
{
    ParamList all = params;
    std::string withoutFragment = url.substr(0, url.find('#'));
    if (const size_t q = withoutFragment.find('?'); q != std::string::npos) {
        const ParamList query = parseFormEncoded(withoutFragment.substr(q + 1));
        all.insert(all.end(), query.begin(), query.end());
    }
    std::string upper = method;
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // The parameters are encoded a second time here, so a space in a value ends up as "%2520".
    return upper + '&' + percentEncode(baseStringUri(url)) + '&' + percentEncode(normalizedParameters(all));
}

std::string hmacSha1Signature(const std::string &baseString, const std::string &consumerSecret,
                              const std::string &tokenSecret)
{
    // The HMAC key is the same text as the plaintext signature. Its "&" stays even when the token
    // secret is empty, as before a token has been issued.
    const QByteArray key = QByteArray::fromStdString(plaintextSignature(consumerSecret, tokenSecret));
    const QByteArray mac = QMessageAuthenticationCode::hash(QByteArray::fromStdString(baseString), key,
                                                            QCryptographicHash::Sha1);
    return mac.toBase64().toStdString();
}

std::string plaintextSignature(const std::string &consumerSecret, const std::string &tokenSecret)
{
    return percentEncode(consumerSecret) + '&' + percentEncode(tokenSecret);
}

// Method names must match exactly, case included; any other name fails. PLAINTEXT looks at the
// secrets alone, so the address and parameters play no part in it.
bool verifySignature(const std::string &signatureMethod, const std::string &signature,
                     const std::string &httpMethod, const std::string &url, const ParamList &params,
                     const std::string &consumerSecret, const std::string &tokenSecret)
{
    if (signatureMethod == "PLAINTEXT")
        return signature == plaintextSignature(consumerSecret, tokenSecret);
    if (signatureMethod == "HMAC-SHA1")
        return signature == hmacSha1Signature(rfc5849BaseString(httpMethod, url, params), consumerSecret, tokenSecret);
    return false;
}

} // namespace fakeflickr
