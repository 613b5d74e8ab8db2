// The system's locale, loaded at its first use, and the system's error texts.
#include "host/system_locale.h"

#include <netdb.h>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace host {

namespace {

// Only the categories that what the program calls reads: the character set and classes (the
// console's UTF-8, ncursesw) and the error texts. It formats no number, money or date by the
// locale and collates nothing, and the other categories stay unloaded.
void load_category(int category) {
    const char* current = std::setlocale(category, nullptr);
    if (current == nullptr || std::strcmp(current, "C") == 0) std::setlocale(category, "");
}

}  // namespace

void use_system_locale() {
    static const bool loaded = [] {
        const int saved = errno;  // the failed opens on the way must not change the caller's
        load_category(LC_CTYPE);
        load_category(LC_MESSAGES);
        errno = saved;
        return true;
    }();
    (void)loaded;
}

const char* error_text(int errnum) {
    use_system_locale();
    return std::strerror(errnum);
}

const char* resolver_error_text(int status) {
    use_system_locale();
    return gai_strerror(status);
}

}  // namespace host
