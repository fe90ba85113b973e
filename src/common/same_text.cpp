/*
 * Equal bytes where the loop stops mean both texts ended there.
 */
#include "common/same_text.h"

bool same_text(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
