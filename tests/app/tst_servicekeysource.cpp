// Where the program finds its service: the environment's pair over the one
// built in, only whole pairs count; a sample service that cannot start says
// why.
#include "app/ServiceKeySource.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Half a pair is passed over, not filled up from the other source: the key "env" with an empty
// secret gives way to "built", and a built-in key without a secret gives no choice at all.
TEST(ServiceKeySource, TheEnvironmentsWholePairComesBeforeTheBuiltInOne)
{
    const app::ServiceKey builtIn{QStringLiteral("built"), QStringLiteral("in"), QString()};
    const app::ServiceKey none;
    struct Case {
        const char *name;
        app::ServiceKey environment;
        app::ServiceKey builtIn;
        // Empty where neither source has a whole pair. The two sources' keys differ, so comparing
        // the key alone shows which one was chosen.
        std::optional<QString> key;
    } cases[] = {
        {"both", {QStringLiteral("env"), QStringLiteral("secret"), QString()}, builtIn, QStringLiteral("env")},
        {"a key without its secret", {QStringLiteral("env"), QString(), QString()}, builtIn, QStringLiteral("built")},
        {"a secret without its key", {QString(), QStringLiteral("secret"), QString()}, builtIn, QStringLiteral("built")},
        {"nothing in the environment", none, builtIn, QStringLiteral("built")},
        {"half a built-in pair", none, {QStringLiteral("built"), QString(), QString()}, std::nullopt},
        {"nothing at all", none, none, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<app::ServiceKey> chosen = app::chooseServiceKey(c.environment, c.builtIn);
        // Ends the test on a mismatch, so that the expected key below is not dereferenced while
        // empty.
        ASSERT_EQ(chosen.has_value(), c.key.has_value()) << c.name;
        if (chosen)
            EXPECT_EQ(chosen->key, *c.key) << c.name;
    }
}

TEST(ServiceKeySource, ASampleServiceThatEndsAtItsStartIsToldAtOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A new temporary folder holds no program, so the lookup must give an empty path.
    EXPECT_TRUE(app::SampleService::installedProgram(folder.path()).isEmpty());
    app::SampleService service;
    QString error;
    // /bin/false launches without trouble and exits at once with a failure, so a successful launch
    // alone must not count as a start.
    EXPECT_FALSE(service.start(QStringLiteral("/bin/false"), folder.filePath(QStringLiteral("library")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("ended at its start"))) << error.toStdString();
    EXPECT_FALSE(service.isRunning());
}

} // namespace
