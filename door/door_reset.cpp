#include "door/door.h"
#include "door/door_log.h"

void door_reset_state() {
    door_info_reset();
    door_status_reset_state();
    sysop_keys_reset_state();
    sysop_chat_reset_state();
    video_reset_state();
    ansi_reset_state();
    com_reset_state();
    door_log_reset_state();
}
