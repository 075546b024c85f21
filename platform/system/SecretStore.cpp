/*
 * Blocking keyring operations on the Secret Service through libsecret. Each one builds a Call on
 * its stack, which starts the deadline, connects on the first service() and owns the GError; the
 * libsecret calls get their cancellable and error slot from it. A failed call ends through
 * Call::fail(), which turns the error into a Status, logs it once per status and drops the shared
 * connection when the service is gone. Operations on an item path go through openItem(), those on
 * the default collection through defaultCollection(). A locked item or collection ends in
 * Status::Locked; only unlockDefaultCollection() shows a prompt itself.
 */
#include "platform/system/SecretStore.h"

#include "platform/foundation/Log.h"

// The calls that open items and collections by their object path have been
// stable for years but are still marked as subject to change.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::secret {
namespace {

    // The deleters here each give back one reference, so the smart pointers must be handed
    // pointers the caller owns, never borrowed ones. unique_ptr skips its deleter for null, so a
    // failed call's null result can be stored directly.
    struct GObjectUnref {
        void operator()(gpointer object) const { g_object_unref(object); }
    };
    template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

    struct HashUnref {
        void operator()(GHashTable *table) const { g_hash_table_unref(table); }
    };
    using HashPtr = std::unique_ptr<GHashTable, HashUnref>;

    struct SchemaUnref {
        void operator()(SecretSchema *schema) const { secret_schema_unref(schema); }
    };
    using SchemaPtr = std::unique_ptr<SecretSchema, SchemaUnref>;

    struct ValueUnref {
        void operator()(SecretValue *value) const { secret_value_unref(value); }
    };
    using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

    // Frees the nodes and drops the reference on every item, so an item taken from a node is
    // borrowed and lives only as long as the list. A null list is GLib's empty list.
    struct ItemListFree {
        void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
    };
    using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

    // Cancels the call's GCancellable when the call takes longer than its limit;
    // the libsecret calls then return at once (a pending prompt is dismissed).
    class Deadline {
    public:
        // The clock starts here, not at the first libsecret call, so the limit covers everything
        // done with this cancellable together.
        explicit Deadline(int timeoutMs)
            : m_cancellable(g_cancellable_new())
            , m_thread([this, timeoutMs] { watch(timeoutMs); })
        {
        }
        // Ends the watching thread at once, whatever is left of the limit. m_done is set under the
        // mutex so that the wake-up cannot fall between the thread's test and its sleep; the join
        // keeps the members alive until the thread has left them.
        ~Deadline()
        {
            {
                std::lock_guard lock(m_mutex);
                m_done = true;
            }
            m_wake.notify_one();
            m_thread.join();
        }
        // The thread holds `this`, so the object must stay where it was made.
        Deadline(const Deadline &) = delete;
        Deadline &operator=(const Deadline &) = delete;

        GCancellable *cancellable() const { return m_cancellable.get(); }
        bool expired() const
        {
            std::lock_guard lock(m_mutex);
            return m_expired;
        }

    private:
        void watch(int timeoutMs)
        {
            std::unique_lock lock(m_mutex);
            // Gives the predicate's value: true when the destructor came first, false when the
            // time ran out with the call still going. The predicate also keeps a spurious wake-up
            // from counting as either.
            if (m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_done; }))
                return;
            // Set before cancelling, so that whoever gets the cancelled error finds expired() true
            // and can tell it from another cancellation.
            m_expired = true;
            g_cancellable_cancel(m_cancellable.get());
        }

        GObjectPtr<GCancellable> m_cancellable;
        mutable std::mutex m_mutex;
        std::condition_variable m_wake;
        bool m_done = false;
        bool m_expired = false;
        std::thread m_thread; // last: it starts once everything above is ready
    };

    // True when nothing stands behind the service's bus name, it could not be started, or the bus
    // connection itself is closed. Call::fail() then throws the shared connection away, so an
    // error that leaves the service usable does not belong in this list.
    bool isServiceGone(const GError *error)
    {
        if (error->domain == G_DBUS_ERROR) {
            switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
                return true;
            default:
                return false;
            }
        }
        return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
    }

    // Maps the error a libsecret or GDBus call left to a Status. Errors come from several domains,
    // so each code is compared together with its domain; whatever matches nothing ends as Failed.
    Status classify(const GError *error, const Deadline &deadline)
    {
        // A call can fail without leaving an error, and the tests below read through the pointer.
        if (!error)
            return Status::Failed;
        // GIO reports only that the call was cancelled; the deadline knows whether the time limit
        // did it.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return deadline.expired() ? Status::TimedOut : Status::Failed;
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
            || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)
            || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)
            || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT))
            return Status::TimedOut;
        if (isServiceGone(error))
            return Status::NoService;
        if (error->domain == SECRET_ERROR) {
            switch (error->code) {
            case SECRET_ERROR_IS_LOCKED:
                return Status::Locked;
            case SECRET_ERROR_NO_SUCH_OBJECT:
                return Status::NotFound;
            case SECRET_ERROR_ALREADY_EXISTS:
                return Status::Duplicate;
            default:
                return Status::Failed;
            }
        }
        // An item or collection path that names nothing.
        if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)
            || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT))
            return Status::NotFound;
        return Status::Failed;
    }

    // One log line for each kind of failure in the life of the process.
    void reportOnce(Status status, const char *operation, const GError *error)
    {
        switch (status) {
        case Status::Ok:
        case Status::NotFound:
        case Status::InvalidArgument:
        case Status::Duplicate:
            return; // ordinary outcomes, told by the result alone
        default:
            break;
        }
        static std::atomic<unsigned> logged{0};
        // One bit per status value: a status numbered 5 would own bit 32. fetch_or returns the
        // mask from before, so of several threads failing alike only the first logs. The operation
        // is not part of the key: a second operation failing with the same status stays silent.
        // Status values must stay below the number of bits in unsigned.
        const unsigned bit = 1u << static_cast<int>(status);
        if (logged.fetch_or(bit) & bit)
            return;
        QString line = QStringLiteral("Secret Service: %1: %2").arg(QLatin1String(operation), statusText(status));
        if (error)
            line += QStringLiteral(" (%1)").arg(QString::fromUtf8(error->message));
        log(line);
    }

    // One call: the deadline, the service and the error, and how the call ended.
    class Call {
    public:
        // The deadline begins with the construction, so one limit spans the connection and all the
        // steps of the operation that use cancellable().
        explicit Call(const char *operation, int timeoutMs = kCallTimeoutMs)
            : m_operation(operation)
            , m_deadline(timeoutMs)
        {
        }

        GCancellable *cancellable() const { return m_deadline.cancellable(); }
        // GLib wants this slot to hold null when a call starts, so once a call has left an error
        // the operation must end, not go on to another call with the same slot.
        GError **error() { return &m_rawError; }

        // The process's shared connection to the service, with a session for
        // secrets; null when it cannot be had (then fail() tells why).
        SecretService *service()
        {
            // Fetched on the first use and kept, so later steps get the same object without
            // connecting again. The pointer handed out is borrowed from this Call.
            if (!m_service) {
                m_service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable(), &m_rawError));
                if (!m_service)
                    m_connectFailed = true;
            }
            return m_service.get();
        }

        // Ends the call with an explicit status.
        Status finish(Status status)
        {
            // The raw error, when there is one, adds its message to the log line, which is why it
            // is kept until the destructor.
            reportOnce(status, m_operation, m_rawError);
            return status;
        }

        // Ends the call after a failed libsecret call, from the error it left.
        Status fail()
        {
            Status status = classify(m_rawError, m_deadline);
            // When even the connection could not be made, an error that classify() cannot place
            // means there is no service to use. A more exact status, such as TimedOut, is kept.
            if (m_connectFailed && status == Status::Failed)
                status = Status::NoService;
            if (status == Status::NoService) {
                // Our own reference goes first, then the one libsecret shares. A pointer obtained
                // earlier from service() must not be used after this.
                m_service.reset();
                secret_service_disconnect(); // connect afresh next time: the service may come (back)
            }
            return finish(status);
        }

        ~Call()
        {
            if (m_rawError)
                g_error_free(m_rawError);
        }

    private:
        const char *m_operation;
        Deadline m_deadline;
        GError *m_rawError = nullptr;
        GObjectPtr<SecretService> m_service;
        bool m_connectFailed = false;
    };

    // The table owns copies of its strings and frees them with g_free: the UTF-8 buffers they are
    // copied from are temporaries that die at the end of the statement.
    HashPtr toHashTable(const Attributes &attributes)
    {
        HashPtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            g_hash_table_insert(table.get(), g_strdup(it.key().toUtf8().constData()),
                                g_strdup(it.value().toUtf8().constData()));
        return table;
    }

    // A schema named `name` whose attributes are the given names, all text.
    SchemaPtr makeSchema(const QString &name, const Attributes &attributes)
    {
        // Only the keys are allocated; each value is an enum constant packed into the pointer, so
        // the table gets no function to free values.
        HashPtr types(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr));
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            g_hash_table_insert(types.get(), g_strdup(it.key().toUtf8().constData()),
                                GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
        // SECRET_SCHEMA_NONE makes the schema's name count: libsecret stores it with the item and
        // matches it in searches.
        return SchemaPtr(secret_schema_newv(name.toUtf8().constData(), SECRET_SCHEMA_NONE, types.get()));
    }

    // The key under which libsecret keeps the schema name among an item's attributes.
    // itemAttributes() splits it off, so that what it returns can be compared with the attributes
    // a caller passed in.
    const char kSchemaAttribute[] = "xdg:schema";

    // The item's attributes without the schema name, which goes to *schema.
    Attributes itemAttributes(SecretItem *item, QString *schema = nullptr)
    {
        Attributes attributes;
        HashPtr table(secret_item_get_attributes(item));
        GHashTableIter iter;
        gpointer key = nullptr;
        gpointer value = nullptr;
        g_hash_table_iter_init(&iter, table.get());
        while (g_hash_table_iter_next(&iter, &key, &value)) {
            const QString text = QString::fromUtf8(static_cast<const char *>(value));
            // Stored {"a": "1", "xdg:schema": "s"} gives {"a": "1"}, with "s" in *schema when the
            // caller asked for it. An item without a schema name leaves *schema as it was.
            if (g_strcmp0(static_cast<const char *>(key), kSchemaAttribute) != 0)
                attributes.insert(QString::fromUtf8(static_cast<const char *>(key)), text);
            else if (schema)
                *schema = text;
        }
        return attributes;
    }

    // Takes an untyped pointer because SecretItem and SecretCollection both derive from
    // GDBusProxy; the cast macro needs a live object of such a type.
    QString objectPath(gpointer proxy)
    {
        return QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(proxy)));
    }

    // Copies everything out of the item, so the result outlives both arguments. The secret is
    // passed in because the item holds one only after it was loaded, which is up to the caller.
    Item describeItem(SecretItem *item, SecretValue *secret)
    {
        Item described;
        described.path = objectPath(item);
        gchar *label = secret_item_get_label(item);
        described.label = QString::fromUtf8(label);
        g_free(label);
        described.attributes = itemAttributes(item, &described.schema);
        // The length is taken along with the bytes, so a secret containing zero bytes comes
        // through whole.
        gsize length = 0;
        const gchar *bytes = secret_value_get(secret, &length);
        described.secret = QByteArray(bytes, static_cast<qsizetype>(length));
        return described;
    }

    // Every item of `schema` whose attributes include `match`, unlocked ones first.
    ItemListPtr search(Call &call, SecretService *service, const QString &schema, const Attributes &match,
                       bool loadSecrets)
    {
        const SchemaPtr secretSchema = makeSchema(schema, match);
        const HashPtr attributes = toHashTable(match);
        // Without this flag libsecret stops at the first match. No unlock flag is given, so locked
        // items are returned as locked and nothing prompts.
        int flags = SECRET_SEARCH_ALL;
        if (loadSecrets)
            flags |= SECRET_SEARCH_LOAD_SECRETS;
        // A null list stands for no match as well as for a failure, so callers look at
        // call.error() before the list.
        return ItemListPtr(secret_service_search_sync(service, secretSchema.get(), attributes.get(),
                                                      static_cast<SecretSearchFlags>(flags), call.cancellable(),
                                                      call.error()));
    }

    // Opens the item at `path`: Ok, or the status to end the call with.
    Status openItem(Call &call, const QString &path, GObjectPtr<SecretItem> *item)
    {
        // Refused before connecting, so an empty path costs no bus traffic.
        if (path.isEmpty())
            return Status::InvalidArgument;
        SecretService *service = call.service();
        if (!service)
            return call.fail();
        // SECRET_ITEM_NONE leaves the secret unloaded; readItem() loads it in a step of its own,
        // and the operations that only change the item do without it.
        item->reset(secret_item_new_for_dbus_path_sync(service, path.toUtf8().constData(), SECRET_ITEM_NONE,
                                                       call.cancellable(), call.error()));
        if (!*item)
            return call.fail();
        // Tested here for all the operations on a path, so that none goes on with a locked item.
        // *item is set by then, but callers go by the status.
        if (secret_item_get_locked(item->get()))
            return call.finish(Status::Locked);
        return Status::Ok;
    }

    // The default collection, or null with the status to end the call with.
    GObjectPtr<SecretCollection> defaultCollection(Call &call, Status *status)
    {
        SecretService *service = call.service();
        if (!service) {
            *status = call.fail();
            return nullptr;
        }
        GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, call.cancellable(), call.error()));
        // Null with no error means that the alias names no collection, which is told apart from a
        // failed call. On success *status is left alone, so callers start it at Ok.
        if (!collection)
            *status = *call.error() ? call.fail() : call.finish(Status::NoDefaultCollection);
        return collection;
    }

    // Shows the service's prompt at `promptPath` and waits until it completes or
    // the time is up. A prompt still open then is left to the user, not dismissed:
    // dismissing one whose dialog has not come up yet brings the keyring daemon
    // down (gnome-keyring 42), and an answer given later still unlocks the keyring.
    Status runPrompt(Call &call, GDBusConnection *bus, const char *busName, const QByteArray &promptPath, int timeoutMs)
    {
        // Lives on this stack frame while the signal handler and the timer write to it through a
        // raw pointer, so both must be gone before the function returns.
        struct Wait {
            bool completed = false;
            bool dismissed = false;
            bool timedOut = false;
        } wait;
        // GDBus delivers a signal to the context that was the thread's default when it was
        // subscribed to. With a private one, the loop below runs only this prompt's signal and
        // timer, and none of the program's own events.
        GMainContext *context = g_main_context_new();
        g_main_context_push_thread_default(context);
        // Subscribed before the prompt is shown, so that an answer given at once is not missed.
        const guint subscription = g_dbus_connection_signal_subscribe(
            bus, nullptr, "org.freedesktop.Secret.Prompt", "Completed", promptPath.constData(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *parameters,
               gpointer data) {
                auto *w = static_cast<Wait *>(data);
                // GVariant writes a "b" as a gboolean, which is an int, so it needs this variable
                // and cannot go straight into the bool.
                gboolean dismissed = FALSE;
                if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)")))
                    g_variant_get_child(parameters, 0, "b", &dismissed);
                w->dismissed = dismissed;
                w->completed = true;
            },
            &wait, nullptr);
        // A negative limit becomes 0 and fires at the first turn of the loop. This timer, not the
        // Call's deadline, bounds the wait for the answer: the deadline only cancels its
        // cancellable, which the loop does not look at.
        GSource *timer = g_timeout_source_new(guint(std::max(timeoutMs, 0)));
        g_source_set_callback(
            timer,
            [](gpointer data) {
                static_cast<Wait *>(data)->timedOut = true;
                // The source is removed after one shot; destroying it again below does no harm.
                return gboolean(G_SOURCE_REMOVE);
            },
            &wait, nullptr);
        g_source_attach(timer, context);

        // Returns once the service has taken the request, not when the user has answered; the
        // answer comes as the Completed signal. A null result leaves its error in `call` for
        // fail() below.
        GVariant *shown = g_dbus_connection_call_sync(
            bus, busName, promptPath.constData(), "org.freedesktop.Secret.Prompt", "Prompt", g_variant_new("(s)", ""),
            nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMs, call.cancellable(), call.error());
        if (shown) {
            g_variant_unref(shown);
            // Each turn sleeps until a source is ready, and the timer makes sure that one will be.
            while (!wait.completed && !wait.timedOut)
                g_main_context_iteration(context, TRUE);
        }
        // Runs after a failed Prompt call too, since the timer and the subscription were set up
        // before it. The context is popped on the thread that pushed it, and only then released.
        g_source_destroy(timer);
        g_source_unref(timer);
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        while (g_main_context_iteration(context, FALSE)) { } // a signal queued meanwhile still finds `wait`
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);

        if (!shown)
            return call.fail();
        // The answer is looked at before the time: with both flags set, the prompt counts as
        // completed.
        if (!wait.completed)
            return call.finish(Status::TimedOut);
        return wait.dismissed ? call.finish(Status::Dismissed) : Status::Ok;
    }

} // namespace

// Also supplies the wording of the log lines in reportOnce(). The switch has no default, so a
// compiler can warn about a new Status without a text; the last line serves values outside the
// enum.
QString statusText(Status status)
{
    switch (status) {
    case Status::Ok:
        return QStringLiteral("No error.");
    case Status::NotFound:
        return QStringLiteral("The item could not be found in the keyring.");
    case Status::InvalidArgument:
        return QStringLiteral("An argument was missing or out of range.");
    case Status::NoService:
        return QStringLiteral("No Secret Service is running on the session bus.");
    case Status::NoDefaultCollection:
        return QStringLiteral("The keyring has no default collection.");
    case Status::Locked:
        return QStringLiteral("The keyring is locked.");
    case Status::Duplicate:
        return QStringLiteral("The item already exists in the keyring.");
    case Status::Dismissed:
        return QStringLiteral("The keyring could not be unlocked: the prompt was dismissed.");
    case Status::TimedOut:
        return QStringLiteral("The Secret Service did not answer in time.");
    case Status::Failed:
        return QStringLiteral("The Secret Service refused the request.");
    }
    return QStringLiteral("Unknown keyring status %1.").arg(static_cast<int>(status));
}

// Returns the first unlocked match with its secret. *found is written only on Ok, and may be null
// for a caller that wants just the status.
Status findItem(const QString &schema, const Attributes &match, Item *found)
{
    Call call("findItem");
    SecretService *service = call.service();
    if (!service)
        return call.fail();
    const ItemListPtr items = search(call, service, schema, match, true);
    // Must come before the test for an empty list, or a failed search would pass for NotFound.
    if (*call.error())
        return call.fail();
    if (!items)
        return Status::NotFound;
    for (GList *node = items.get(); node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        // A locked item cannot give its secret, so it is passed over in favour of an unlocked one
        // further on.
        if (secret_item_get_locked(item))
            continue;
        const ValuePtr value(secret_item_get_secret(item));
        // An unlocked match without a secret ends the search as Failed; later matches are not
        // tried.
        if (!value)
            return call.finish(Status::Failed);
        if (found)
            *found = describeItem(item, value.get());
        return Status::Ok;
    }
    return call.finish(Status::Locked); // only locked items match
}

// Creates the item in the given collection, or in the default one when collectionPath is empty. It
// never replaces: an equal item already there gives Duplicate, and the caller may then change that
// one by its path.
Status createItem(const QString &schema, const Attributes &attributes, const QString &label, const QByteArray &secret,
                  QString *path, const QString &collectionPath)
{
    Call call("createItem");
    Status status = Status::Ok;
    GObjectPtr<SecretCollection> collection;
    // Every branch that fails leaves `collection` null and its reason in `status`, already logged
    // where that is due, so the single test below covers them all.
    if (collectionPath.isEmpty()) {
        collection = defaultCollection(call, &status);
    } else if (SecretService *service = call.service()) {
        collection.reset(secret_collection_new_for_dbus_path_sync(
            service, collectionPath.toUtf8().constData(), SECRET_COLLECTION_NONE, call.cancellable(), call.error()));
        if (!collection)
            status = call.fail();
    } else {
        status = call.fail();
    }
    if (!collection)
        return status;
    if (secret_collection_get_locked(collection.get()))
        return call.finish(Status::Locked); // creating would prompt to unlock

    // The same attributes in this collection make a duplicate.
    const QString prefix = objectPath(collection.get()) + QLatin1Char('/');
    // The search spans all collections and also returns items that have more attributes than asked
    // for, so the loop narrows it down. With {"a": "1"} to create, an existing {"a": "1", "b":
    // "2"} is found but is no duplicate. The slash ending the prefix keeps a collection
    // ".../login" from claiming the items of ".../login2".
    const ItemListPtr existing = search(call, call.service(), schema, attributes, false);
    if (*call.error())
        return call.fail();
    for (GList *node = existing.get(); node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        if (objectPath(item).startsWith(prefix) && itemAttributes(item) == attributes)
            return call.finish(Status::Duplicate);
    }

    const SchemaPtr secretSchema = makeSchema(schema, attributes);
    const HashPtr table = toHashTable(attributes);
    // Given with its size, so zero bytes inside the secret are stored as well.
    const ValuePtr value(secret_value_new(secret.constData(), secret.size(), "text/plain"));
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), secretSchema.get(), table.get(),
                                                        label.toUtf8().constData(), value.get(),
                                                        SECRET_ITEM_CREATE_NONE, call.cancellable(), call.error()));
    if (!item)
        return call.fail();
    // The path is what readItem(), setSecret() and the other operations on a single item take.
    if (path)
        *path = objectPath(item.get());
    return Status::Ok;
}

// Opens the item by path, then loads and copies its secret. Like findItem(), it writes *found only
// on Ok and accepts null.
Status readItem(const QString &itemPath, Item *found)
{
    Call call("readItem");
    GObjectPtr<SecretItem> item;
    if (const Status status = openItem(call, itemPath, &item); status != Status::Ok)
        return status;
    // openItem() brought the item without its secret; until this load, asking the item for it
    // gives null.
    if (!secret_item_load_secret_sync(item.get(), call.cancellable(), call.error()))
        return call.fail();
    const ValuePtr value(secret_item_get_secret(item.get()));
    if (!value)
        return call.finish(Status::Failed);
    if (found)
        *found = describeItem(item.get(), value.get());
    return Status::Ok;
}

// Replaces the whole secret and leaves the item's label and attributes as they are.
Status setSecret(const QString &itemPath, const QByteArray &secret)
{
    Call call("setSecret");
    GObjectPtr<SecretItem> item;
    if (const Status status = openItem(call, itemPath, &item); status != Status::Ok)
        return status;
    const ValuePtr value(secret_value_new(secret.constData(), secret.size(), "text/plain"));
    if (!secret_item_set_secret_sync(item.get(), value.get(), call.cancellable(), call.error()))
        return call.fail();
    return Status::Ok;
}

// Replaces the whole set: an attribute left out of `attributes` is gone afterwards. The schema
// name is stored in the same set, so it has to be passed each time. Unlike createItem(), this does
// not look for another item with equal attributes.
Status setAttributes(const QString &itemPath, const QString &schema, const Attributes &attributes)
{
    Call call("setAttributes");
    GObjectPtr<SecretItem> item;
    if (const Status status = openItem(call, itemPath, &item); status != Status::Ok)
        return status;
    const SchemaPtr secretSchema = makeSchema(schema, attributes);
    const HashPtr table = toHashTable(attributes);
    if (!secret_item_set_attributes_sync(item.get(), secretSchema.get(), table.get(), call.cancellable(), call.error()))
        return call.fail();
    return Status::Ok;
}

// Changes only the label, which takes no part in the search of findItem() or the duplicate test of
// createItem().
Status setLabel(const QString &itemPath, const QString &label)
{
    Call call("setLabel");
    GObjectPtr<SecretItem> item;
    if (const Status status = openItem(call, itemPath, &item); status != Status::Ok)
        return status;
    if (!secret_item_set_label_sync(item.get(), label.toUtf8().constData(), call.cancellable(), call.error()))
        return call.fail();
    return Status::Ok;
}

// A locked item is not deleted: openItem() ends the call with Locked first.
Status deleteItem(const QString &itemPath)
{
    Call call("deleteItem");
    GObjectPtr<SecretItem> item;
    if (const Status status = openItem(call, itemPath, &item); status != Status::Ok)
        return status;
    if (!secret_item_delete_sync(item.get(), call.cancellable(), call.error()))
        return call.fail();
    return Status::Ok;
}

Status lockDefaultCollection()
{
    Call call("lockDefaultCollection");
    Status status = Status::Ok;
    const GObjectPtr<SecretCollection> collection = defaultCollection(call, &status);
    if (!collection)
        return status;
    // A list of one node on the stack, borrowing the collection; it must not be freed with GLib's
    // list functions.
    GList objects{collection.get(), nullptr, nullptr};
    // The result is a count, so 0 without an error is no failure and ends in Ok.
    if (secret_service_lock_sync(call.service(), &objects, call.cancellable(), nullptr, call.error()) < 0
        || *call.error())
        return call.fail();
    return Status::Ok;
}

// The limit is used twice: by the Call's deadline for everything up to showing the prompt, and
// afresh by runPrompt() for the answer. With 60000 ms, of which 2000 pass before the prompt, the
// whole can take about 62000 ms.
Status unlockDefaultCollection(int promptTimeoutMs)
{
    Call call("unlockDefaultCollection", promptTimeoutMs);
    Status status = Status::Ok;
    const GObjectPtr<SecretCollection> collection = defaultCollection(call, &status);
    if (!collection)
        return status;
    // Nothing to unlock, so the user sees no prompt.
    if (!secret_collection_get_locked(collection.get()))
        return Status::Ok;

    // The service's Unlock call, and its prompt run by hand: libsecret's own
    // prompt handling does not return when it is cancelled while the prompt
    // waits on the password dialog.
    GDBusProxy *service = G_DBUS_PROXY(call.service());
    // Both are borrowed from the service proxy that `call` holds, so neither is freed here.
    GDBusConnection *bus = g_dbus_proxy_get_connection(service);
    const char *busName = g_dbus_proxy_get_name(service);
    // The null ends the array for the "^ao" format, which takes a null-terminated list of strings
    // as object paths.
    const gchar *paths[] = {g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get())), nullptr};
    // With the reply type stated, GDBus turns a reply of another shape into an error, so the
    // children read below have the types expected.
    GVariant *reply = g_dbus_connection_call_sync(
        bus, busName, g_dbus_proxy_get_object_path(service), "org.freedesktop.Secret.Service", "Unlock",
        g_variant_new("(^ao)", paths), G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE, promptTimeoutMs,
        call.cancellable(), call.error());
    if (!reply)
        return call.fail();
    GVariant *unlocked = g_variant_get_child_value(reply, 0);
    // The first part of the reply lists what was unlocked without asking; it is empty when a
    // prompt has to come first.
    const bool unlockedAtOnce = g_variant_n_children(unlocked) > 0;
    g_variant_unref(unlocked);
    const gchar *prompt = nullptr;
    g_variant_get_child(reply, 1, "&o", &prompt);
    // "&o" only points into the reply, so the path is copied before the reply is released.
    const QByteArray promptPath(prompt);
    g_variant_unref(reply);
    // The path "/" means that there is no prompt to run, so the list of unlocked objects alone
    // decides.
    if (promptPath == "/")
        return unlockedAtOnce ? Status::Ok : call.finish(Status::Failed);
    return runPrompt(call, bus, busName, promptPath, promptTimeoutMs);
}

} // namespace platform::secret
