#include "app/SessionEnd.h"

namespace app {

bool commitSessionData(SessionManagerAnswers &manager, const SessionEndWork &work)
{
    // Nothing to lose: the manager is not kept waiting for a turn to ask.
    if (!work.pending || !work.pending())
        return true;
    if (manager.allowsInteraction()) {
        if (work.askAndWait && work.askAndWait())
            return true;
        manager.cancel();
        return false;
    }
    if (work.keep)
        work.keep();
    return true;
}

} // namespace app
