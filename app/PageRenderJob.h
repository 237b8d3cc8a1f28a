#pragma once
// A page picture rendered off the GUI thread: a large page takes the
// renderer a noticeable time, and meanwhile the window keeps painting and
// answering (BackgroundWait.h). The worker gets copies of the path and the
// page number only and hands the picture back through the event queue.

#include <string>

#include "render/PageImage.h"

namespace Norvik::veloris::app {

class BackgroundWait;

class PageRenderJob {
public:
    // GUI thread: the picture of the 1-based page, invalid when it cannot
    // be rendered or the wait was stopped.
    PageImage run(const std::string& documentPath, int pageNumber);
    // GUI thread, from a handler during run(): stop waiting (the window closes).
    void stop();

private:
    BackgroundWait* wait_ = nullptr;
};

}  // namespace Norvik::veloris::app
