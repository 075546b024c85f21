#include "platform/system/SecretStore.h"
#include "tests/support/KeyringTest.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <functional>
#include <gtest/gtest.h>

namespace secret = platform::secret;
using secret::Status;

inline void PrintTo(Status status, std::ostream *os)
{
    *os << secret::statusText(status).toStdString();
}

namespace {

const QString kSchema = QStringLiteral("org.glimmora.test.Item");

// 1,500 bytes holding every byte value, zero included.
QByteArray longSecret()
{
    QByteArray bytes(1500, '\0');
    // 7 and 256 share no factor, so each run of 256 indexes gives every byte value once: index 1
    // gives 7, index 37 gives 259 % 256 = 3. Zeros fall at 0, 256, 512 and so on, so code that
    // stopped at a zero byte would lose data and fail the size check.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 256);
    return bytes;
}

// A password prompter that takes the keyring's calls and never answers them:
// it owns the prompter's name on the bus, but its calls wait in a main context
// that nobody runs.
class SilentPrompter {
public:
    SilentPrompter()
    {
        GError *error = nullptr;
        // This opens a connection of its own instead of the process's shared one, so the
        // destructor can close it without cutting off other users of the bus. On failure m_bus
        // stays null, the rest is skipped and isRunning() is false.
        m_bus = g_dbus_connection_new_for_address_sync(
            qgetenv("DBUS_SESSION_BUS_ADDRESS").constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!m_bus) {
            g_error_free(error);
            return;
        }
        m_node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.gnome.keyring.internal.Prompter'>"
            "<method name='BeginPrompting'><arg type='o' direction='in'/></method>"
            "<method name='PerformPrompt'><arg type='o' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='a{sv}' direction='in'/><arg type='s' direction='in'/></method>"
            "<method name='StopPrompting'><arg type='o' direction='in'/></method>"
            "</interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {[](GDBusConnection *, const gchar *, const gchar *, const gchar *,
                                                       const gchar *, GVariant *, GDBusMethodInvocation *invocation,
                                                       gpointer) { g_object_ref(invocation); }, // never answered
                                                    nullptr,
                                                    nullptr,
                                                    {}};
        m_context = g_main_context_new();
        // GDBus delivers an object's method calls in the context that is the thread's default when
        // the object is registered. Pushing a context around the registration ties the object to
        // it, and since nothing iterates that context, incoming calls stay queued. Without the
        // push they would go to the default context, which a running event loop could serve.
        g_main_context_push_thread_default(m_context);
        m_registration = g_dbus_connection_register_object(m_bus, "/org/gnome/keyring/Prompter", m_node->interfaces[0],
                                                           &vtable, nullptr, nullptr, nullptr);
        g_main_context_pop_thread_default(m_context);
        // The name is requested only after the object is registered, so a caller that sees the
        // name taken also finds the object behind it.
        GVariant *reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.gnome.keyring.SystemPrompter", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            // If another connection holds the name, the request is refused at once instead of
            // queued, the result is not 1 and m_owned stays false. A failed call gives no reply
            // and leaves it false too.
            m_owned = result == 1; // primary owner
            g_variant_unref(reply);
        }
    }
    ~SilentPrompter()
    {
        if (m_bus) {
            if (m_registration)
                g_dbus_connection_unregister_object(m_bus, m_registration);
            // Closing the connection also makes the bus release the prompter's name, so the
            // silence ends with this object.
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
        if (m_node)
            g_dbus_node_info_unref(m_node);
        if (m_context)
            g_main_context_unref(m_context);
    }
    // Both parts are needed: without the name the keyring would not reach this object, and a
    // registration id of 0 means the object was not registered. Tests must check this first, or a
    // timeout would prove nothing about the prompter.
    bool isRunning() const { return m_owned && m_registration != 0; }

private:
    GDBusConnection *m_bus = nullptr;
    GDBusNodeInfo *m_node = nullptr;
    GMainContext *m_context = nullptr;
    guint m_registration = 0;
    bool m_owned = false;
};

} // namespace

TEST(SecretStore, StoresFindsChangesAndDeletesItems)
{
    GLIMMORA_REQUIRE_TEST_KEYRING();
    testsupport::LogCapture log;
    const QString service = testsupport::keyring::uniqueName(QStringLiteral("store"));
    const secret::Attributes attributes{{QStringLiteral("svce"), service},
                                        {QStringLiteral("acct"), QStringLiteral("alice")}};

    QString path;
    ASSERT_EQ(secret::createItem(kSchema, attributes, QStringLiteral("First"), longSecret(), &path), Status::Ok);
    EXPECT_FALSE(path.isEmpty());

    secret::Item found;
    // The search gives only one of the two stored attributes, so a subset is enough to match, and
    // the item found still carries the full set.
    ASSERT_EQ(secret::findItem(kSchema, {{QStringLiteral("svce"), service}}, &found), Status::Ok);
    EXPECT_EQ(found.path, path);
    EXPECT_EQ(found.schema, kSchema);
    EXPECT_EQ(found.label, QStringLiteral("First"));
    EXPECT_EQ(found.attributes, attributes);
    EXPECT_EQ(found.secret.size(), 1500);
    EXPECT_EQ(found.secret, longSecret());

    // The same attributes make a duplicate; another schema doesn't see the item.
    EXPECT_EQ(secret::createItem(kSchema, attributes, QStringLiteral("Again"), "x"), Status::Duplicate);
    EXPECT_EQ(secret::findItem(QStringLiteral("org.glimmora.test.Other"), attributes, &found), Status::NotFound);

    // Changes write through to the item.
    const secret::Attributes renamed{{QStringLiteral("svce"), service},
                                     {QStringLiteral("acct"), QStringLiteral("bob")}};
    EXPECT_EQ(secret::setSecret(path, "changed"), Status::Ok);
    EXPECT_EQ(secret::setLabel(path, QStringLiteral("Second")), Status::Ok);
    EXPECT_EQ(secret::setAttributes(path, kSchema, renamed), Status::Ok);
    secret::Item read;
    ASSERT_EQ(secret::readItem(path, &read), Status::Ok);
    EXPECT_EQ(read.secret, QByteArray("changed"));
    EXPECT_EQ(read.label, QStringLiteral("Second"));
    EXPECT_EQ(read.attributes, renamed);
    // The item is now filed under "bob", so the old attributes must stop matching as well as the
    // new ones start.
    EXPECT_EQ(secret::findItem(kSchema, attributes, &found), Status::NotFound);
    EXPECT_EQ(secret::findItem(kSchema, renamed, &found), Status::Ok);

    // Gone after deletion, for every call.
    ASSERT_EQ(secret::deleteItem(path), Status::Ok);
    EXPECT_EQ(secret::findItem(kSchema, renamed, &found), Status::NotFound);
    EXPECT_EQ(secret::readItem(path, &read), Status::NotFound);
    EXPECT_EQ(secret::setSecret(path, "x"), Status::NotFound);
    EXPECT_EQ(secret::deleteItem(path), Status::NotFound);
    // An empty path is refused as a bad argument, distinct from a well-formed path whose item is
    // gone.
    EXPECT_EQ(secret::setSecret(QString(), "x"), Status::InvalidArgument);

    // Ordinary outcomes (not found, duplicate) are told by the result alone.
    EXPECT_EQ(log.lines(), QStringList());
}

TEST(SecretStore, LockedCollectionFailsWithoutPromptUntilUnlocked)
{
    // Locking would disturb the tests that share the keyring: a keyring of its own.
    if (!testsupport::keyring::isChild())
        return testsupport::keyring::expectCurrentTestPassesOnPrivateBus(true);

    testsupport::LogCapture log;
    const secret::Attributes attributes{{QStringLiteral("svce"), QStringLiteral("locking")}};
    QString path;
    ASSERT_EQ(secret::createItem(kSchema, attributes, QStringLiteral("Locking"), "kept", &path), Status::Ok);
    ASSERT_EQ(secret::lockDefaultCollection(), Status::Ok);

    QElapsedTimer timer;
    timer.start();
    secret::Item found;
    EXPECT_EQ(secret::findItem(kSchema, attributes, &found), Status::Locked);
    EXPECT_EQ(secret::readItem(path, &found), Status::Locked);
    EXPECT_EQ(
        secret::createItem(kSchema, {{QStringLiteral("svce"), QStringLiteral("other")}}, QStringLiteral("x"), "x"),
        Status::Locked);
    EXPECT_EQ(secret::setSecret(path, "replaced"), Status::Locked);
    EXPECT_EQ(secret::deleteItem(path), Status::Locked);
    // No prompter can be shown on this bus: the unlock prompt is dismissed, not waited for.
    EXPECT_EQ(secret::unlockDefaultCollection(30000), Status::Dismissed);
    // The limit is half of the 30000 ms given to the unlock, so an unlock that waited out its time
    // instead of noticing the dismissal would fail here.
    EXPECT_LT(timer.elapsed(), 15000);
    const QStringList lines = log.lines();
    // Five calls returned Locked but share one line, and the dismissed unlock adds the second.
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(secret::statusText(Status::Locked)));
    EXPECT_TRUE(lines[1].contains(secret::statusText(Status::Dismissed)));

    // A prompter that never answers: the unlock gives up at its time limit.
    {
        SilentPrompter prompter;
        ASSERT_TRUE(prompter.isRunning());
        timer.restart();
        EXPECT_EQ(secret::unlockDefaultCollection(1500), Status::TimedOut);
        // The lower bound, 100 ms short of the limit to allow for timer slack, shows that the
        // unlock really waited and was not dismissed early.
        EXPECT_GE(timer.elapsed(), 1400);
        EXPECT_LT(timer.elapsed(), 10000);
        EXPECT_EQ(secret::findItem(kSchema, attributes, &found), Status::Locked);
    }
    EXPECT_TRUE(log.contains(secret::statusText(Status::TimedOut)));

    ASSERT_TRUE(testsupport::keyring::unlockWithPassword());
    ASSERT_EQ(secret::findItem(kSchema, attributes, &found), Status::Ok);
    // The old value shows that the setSecret and deleteItem calls refused while locked changed
    // nothing.
    EXPECT_EQ(found.secret, QByteArray("kept"));
    EXPECT_EQ(secret::unlockDefaultCollection(), Status::Ok); // unlocked already: no prompt
}

TEST(SecretStore, WithoutServiceEveryCallFailsClearlyAndLogsOnce)
{
    // A bus of its own, on which no keyring runs.
    if (!testsupport::keyring::isChild())
        return testsupport::keyring::expectCurrentTestPassesOnPrivateBus(false);

    testsupport::LogCapture log;
    // The path only has to be well formed: with no service on the bus, nothing can be looked up
    // under it.
    const QString path = QStringLiteral("/org/freedesktop/secrets/collection/login/1");
    const secret::Attributes attributes{{QStringLiteral("svce"), QStringLiteral("absent")}};
    secret::Item item;
    const std::pair<const char *, std::function<Status()>> calls[] = {
        {"findItem", [&] { return secret::findItem(kSchema, attributes, &item); }},
        {"createItem", [&] { return secret::createItem(kSchema, attributes, QStringLiteral("x"), "x"); }},
        {"readItem", [&] { return secret::readItem(path, &item); }},
        {"setSecret", [&] { return secret::setSecret(path, "x"); }},
        {"setAttributes", [&] { return secret::setAttributes(path, kSchema, attributes); }},
        {"setLabel", [&] { return secret::setLabel(path, QStringLiteral("x")); }},
        {"deleteItem", [&] { return secret::deleteItem(path); }},
        {"lockDefaultCollection", [] { return secret::lockDefaultCollection(); }},
        {"unlockDefaultCollection", [] { return secret::unlockDefaultCollection(); }},
    };
    QElapsedTimer timer;
    timer.start();
    // Two rounds of nine calls make 18 failures. The second round shows that a repeated failure
    // keeps its status and adds no log line.
    for (int round = 0; round < 2; ++round)
        for (const auto &[name, call] : calls)
            EXPECT_EQ(call(), Status::NoService) << name;
    // Shared among 18 calls, 15000 ms leaves about 830 ms each, so calls that each sat waiting for
    // a service to appear would overrun it.
    EXPECT_LT(timer.elapsed(), 15000);
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(secret::statusText(Status::NoService))) << lines[0].toStdString();
}
