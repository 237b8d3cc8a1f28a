#include "app/BackgroundWait.h"

#include <wx/evtloop.h>

#include <algorithm>
#include <climits>

namespace Norvik::veloris::app {

bool GuiLink::post(std::function<void()> call) {
    // Held while queueing, so withdraw() cannot let the receiver go between
    // the check and the queueing. The toolkit's queueing is thread-safe.
    std::lock_guard<std::mutex> guard(lock_);
    if (receiver_ == nullptr) return false;
    receiver_->CallAfter(std::move(call));
    return true;
}

bool GuiLink::withdrawn() const {
    std::lock_guard<std::mutex> guard(lock_);
    return receiver_ == nullptr;
}

void GuiLink::withdraw() {
    std::lock_guard<std::mutex> guard(lock_);
    receiver_ = nullptr;
}

BackgroundWait::BackgroundWait() : link_(std::make_shared<GuiLink>(*this)), deadline_(this) {
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        timedOut_ = true;
        end();
    });
}

BackgroundWait::~BackgroundWait() {
    link_->withdraw();
    deadline_.Stop();
}

bool BackgroundWait::run(std::optional<std::chrono::milliseconds> limit) {
    if (ended_) return !timedOut_;
    if (limit) deadline_.StartOnce(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(limit->count(), 1, INT_MAX)));
    wxGUIEventLoop loop;
    loop_ = &loop;
    loop.Run();
    loop_ = nullptr;
    deadline_.Stop();
    return !timedOut_;
}

void BackgroundWait::end() {
    if (ended_) return;
    ended_ = true;
    // A modal dialog opened meanwhile may run a loop inside this one; the
    // toolkit then ends this loop once that one has ended.
    if (loop_ != nullptr) loop_->ScheduleExit();
}

}  // namespace Norvik::veloris::app
