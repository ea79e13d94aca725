// The character set of the user's locale, read as the C library reads it,
// without its locale tables: the installer carries none.
#pragma once

namespace kv {

// Whether a locale name (`de_DE.UTF-8@euro`) names the UTF-8 codeset, in any
// case, with or without the hyphen.
bool NamesUtf8(const char* locale);

// The locale of the character classes decides: the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty.
bool LocaleIsUtf8();

}  // namespace kv
