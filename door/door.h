// The door library: every operation it offers to a door application.
#pragma once

#include "serial/com.h"
