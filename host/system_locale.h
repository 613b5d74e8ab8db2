// The system's locale (the character set and the messages of LANG, LC_ALL, LC_CTYPE and
// LC_MESSAGES), loaded the first time something reads it, and the system's error texts in it.
// Loading it opens and maps some files: a door that never shows the sysop an error or draws
// a console never pays for it. Below everything else in host/, like the text module.
#pragma once

namespace host {

// Sets the locale's character set and message categories from the environment, once a
// process (later calls return at once); a category the program has already set to other
// than "C" is left as it is. Keeps errno. Call it before anything whose result the locale
// changes: nl_langinfo, the wide characters of ncursesw, the system's error texts.
void use_system_locale();

// strerror(errnum) and gai_strerror(status) in the system's locale, as the sysop reads them.
const char* error_text(int errnum);
const char* resolver_error_text(int status);

}  // namespace host
