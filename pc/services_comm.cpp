// The lines a BBS hands over: asked of the host. A machine without a host (a test's) has
// whatever lines the test attached, and no inherited handles.
#include <string>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

bool comm_handle_open(int32_t handle) {
    Machine& machine = Machine::current();
    machine.boundary();
    Host* host = machine.host();
    return host != nullptr && handle >= 0 && host->handle_open(int(handle));
}

bool comm_attach_line(int com, const char* description) {
    Machine& machine = Machine::current();
    machine.boundary();
    if (com < 1 || com > 4 || description == nullptr) return false;
    Host* host = machine.host();
    if (host == nullptr) return true;  // the test attaches the lines itself
    return host->attach_line(machine, com, description);
}

bool comm_attach_local_caller(int com) {
    Machine& machine = Machine::current();
    machine.boundary();
    if (com < 1 || com > 4) return false;
    Host* host = machine.host();
    return host != nullptr && host->attach_local_caller(machine, com);  // a test's: its console
}

}  // namespace pc
