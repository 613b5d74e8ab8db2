// The line of a port no --comN attached: ready, no call, one warning when the door uses it.
#include "host/lines/line_unattached.h"

#include <errno.h>

namespace host {

void UnattachedLine::set_control(bool dtr, bool rts) {
    (void)rts;
    if (!dtr || warned_) return;
    warned_ = true;
    const std::string message = "the door uses COM" + std::to_string(com_) +
                                ", which has no line: attach one with --com" +
                                std::to_string(com_) + "=LINE";
    if (on_used_) return on_used_(message);
    std::fprintf(warnings_, "%s: %s\n", program_invocation_short_name, message.c_str());
    std::fflush(warnings_);
}

}  // namespace host
