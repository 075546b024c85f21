// The blog snippet and the mail helper.
#include "share/BlogSnippet.h"
#include "share/MailHelper.h"

#include "client/GRVflickrPhoto.h"
#include "platform/system/Workspace.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Checks the blog snippet's markup and the mail helper's hand-over of an address. The snippet
// tests build photos with known identifiers, pass them with a set of options to blogSnippet and
// compare the whole returned string, so order, spacing and escaping all count. The mail tests
// first catch the address in a replaced opener, then let it travel through the desktop's own
// opener to a small script that writes down what it received. Those two change state of the whole
// process, the opener and environment variables, and put it back before they end.
std::shared_ptr<GRVflickrPhoto> photo(const QString &id)
{
    // The name and title carry an apostrophe, an ampersand, angle brackets and quotes, so a missed
    // escape shows in the compared text. The secret includes the id: photo 101 has the secret
    // "abc101".
    auto p = GRVflickrPhoto::photoWithID(id, QStringLiteral("O'Neil"), QStringLiteral("abc") + id,
                                         QStringLiteral("4321"), QStringLiteral("5"), QStringLiteral("A & <B> \"q\""),
                                         QUrl(), true, false, false);
    p->setOwnerID(QStringLiteral("12@N01"));
    return p;
}

TEST(BlogSnippet, BlocksFollowTheOptions)
{
    const QList<std::shared_ptr<GRVflickrPhoto>> two{photo(QStringLiteral("101")), photo(QStringLiteral("102"))};
    const QString title = QStringLiteral("A &amp; &lt;B&gt; &quot;q&quot;");
    const QString owner = QStringLiteral("O&apos;Neil");
    const auto link = [](const QString &id) {
        return QStringLiteral("<a href=\"https://www.flickr.com/photos/12@N01/%1\" target=\"blank\">\n").arg(id);
    };
    // For id 101 and suffix "_m" the address ends in 4321/101_abc101_m.jpg: %1 stands both for the
    // id and for the end of the secret.
    const auto picture = [&](const QString &id, const QString &suffix) {
        return QStringLiteral("\t<img src=\"https://farm5.staticflickr.com/4321/%1_abc%1%2.jpg\" alt=\"%3, &copy; %4\" "
                              "title=\"%3\"/><br />\n")
            .arg(id, suffix, title, owner);
    };
    // Both endings close the anchor that link() opened, so a block needs exactly one of them, with
    // or without a picture between.
    const QString caption = QStringLiteral("\t%1\n</a>, &copy; %2<br />\n\n").arg(title, owner);
    const QString bare = QStringLiteral("</a><br />\n\n");
    // The blocks are joined in list order with nothing between them, so swapped photos or an added
    // separator fail the comparison.
    const auto both = [&](const std::function<QString(const QString &)> &block) {
        return block(QStringLiteral("101")) + block(QStringLiteral("102"));
    };

    struct Case {
        const char *name;
        QList<std::shared_ptr<GRVflickrPhoto>> photos;
        share::BlogSnippetOptions options;
        QString expected;
    };
    // The options are, in order, pictures, size tag and captions. Tags 0, 1 and 2 give the
    // suffixes "_m", none and "_b"; with pictures off the tag leaves no trace in the text.
    const std::vector<Case> cases{
        {"pictures, captions, tag 0", two, {true, 0, true},
         both([&](const QString &id) { return link(id) + picture(id, QStringLiteral("_m")) + caption; })},
        {"tag 1", two, {true, 1, false},
         both([&](const QString &id) { return link(id) + picture(id, QString()) + bare; })},
        {"tag 2", two, {true, 2, true},
         both([&](const QString &id) { return link(id) + picture(id, QStringLiteral("_b")) + caption; })},
        {"captions alone", two, {false, 0, true}, both([&](const QString &id) { return link(id) + caption; })},
        {"neither", two, {false, 2, false}, both([&](const QString &id) { return link(id) + bare; })},
        {"no photos", {}, {true, 0, true}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(share::blogSnippet(c.photos, c.options), c.expected);
    }
}

// The service's identifiers go into the addresses escaped: a quote or an
// angle bracket in any of them neither ends the attribute nor opens a tag,
// and a slash, "?" or "#" stays inside its own part of the address.
TEST(BlogSnippet, IdentifiersFromTheServiceAreEscapedInTheAddresses)
{
    struct Case {
        const char *name;
        QString id, ownerID, server, secret;
        QString link, picture;
    };
    // Each row makes one identifier awkward and keeps the other three plain, so a failure points
    // at one part of the address. In the owner row "/../" becomes "%2F..%2F": the dots stay, but
    // without real slashes they cannot climb a level.
    const Case cases[] = {
        {"photo id", QStringLiteral("1\"><script>x</script>"), QStringLiteral("12@N01"), QStringLiteral("4321"),
         QStringLiteral("abc"),
         QStringLiteral("https://www.flickr.com/photos/12@N01/1%22%3E%3Cscript%3Ex%3C%2Fscript%3E"),
         QStringLiteral("https://farm5.staticflickr.com/4321/1%22%3E%3Cscript%3Ex%3C%2Fscript%3E_abc_m.jpg")},
        {"owner id", QStringLiteral("101"), QStringLiteral("12@N01\" onclick=\"<b>/../x?y#z"), QStringLiteral("4321"),
         QStringLiteral("abc"),
         QStringLiteral("https://www.flickr.com/photos/12@N01%22%20onclick%3D%22%3Cb%3E%2F..%2Fx%3Fy%23z/101"),
         QStringLiteral("https://farm5.staticflickr.com/4321/101_abc_m.jpg")},
        {"server", QStringLiteral("101"), QStringLiteral("12@N01"), QStringLiteral("43'<i>\"&"), QStringLiteral("abc"),
         QStringLiteral("https://www.flickr.com/photos/12@N01/101"),
         QStringLiteral("https://farm5.staticflickr.com/43%27%3Ci%3E%22%26/101_abc_m.jpg")},
        {"secret", QStringLiteral("101"), QStringLiteral("12@N01"), QStringLiteral("4321"),
         QStringLiteral("a\" src=\"<evil>&"), QStringLiteral("https://www.flickr.com/photos/12@N01/101"),
         QStringLiteral("https://farm5.staticflickr.com/4321/101_a%22%20src%3D%22%3Cevil%3E%26_m.jpg")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = GRVflickrPhoto::photoWithID(c.id, QStringLiteral("Owner"), c.secret, c.server, QStringLiteral("5"),
                                             QStringLiteral("Title"), QUrl(), true, false, false);
        p->setOwnerID(c.ownerID);
        const QString snippet = share::blogSnippet({p}, {true, 0, false});
        // Both addresses go in through one arg() call, which fills the markers in a single pass.
        // Chained calls would take the "%2" of an escaped slash, "%2F", in the link for the second
        // marker.
        EXPECT_EQ(snippet, QStringLiteral("<a href=\"%1\" target=\"blank\">\n"
                                          "\t<img src=\"%2\" alt=\"Title, &copy; Owner\" title=\"Title\"/><br />\n"
                                          "</a><br />\n\n")
                               .arg(c.link, c.picture));
        // Only the snippet's own markup: one link, one picture, their quotes paired.
        EXPECT_EQ(snippet.count(QLatin1Char('<')), 5) << snippet.toStdString();
        // Five attributes with two quotes each: href, target, src, alt and title.
        EXPECT_EQ(snippet.count(QLatin1Char('"')), 10) << snippet.toStdString();
    }
}

TEST(MailHelper, OpensTheMailAddressUnchanged)
{
    QList<QUrl> opened;
    const auto previous = platform::workspace::setOpenerForTesting([&](const QUrl &url) {
        opened << url;
        return true;
    });
    const QUrl mailto(QStringLiteral("mailto:?subject=Look%20%26%20see&body=A%20%3Cb%3E%0A"), QUrl::StrictMode);
    EXPECT_TRUE(share::ATMailHelper::mailHTMLString(QStringLiteral("<html><body>A <b></body></html>"), QString(),
                                                    QStringLiteral("Look & see"), mailto));
    // The opener is put back before the assertion below, which can leave the test early; the
    // replacement refers to the local list and must not outlive it.
    platform::workspace::setOpenerForTesting(previous);
    ASSERT_EQ(opened.size(), 1);
    // The encoded forms are compared because a decoded "%26" would become an "&" and split the
    // subject in two.
    EXPECT_EQ(opened.front().toEncoded(), mailto.toEncoded());
    EXPECT_FALSE(share::ATMailHelper::isAppleMailDefault());
}

// An environment variable set (or, with a null value, removed) while it lives.
class ScopedEnv {
public:
    // The old state is read in the initialisers, before the body changes the variable. The name is
    // kept as a pointer, so it must outlive the object, as a string literal does.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        // Null and empty differ here: an empty but non-null value sets the variable to an empty
        // string.
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    ~ScopedEnv() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// The desktop's own opener, with a stand-in mail program registered for
// "mailto" in the test's folders, as in a plain desktop session.
TEST(MailHelper, ReachesTheRegisteredMailProgram)
{
    const ScopedEnv display("DISPLAY", QByteArrayLiteral(":77"));
    const ScopedEnv desktop("XDG_CURRENT_DESKTOP", QByteArray());
    const QString home = testsupport::scratchFolder();
    const QString received = home + QStringLiteral("/mail-received");
    const QString handler = home + QStringLiteral("/standin-mail");
    QFile script(handler);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes to a ".part" file and then renames it, so the awaited name appears only
    // with its full contents. printf '%s' adds no newline, which the exact comparison at the end
    // relies on.
    script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"" + QFile::encodeName(received) + ".part\"\nmv \""
                 + QFile::encodeName(received) + ".part\" \"" + QFile::encodeName(received) + "\"\n");
    // Closed before anything runs it: Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    QDir().mkpath(applications);
    QFile entry(applications + QStringLiteral("/standin-mail.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Stand-in mail\nExec=" + QFile::encodeName(handler)
                + " %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n");
    entry.close();
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdg-mime"),
                                {QStringLiteral("default"), QStringLiteral("standin-mail.desktop"),
                                 QStringLiteral("x-scheme-handler/mailto")}),
              0);

    const QUrl mailto(QStringLiteral("mailto:friend@example.org?subject=Photos"), QUrl::StrictMode);
    EXPECT_TRUE(share::ATMailHelper::mailHTMLString(QStringLiteral("<p>x</p>"), QString(), QStringLiteral("Photos"),
                                                    mailto));
    // The mail program runs as a separate process, so its file may appear well after the call
    // above has returned.
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(received); }, 20000));
    QFile got(received);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), mailto.toEncoded());
}

} // namespace
