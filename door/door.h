// The door library: every operation it offers to a door application.
#pragma once

#include "console/ansi.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "serial/com.h"
