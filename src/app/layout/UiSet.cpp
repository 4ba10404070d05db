/*
 * Hands every caller the same mutable record, built on first call.
 */
#include "app/layout/UiSet.h"

UI_SET& TheUiSet() {
    static UI_SET record;
    return record;
}
