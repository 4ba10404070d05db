/*
 * Holds one process-wide function pointer, atomic so threads can swap and read it.
 */
#include "storage/recording/PasswordQuery.h"

#include <atomic>

namespace {
std::atomic<PasswordQueryFn> g_query{nullptr};
}

void SetPasswordQuery(PasswordQueryFn fn) {
    g_query.store(fn);
}

PasswordQueryFn GetPasswordQuery() {
    return g_query.load();
}
