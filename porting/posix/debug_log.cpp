/*
 * Prints text through "%s", so percent signs in it stay literal.
 */
#include "porting/vz_classifier_porting.h"

extern "C" void DebugLog(const char *s) { vz_printf("%s", s); }
