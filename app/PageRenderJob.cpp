#include "app/PageRenderJob.h"

#include <optional>
#include <thread>
#include <utility>

#include "app/BackgroundWait.h"
#include "render/PageRendering.h"

namespace Norvik::veloris::app {

PageImage PageRenderJob::run(const std::string& documentPath, int pageNumber) {
    std::optional<PageImage> result;
    BackgroundWait wait;  // after result: the posted call below writes it while the wait lives
    wait_ = &wait;
    struct Forget {
        BackgroundWait*& wait;
        ~Forget() { wait = nullptr; }
    } forget{wait_};

    std::thread job([link = wait.link(), documentPath, pageNumber, result = &result, wait = &wait] {
        PageImage page = renderPage(documentPath, pageNumber);
        link->post([result, wait, page = std::move(page)] {
            *result = page;
            wait->end();
        });
    });
    wait.run();
    // A stopped wait still lets the renderer finish: it only reads the file
    // and ends on its own; its posted picture is dropped with the wait.
    job.join();
    return result.value_or(PageImage{});
}

void PageRenderJob::stop() {
    if (wait_ != nullptr) wait_->end();
}

}  // namespace Norvik::veloris::app
