#pragma once
// The end of the desktop session as its session manager tells it. The
// manager may let the program ask the user (allowsInteraction), and may be
// asked not to end the session (cancel). Work the end would lose (details
// typed and not saved, an upload under way) is asked about where the manager
// lets the program ask, and the session's end is cancelled when the user
// chooses to stay; where it does not, the work is kept for the next start as
// at a signal, and nothing is asked that the end would not wait for.
#include <functional>

namespace app {

// What the program asks of the session manager.
class SessionManagerAnswers {
public:
    virtual ~SessionManagerAnswers() = default;
    // Asks to interact with the user; true when granted (it may wait for
    // the manager to give the program its turn).
    virtual bool allowsInteraction() = 0;
    // Asks that the session not end.
    virtual void cancel() = 0;
};

// The program's side.
struct SessionEndWork {
    std::function<bool()> pending;    // there is work the end would lose
    std::function<bool()> askAndWait; // the usual questions, answered; false: the user chose to stay
    std::function<void()> keep;       // the work kept for the next start, nothing asked
};

// True when the session may end as far as the program is concerned (its
// saves then run); false when the end was cancelled.
bool commitSessionData(SessionManagerAnswers &manager, const SessionEndWork &work);

} // namespace app
