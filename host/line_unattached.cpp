#include "host/line_unattached.h"

#include <errno.h>

namespace host {

void UnattachedLine::set_control(bool dtr, bool rts) {
    (void)rts;
    if (!dtr || warned_) return;
    warned_ = true;
    std::fprintf(warnings_,
                 "%s: the door uses COM%d, which has no line: attach one with --com%d=LINE\n",
                 program_invocation_short_name, com_, com_);
    std::fflush(warnings_);
}

}  // namespace host
