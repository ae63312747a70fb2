/*
 * Keeps one process-wide export handler in a function-local static. RunExportCommand calls
 * whatever handler is installed and returns -4 when there is none. RegisterExportCommand installs
 * a handler that builds a CExportJob over the window and returns the result of its Run.
 */
#include "desktop/exportrun/ExportCommand.h"

#include <utility>

#include "desktop/exportrun/CExportJob.h"
#include "platform/base/MacErrors.h"

namespace {

constexpr int kUnimplemented = -4;

ExportCommandHandler& Handler() {
    static ExportCommandHandler handler;
    return handler;
}

}  // namespace

ExportCommandHandler SetExportCommandHandler(ExportCommandHandler handler) {
    ExportCommandHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

bool HasExportCommandHandler() { return static_cast<bool>(Handler()); }

int RunExportCommand(CExportSource& window) { return Handler() ? Handler()(window) : kUnimplemented; }

void RegisterExportCommand() {
    SetExportCommandHandler([](CExportSource& window) {
        CExportJob job(window);
        return job.Run();
    });
}
