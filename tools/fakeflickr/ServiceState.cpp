/*
 * Keeps a service's port, consumer pair and granted tokens in a small text file and reads them
 * back. Reading and writing both go through one shared StateFile for the folder's path, which
 * calls the line parser to judge the bytes. The parser accepts a file whole or not at all, so the
 * writer leaves out tokens that would not read back as one word per value. Once keepAccessTokens
 * is set, each change of the server's tokens rewrites the file.
 */
#include "tools/fakeflickr/ServiceState.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/StateFile.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <unistd.h>

namespace fakeflickr {
namespace {

const char *const kStateFile = ".fakeflickr-state";

// Tells whether a value survives the file's space-separated form: not empty, and without spaces,
// control characters or DEL. The unsigned char lets bytes above 0x7f, such as UTF-8 letters, pass.
bool isWord(const std::string &s)
{
    if (s.empty())
        return false;
    for (unsigned char c : s)
        if (c <= ' ' || c == 0x7f)
            return false;
    return true;
}

std::string randomHexDigits(int count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::random_device source;
    std::string out;
    // The low four bits of each draw choose one of the 16 digits evenly, so 32 digits carry 128
    // bits.
    for (int i = 0; i < count; ++i)
        out += kDigits[source() & 15];
    return out;
}

// The state holds a few lines; a larger file is not one.
constexpr qint64 kMaxStateBytes = 1 << 20;

} // namespace

std::string serviceStatePath(const std::string &folder)
{
    return folder + "/" + kStateFile;
}

namespace {

// The state's lines, or why they are none.
std::optional<ServiceState> parseServiceState(const QByteArray &text, std::string *error)
{
    // Writes through `error` without a null test, so the caller must pass a real string.
    const auto failed = [error](std::string why) -> std::optional<ServiceState> {
        *error = std::move(why);
        return std::nullopt;
    };
    std::istringstream in(text.toStdString());
    ServiceState state;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream fields(line);
        std::string kind;
        std::vector<std::string> values;
        fields >> kind;
        for (std::string v; fields >> v;)
            values.push_back(v);
        const std::string where = "line " + std::to_string(number);
        // The number of values must match exactly. A repeated port or consumer line replaces the
        // earlier one, while token lines add up.
        if (kind == "port" && values.size() == 1) {
            char *end = nullptr;
            const long port = std::strtol(values[0].c_str(), &end, 10);
            // The whole word must be a number: "80x" stops at the "x" and is refused, as are 0 and
            // 65536.
            if (*end != '\0' || port < 1 || port > 65535)
                return failed(where + ": not a port");
            state.port = int(port);
        } else if (kind == "consumer" && values.size() == 2) {
            state.consumerKey = values[0];
            state.consumerSecret = values[1];
        } else if (kind == "token" && values.size() == 4) {
            state.tokens.push_back(Server::AccessToken{values[0], values[1], values[2], values[3]});
        } else if (!kind.empty()) {
            return failed(where + ": not understood");
        }
    }
    // 0 is refused as a port above, so here it means that no port line was read. Tokens may be
    // missing.
    if (state.port == 0 || state.consumerKey.empty())
        return failed("no port or no consumer key");
    return state;
}

// The state file with its last good copy, one for the process.
void withStateFile(const std::string &folder, const std::function<void(platform::files::StateFile &)> &use)
{
    platform::files::StateFile::withShared(QString::fromStdString(serviceStatePath(folder)), kMaxStateBytes, QString(),
                                           platform::files::Links::Refuse, use);
}

} // namespace

std::optional<ServiceState> readServiceState(const std::string &folder, std::string *error)
{
    std::optional<ServiceState> state;
    std::optional<platform::files::StateFile::Damage> damage;
    withStateFile(folder, [&](platform::files::StateFile &file) {
        // Keeps the parsed state as a side effect, so the accepted bytes need no second parse.
        const auto parse = [&state](const QByteArray &bytes, QString *why) {
            std::string reason;
            std::optional<ServiceState> read = parseServiceState(bytes, &reason);
            if (!read) {
                *why = QString::fromStdString(reason);
                return false;
            }
            state = std::move(read);
            return true;
        };
        // With no source accepted, nothing a parse may have left behind is returned.
        if (file.read(parse) == platform::files::StateFile::Source::None)
            state.reset();
        damage = file.takeDamage();
    });
    // `error` can be filled although a state is returned: that is the case when the last good copy
    // was read. Callers must test the result, not the message.
    if (error) {
        error->clear();
        if (damage && damage->fellBack)
            *error = damage->reason.toStdString() + "; "
                     + (damage->setAsideAs.isEmpty() ? std::string("it is kept")
                                                     : "it was set aside as " + damage->setAsideAs.toStdString())
                     + ", and its last good copy is read";
        else if (damage)
            *error = damage->reason.toStdString();
    }
    return state;
}

bool writeServiceState(const std::string &folder, const ServiceState &state)
{
    std::string text = "port " + std::to_string(state.port) + "\n";
    if (isWord(state.consumerKey) && isWord(state.consumerSecret))
        text += "consumer " + state.consumerKey + " " + state.consumerSecret + "\n";
    // A token with an empty or split value is skipped by itself. Written as "token t s n" it would
    // have three values, and the reader would then refuse the whole file.
    for (const Server::AccessToken &t : state.tokens)
        if (isWord(t.token) && isWord(t.secret) && isWord(t.nsid) && isWord(t.perms))
            text += "token " + t.token + " " + t.secret + " " + t.nsid + " " + t.perms + "\n";
    bool written = false;
    withStateFile(folder, [&](platform::files::StateFile &file) {
        // Readable and writable by the owner alone, because the file holds secrets.
        written = file.write(QByteArray::fromStdString(text), 0600);
    });
    return written;
}

int defaultServicePort()
{
    // User 501 gets 20501 and user 12345 gets 22345. Identifiers 10000 apart share a port.
    return 20000 + int(::getuid() % 10000);
}

// Fills a value in memory; nothing reaches the folder until it is written.
ServiceState newServiceState()
{
    ServiceState state;
    state.port = defaultServicePort();
    state.consumerKey = randomHexDigits(32);
    state.consumerSecret = randomHexDigits(16);
    return state;
}

void keepAccessTokens(Server &server, const std::string &folder, const ServiceState &state)
{
    // One write at a time, each of the tokens of its moment, so the last
    // write holds the newest set.
    auto writing = std::make_shared<std::mutex>();
    // The port and consumer pair are those of `state` at this call, since the callback holds a
    // copy. The server is held by reference and must be alive whenever the callback runs.
    server.setAccessTokensChanged([&server, folder, state, writing] {
        std::lock_guard lock(*writing);
        ServiceState now = state;
        now.tokens = server.accessTokens();
        if (!writeServiceState(folder, now))
            std::fprintf(stderr, "fakeflickr: cannot write %s\n", serviceStatePath(folder).c_str());
    });
}

} // namespace fakeflickr
