// The desktop session's end as its manager asks it: work the end would lose is
// asked about only where the manager lets the program ask (the end cancelled
// when the user stays), kept for the next start where it does not, and the
// manager is not kept waiting when there is nothing to lose. The manager is a
// stand-in: no session manager runs where the tests do.
#include "app/SessionEnd.h"

#include <gtest/gtest.h>

namespace {

class Manager : public app::SessionManagerAnswers {
public:
    explicit Manager(bool grants)
        : m_grants(grants)
    {
    }
    bool allowsInteraction() override
    {
        ++asked;
        return m_grants;
    }
    void cancel() override { ++cancelled; }
    int asked = 0;
    int cancelled = 0;

private:
    bool m_grants;
};

} // namespace

TEST(SessionEnd, AsksOnlyWhereTheManagerLetsItAndCancelsOnlyWhenTheUserStays)
{
    const struct {
        const char *name;
        bool pending, grants, userGoesOn;
        bool ends, interactionAsked, questionAsked, kept, cancelled;
    } cases[] = {
        {"nothing to lose", false, true, true, true, false, false, false, false},
        {"asked, saved or not saved", true, true, true, true, true, true, false, false},
        {"asked, the user stays", true, true, false, false, true, true, false, true},
        {"no turn to ask", true, false, true, true, true, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Manager manager(c.grants);
        int questions = 0, keeps = 0;
        app::SessionEndWork work;
        work.pending = [&] { return c.pending; };
        work.askAndWait = [&] {
            ++questions;
            return c.userGoesOn;
        };
        work.keep = [&] { ++keeps; };
        EXPECT_EQ(app::commitSessionData(manager, work), c.ends);
        EXPECT_EQ(manager.asked, c.interactionAsked ? 1 : 0);
        EXPECT_EQ(questions, c.questionAsked ? 1 : 0);
        EXPECT_EQ(keeps, c.kept ? 1 : 0);
        EXPECT_EQ(manager.cancelled, c.cancelled ? 1 : 0);
    }
}
