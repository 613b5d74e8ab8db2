#include "host/line.h"

namespace host {

volatile std::sig_atomic_t line_hang_up_flag = 0;

}  // namespace host
