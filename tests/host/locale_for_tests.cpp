// The host tests run in the C locale whatever the environment's: they compare the system's
// English error texts and set the locales their cases need themselves. The host loads the
// environment's locale the first time something reads it, so that loading is done here,
// before any test, and the C locale put back; it never replaces a case's later.
#include <clocale>

#include "host/system_locale.h"

namespace {

const bool c_locale = [] {
    host::use_system_locale();
    std::setlocale(LC_ALL, "C");
    return true;
}();

}  // namespace
