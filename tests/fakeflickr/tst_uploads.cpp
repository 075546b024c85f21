// The fake's multipart reader: bodies cut anywhere give the same fields and
// the same photo digest, and malformed bodies are refused.
#include "tools/fakeflickr/Uploads.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <string>

namespace {

// Held bare, as the reader's constructor takes it; part() and body() add the two dashes that
// precede it in a delimiter.
const std::string kBoundary = "---------------------------8f999edae883c6039b244c0d341f45f8";

// The closing CRLF belongs to the next delimiter, not to the value, so whatever follows must start
// with "--" and the boundary. Name and value go in unescaped.
std::string part(const std::string &name, const std::string &value)
{
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// A photo whose bytes hold near-misses of the delimiter.
const std::string kPhoto = std::string("\r\n--") + kBoundary.substr(0, 20) + "\r\n\r\n-" + std::string(300, 'p') + "\r";

std::string body()
{
    // The photo ends in CR and the delimiter starts with CRLF, so the reader meets CR CR LF and
    // must keep the first CR as data.
    return part("title", "A \"title\"") + part("tags", "a \"b c\" d ") + part("empty", "") + "--" + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"x%22y.jpg\"\r\nContent-Type:image/jpeg\r\n\r\n" +
           kPhoto + "\r\n--" + kBoundary + "--";
}

std::string sha1(const std::string &bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha1).toHex().toStdString();
}

// A failed ASSERT leaves only this helper, not the calling test; the size check must stay ahead of
// the indexing.
void expectWhole(const fakeflickr::MultipartReader &r, const std::string &where)
{
    ASSERT_TRUE(r.finished()) << where;
    ASSERT_EQ(r.fields.size(), 3u) << where;
    EXPECT_EQ(r.fields[0], (std::pair<std::string, std::string>{"title", "A \"title\""})) << where;
    EXPECT_EQ(r.fields[1].second, "a \"b c\" d ") << where;
    EXPECT_EQ(r.fields[2].second, "") << where;
    EXPECT_TRUE(r.hasFile);
    EXPECT_EQ(r.fileName, "x%22y.jpg");
    EXPECT_EQ(r.fileContentType, "image/jpeg");
    // 4 + 20 + 5 + 300 + 1 = 330 bytes; a swallowed near-miss or lost last CR would change it.
    EXPECT_EQ(r.fileLength, kPhoto.size()) << where;
    EXPECT_EQ(r.fileSha1(), sha1(kPhoto)) << where;
}

} // namespace

TEST(MultipartReader, AnyCutGivesTheSameFieldsAndDigest)
{
    const std::string whole = body();
    // Both ends are included, so an empty feed, first or last, must succeed too.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        fakeflickr::MultipartReader r(kBoundary);
        ASSERT_TRUE(r.feed(whole.data(), cut));
        ASSERT_TRUE(r.feed(whole.data() + cut, whole.size() - cut));
        expectWhole(r, "cut at " + std::to_string(cut));
    }
    fakeflickr::MultipartReader bytewise(kBoundary);
    for (char c : whole)
        ASSERT_TRUE(bytewise.feed(&c, 1));
    expectWhole(bytewise, "byte by byte");
}

TEST(MultipartReader, MalformedAndUnfinishedBodies)
{
    struct Case {
        const char *what;
        std::string text;
        // Both false means the reader is still waiting for more input, which is not an error.
        bool failed, finished;
    };
    // Stops inside the photo's data, without a CRLF, so the two-photos case adds one before each
    // following delimiter.
    const std::string photoHead = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"a\"\r\n\r\nxx";
    const Case cases[] = {
        {"no closing delimiter", part("title", "t") + photoHead, false, false},
        {"garbage after a delimiter", "--" + kBoundary + "XX", true, false},
        {"two photos", photoHead + "\r\n" + photoHead + "\r\n--" + kBoundary + "--", true, false},
        {"a field past 1 MiB", part("title", std::string(1024 * 1024 + 1, 't')) + "--" + kBoundary + "--", true, false},
        {"headers without end", "--" + kBoundary + "\r\n" + std::string(20000, 'h'), true, false},
        {"no parts at all", "--" + kBoundary + "--", false, true},
    };
    for (const Case &c : cases) {
        fakeflickr::MultipartReader r(kBoundary);
        // The result is left unchecked because some cases are meant to fail; the reader's state is
        // compared instead.
        r.feed(c.text.data(), c.text.size());
        EXPECT_EQ(r.failed(), c.failed) << c.what;
        EXPECT_EQ(r.finished(), c.finished) << c.what;
    }
}
