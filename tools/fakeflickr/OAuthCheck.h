#pragma once
// The fake service's own OAuth 1.0a checks, written from RFC 5849 alone (no
// code shared with the client's OAuth kit), public so that tests can confirm
// a signing implementation against an independent one.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fakeflickr {

using ParamList = std::vector<std::pair<std::string, std::string>>; // decoded, in order

// RFC 5849 section 3.6 / RFC 3986: every byte except ALPHA, DIGIT, "-", ".",
// "_" and "~" becomes "%" and two upper-case hexadecimal digits.
std::string percentEncode(const std::string &text);

// Replaces "%XX" escapes; with plusIsSpace also "+" by a blank (the
// application/x-www-form-urlencoded rules). A malformed escape stays as it is.
std::string percentDecode(const std::string &text, bool plusIsSpace = false);

// Splits "a=1&b=x%20y" into decoded pairs (form rules: "+" is a blank); a
// component without "=" gives a pair with an empty value; empty components are skipped.
ParamList parseFormEncoded(const std::string &text);

// The fields of an "OAuth ..." Authorization header, names and values
// percent-decoded, realm included. Empty when the header is not of the OAuth scheme.
std::map<std::string, std::string> parseOAuthHeader(const std::string &header);

// RFC 5849 section 3.4.1.2: scheme and host lower-cased, the default port
// (80 for http, 443 for https) dropped, no query and no fragment; an empty path is "/".
std::string baseStringUri(const std::string &url);

// RFC 5849 section 3.4.1.3.2: each name and value percent-encoded, the pairs
// sorted by encoded name and then encoded value, joined as "name=value" with "&".
// The pairs must not include "oauth_signature" or "realm".
std::string normalizedParameters(const ParamList &params);

// RFC 5849 section 3.4.1: "METHOD&enc(base string URI)&enc(normalized parameters)".
// The query of url, when there is one, is decoded and joined to params; params
// carry the protocol parameters (oauth_*, without oauth_signature) and any
// form-body parameters.
std::string rfc5849BaseString(const std::string &method, const std::string &url, const ParamList &params);

// RFC 5849 section 3.4.2: base64 of HMAC-SHA1 with the key enc(cs)&enc(ts).
std::string hmacSha1Signature(const std::string &baseString, const std::string &consumerSecret,
                              const std::string &tokenSecret);

// RFC 5849 section 3.4.4: enc(cs)&enc(ts) (as the decoded signature value).
std::string plaintextSignature(const std::string &consumerSecret, const std::string &tokenSecret);

// Checks a decoded signature of the given method ("PLAINTEXT" or "HMAC-SHA1";
// any other method fails). params as for rfc5849BaseString.
bool verifySignature(const std::string &signatureMethod, const std::string &signature,
                     const std::string &httpMethod, const std::string &url, const ParamList &params,
                     const std::string &consumerSecret, const std::string &tokenSecret);

} // namespace fakeflickr
