#include "texts/message_texts.hpp"

#include <cstdarg>
#include <cstring>

namespace zrvn {

namespace {

// A count in decimal, or in hex with capital digits.
void append_count(std::string& text, int count, int base) {
    char digits[12];
    char* first = digits + sizeof digits;
    // Negative counts are built digit by digit from the negative side, which
    // holds every int.
    const bool negative = count < 0;
    do {
        const int digit = negative ? -(count % base) : count % base;
        *--first = "0123456789ABCDEF"[digit];
        count /= base;
    } while (count != 0);
    if (negative) {
        *--first = '-';
    }
    text.append(first, digits + sizeof digits);
}

}  // namespace

// The texts take names (%s) and counts (%d, or %X in hex) alone:
// formatting those needs none of printf's machinery, which would be a third
// of the page's code.
std::string format_message(const char* text, ...) {
    std::va_list values;
    va_start(values, text);
    std::string formatted;
    for (const char* at = text; *at != '\0'; ++at) {
        const char* percent = std::strchr(at, '%');
        if (percent == nullptr || percent[1] == '\0') {
            formatted += at;
            break;
        }
        formatted.append(at, percent);
        at = percent + 1;
        if (*at == 's') {
            formatted += va_arg(values, const char*);
        } else if (*at == 'd' || *at == 'X') {
            append_count(formatted, va_arg(values, int), *at == 'd' ? 10 : 16);
        } else {
            formatted += *at;
        }
    }
    va_end(values);
    return formatted;
}

}  // namespace zrvn
