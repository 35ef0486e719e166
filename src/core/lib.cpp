/*
 * lib.cpp - allocation helpers and the program's own printf-style formatter.
 *
 * The formatter builds the text in a heap buffer that starts small and
 * doubles; it knows the usual integer, character, string and pointer
 * conversions with their flags, width, precision and length modifiers, and
 * hands floating-point conversions to the C library so no argument is ever
 * taken with the wrong type.
 */
#include "core/lib.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static void lib_out_of_memory()
{
    exit(-1);
}

void *lib_malloc(size_t size)
{
    void *p = malloc(size);
    if (p == nullptr) {
        if (size == 0) {
            return nullptr;
        }
        lib_out_of_memory();
    }
    memset(p, 0, size);
    return p;
}

void *lib_calloc(size_t count, size_t size)
{
    void *p = calloc(count, size);
    if (p == nullptr && count != 0 && size != 0) {
        lib_out_of_memory();
    }
    return p;
}

void *lib_realloc(void *p, size_t size)
{
    void *n = realloc(p, size);
    if (n == nullptr) {
        lib_out_of_memory();
    }
    return n;
}

void lib_free(void *p)
{
    free(p);
}

char *lib_strdup(const char *s)
{
    if (s == nullptr) {
        lib_out_of_memory();
    }
    size_t n = strlen(s) + 1;
    char *d = static_cast<char *>(lib_malloc(n));
    memcpy(d, s, n);
    return d;
}

void lib_shutdown_check(void)
{
}

namespace {

struct fmt_buffer {
    char *data;
    size_t len;
    size_t cap;

    void put(char c)
    {
        if (len + 1 >= cap) {
            cap *= 2;
            data = static_cast<char *>(lib_realloc(data, cap));
        }
        data[len++] = c;
    }
    void put_n(char c, int n)
    {
        while (n-- > 0) {
            put(c);
        }
    }
    void put_s(const char *s, size_t n)
    {
        for (size_t i = 0; i < n; i++) {
            put(s[i]);
        }
    }
};

enum { FL_SPACE = 1, FL_ALT = 2, FL_PLUS = 4, FL_LEFT = 8, FL_ZERO = 16 };

void fmt_number(fmt_buffer &out, uintmax_t value, bool negative, int base, bool upper,
                int flags, int width, int precision, bool is_signed, const char *prefix)
{
    char digits[72];
    int nd = 0;
    const char *set = upper ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
    if (value == 0) {
        digits[nd++] = '0';
    }
    while (value != 0) {
        digits[nd++] = set[value % static_cast<unsigned>(base)];
        value /= static_cast<unsigned>(base);
    }
    char sign = 0;
    if (is_signed) {
        if (negative) {
            sign = '-';
        } else if (flags & FL_PLUS) {
            sign = '+';
        } else if (flags & FL_SPACE) {
            sign = ' ';
        }
    }
    int prec_zeros = precision > nd ? precision - nd : 0;
    int plen = prefix ? static_cast<int>(strlen(prefix)) : 0;
    int body = nd + prec_zeros + plen + (sign ? 1 : 0);
    int pad = width > body ? width - body : 0;
    if (flags & FL_LEFT) {
        flags &= ~FL_ZERO;
    }
    if (!(flags & (FL_LEFT | FL_ZERO))) {
        out.put_n(' ', pad);
    }
    if (sign) {
        out.put(sign);
    }
    if (plen) {
        out.put_s(prefix, static_cast<size_t>(plen));
    }
    if (flags & FL_ZERO) {
        out.put_n('0', pad);
    }
    out.put_n('0', prec_zeros);
    while (nd > 0) {
        out.put(digits[--nd]);
    }
    if (flags & FL_LEFT) {
        out.put_n(' ', pad);
    }
}

} // namespace

char *lib_vsprintf_alloc(const char *fmt, va_list ap_in)
{
    va_list ap;
    va_copy(ap, ap_in);
    fmt_buffer out{static_cast<char *>(lib_malloc(10)), 0, 10};

    for (const char *p = fmt; *p != '\0'; p++) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        const char *start = p;
        p++;
        if (*p == '\0') {
            out.put('%');
            break;
        }
        int flags = 0;
        for (;; p++) {
            if (*p == ' ') flags |= FL_SPACE;
            else if (*p == '#') flags |= FL_ALT;
            else if (*p == '+') flags |= FL_PLUS;
            else if (*p == '-') flags |= FL_LEFT;
            else if (*p == '0') flags |= FL_ZERO;
            else break;
        }
        int width = 0;
        if (*p == '*') {
            width = va_arg(ap, int);
            if (width < 0) {
                flags |= FL_LEFT;
                width = -width;
            }
            p++;
        } else {
            while (*p >= '0' && *p <= '9') {
                width = width * 10 + (*p++ - '0');
            }
        }
        int precision = -1;
        if (*p == '.') {
            p++;
            precision = 0;
            if (*p == '*') {
                precision = va_arg(ap, int);
                if (precision < 0) {
                    precision = 0;
                }
                p++;
            } else {
                while (*p >= '0' && *p <= '9') {
                    precision = precision * 10 + (*p++ - '0');
                }
            }
        }
        // length: h, hh, l, ll, L, z, j, t
        enum { LEN_NONE, LEN_HH, LEN_H, LEN_L, LEN_LL, LEN_BIGL, LEN_Z, LEN_J, LEN_T } len = LEN_NONE;
        if (*p == 'h') {
            p++;
            len = LEN_H;
            if (*p == 'h') { p++; len = LEN_HH; }
        } else if (*p == 'l') {
            p++;
            len = LEN_L;
            if (*p == 'l') { p++; len = LEN_LL; }
        } else if (*p == 'L') { p++; len = LEN_BIGL; }
        else if (*p == 'z') { p++; len = LEN_Z; }
        else if (*p == 'j') { p++; len = LEN_J; }
        else if (*p == 't') { p++; len = LEN_T; }

        char conv = *p;
        switch (conv) {
        case '%':
            out.put('%');
            break;
        case 'c': {
            char c = static_cast<char>(va_arg(ap, int));
            if (!(flags & FL_LEFT)) out.put_n(' ', width - 1);
            out.put(c);
            if (flags & FL_LEFT) out.put_n(' ', width - 1);
            break;
        }
        case 's': {
            const char *s = va_arg(ap, const char *);
            if (s == nullptr) s = "<NULL>";
            size_t n = strlen(s);
            if (precision >= 0 && static_cast<size_t>(precision) < n) n = static_cast<size_t>(precision);
            int pad = width > static_cast<int>(n) ? width - static_cast<int>(n) : 0;
            if (!(flags & FL_LEFT)) out.put_n(' ', pad);
            out.put_s(s, n);
            if (flags & FL_LEFT) out.put_n(' ', pad);
            break;
        }
        case 'd':
        case 'i': {
            intmax_t v;
            switch (len) {
            case LEN_HH: v = static_cast<signed char>(va_arg(ap, int)); break;
            case LEN_H: v = static_cast<short>(va_arg(ap, int)); break;
            case LEN_L: v = va_arg(ap, long); break;
            case LEN_LL: v = va_arg(ap, long long); break;
            case LEN_Z: v = static_cast<intmax_t>(va_arg(ap, ssize_t)); break;
            case LEN_J: v = va_arg(ap, intmax_t); break;
            case LEN_T: v = va_arg(ap, ptrdiff_t); break;
            default: v = va_arg(ap, int); break;
            }
            uintmax_t mag = v < 0 ? static_cast<uintmax_t>(0) - static_cast<uintmax_t>(v) : static_cast<uintmax_t>(v);
            fmt_number(out, mag, v < 0, 10, false, flags, width, precision, true, nullptr);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            uintmax_t v;
            switch (len) {
            case LEN_HH: v = static_cast<unsigned char>(va_arg(ap, unsigned int)); break;
            case LEN_H: v = static_cast<unsigned short>(va_arg(ap, unsigned int)); break;
            case LEN_L: v = va_arg(ap, unsigned long); break;
            case LEN_LL: v = va_arg(ap, unsigned long long); break;
            case LEN_Z: v = va_arg(ap, size_t); break;
            case LEN_J: v = va_arg(ap, uintmax_t); break;
            case LEN_T: v = static_cast<uintmax_t>(va_arg(ap, ptrdiff_t)); break;
            default: v = va_arg(ap, unsigned int); break;
            }
            int base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
            const char *prefix = nullptr;
            if (flags & FL_ALT) {
                prefix = conv == 'o' ? "0" : conv == 'x' ? "0x" : conv == 'X' ? "0X" : nullptr;
            }
            fmt_number(out, v, false, base, conv == 'X', flags, width, precision, false, prefix);
            break;
        }
        case 'p': {
            uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(ap, void *));
            if (width == 0 && precision < 0) {
                precision = 8;
            }
            fmt_number(out, v, false, 16, false, flags, width, precision, false, nullptr);
            break;
        }
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': {
            // Floating point is rare (speed figures); the C library formats it.
            // '*' arguments were already consumed: rebuild the conversion from values.
            char clean[64];
            snprintf(clean, sizeof clean, "%%%s%s%s%s%s%d.%d%s%c",
                     (flags & FL_LEFT) ? "-" : "", (flags & FL_PLUS) ? "+" : "",
                     (flags & FL_SPACE) ? " " : "", (flags & FL_ALT) ? "#" : "",
                     (flags & FL_ZERO) ? "0" : "", width, precision < 0 ? 6 : precision,
                     len == LEN_BIGL ? "L" : "", conv);
            char tmp[512];
            int w;
            if (len == LEN_BIGL) {
                w = snprintf(tmp, sizeof tmp, clean, va_arg(ap, long double));
            } else {
                w = snprintf(tmp, sizeof tmp, clean, va_arg(ap, double));
            }
            if (w > 0) {
                out.put_s(tmp, static_cast<size_t>(w) < sizeof tmp ? static_cast<size_t>(w) : sizeof tmp - 1);
            }
            break;
        }
        case '\0':
            // A conversion cut short by the end of the format is copied as it stands.
            out.put_s(start, static_cast<size_t>(p - start));
            p--;
            break;
        default:
            out.put('%');
            out.put(conv);
            break;
        }
    }
    va_end(ap);
    out.put('\0');
    return static_cast<char *>(lib_realloc(out.data, out.len));
}

char *lib_sprintf_alloc(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char *s = lib_vsprintf_alloc(fmt, ap);
    va_end(ap);
    return s;
}
