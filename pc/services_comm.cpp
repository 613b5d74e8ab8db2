// The lines a BBS hands over: asked of the host. A machine without a host (a test's) has
// whatever lines the test attached, and no inherited handles.
#include <string>

#include "pc/host.h"
#include "pc/machine_state.h"

namespace pc {

bool comm_handle_open(int32_t handle) {
    Host* host = call_state().host;
    return host != nullptr && handle >= 0 && host->handle_open(int(handle));
}

bool comm_attach_line(int com, const char* description) {
    Machine::State& s = call_state();
    if (com < 1 || com > 4 || description == nullptr) return false;
    if (s.host == nullptr) return true;  // the test attaches the lines itself
    return s.host->attach_line(s.self, com, description);
}

bool comm_attach_local_caller(int com) {
    Machine::State& s = call_state();
    if (com < 1 || com > 4) return false;
    return s.host != nullptr && s.host->attach_local_caller(s.self, com);  // a test's: its console
}

}  // namespace pc
